#include "TessaloomApp/Views/Chat/SkillEditor.hpp"

#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

const char* const kUnreadable = "UTF-8 텍스트로 저장된 12,000자 이하의 스킬 파일을 선택하세요.";

bool isTrimmable(QChar c) {
    switch (c.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85: return true;
    default: break;
    }
    const auto category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

QFont face(const char* name, qreal size) { return BrandFonts::face(QString::fromUtf8(name), size); }

}  // namespace

// MARK: text

QString SkillText::trimmed(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isTrimmable(text[start])) ++start;
    while (end > start && isTrimmable(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QString SkillText::cut(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    qsizetype at = 0;
    while (n < limit && (at = finder.toNextBoundary()) != -1) ++n;
    if (n < limit || at == -1) return text;
    return text.left(at);
}

// MARK: draft

bool SkillDraft::canSave() const {
    const QString t = SkillText::trimmed(title), i = SkillText::trimmed(instructions);
    return !t.isEmpty() && ScreenParts::graphemes(t) <= titleLimit && ScreenParts::graphemes(summary) <= summaryLimit &&
           !i.isEmpty() && ScreenParts::graphemes(i) <= instructionsLimit;
}

SkillDraft SkillDraft::read(const std::filesystem::path& file) {
    const auto refuse = [] { return ChatToolError::unavailable(kUnreadable); };
    // A failed lookup (no access to the folder …) is reported as it is.
    const auto status = std::filesystem::status(file);
    if (!std::filesystem::is_regular_file(status)) throw refuse();
    if (std::filesystem::file_size(file) > fileByteLimit) throw refuse();

    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) throw refuse();
    // Read one byte past the cap: the file may have grown since the lookup.
    const QByteArray bytes = in.read(qint64(fileByteLimit) + 1);
    if (bytes.size() > qsizetype(fileByteLimit) || in.error() != QFileDevice::NoError) throw refuse();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError()) throw refuse();
    if (ScreenParts::graphemes(text) > instructionsLimit) throw refuse();
    if (SkillText::trimmed(text).isEmpty()) throw refuse();

    std::optional<QString> heading;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        if (line.startsWith(QStringLiteral("# "))) {
            heading = line.mid(2);
            break;
        }
    }
    SkillDraft draft;
    draft.title = SkillText::cut(heading.value_or(QFileInfo(QString::fromStdString(file.string())).completeBaseName()),
                                 titleLimit);
    draft.instructions = text;
    return draft;
}

// MARK: editor

SkillEditor::SkillEditor(const SkillDraft& draft, Save save, QWidget* parent)
    : QDialog(parent), draft_(draft), onSave_(std::move(save)) {
    const bool existing = draft.skillID.has_value();
    setWindowTitle(existing ? QStringLiteral("스킬 수정") : QStringLiteral("새 스킬"));
    setFixedWidth(490);
    ScreenParts::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    heading_ = PlainLabel::make(windowTitle(), QStringLiteral("SUIT-Bold"), 20, Brand::ink, this);
    column->addWidget(heading_);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    const auto field = [&](const QString& name, const QString& placeholder, const QString& value) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        group->addWidget(PlainLabel::make(name, QStringLiteral("SUIT-Medium"), 12, Brand::text, this));
        auto* edit = new QLineEdit(value, this);
        edit->setFont(face("SUIT-Regular", 12));
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(QStringLiteral("스킬 ") + name);
        group->addWidget(edit);
        fields->addLayout(group);
        return edit;
    };
    title_ = field(QStringLiteral("이름"), QStringLiteral("스킬 이름"), draft.title);
    summary_ = field(QStringLiteral("설명"), QStringLiteral("어떤 작업에 쓰는지 한 줄로 적어 주세요"), draft.summary);
    column->addLayout(fields);

    auto* body = new QVBoxLayout;
    body->setSpacing(6);
    body->addWidget(PlainLabel::make(QStringLiteral("지침"), QStringLiteral("SUIT-Medium"), 12, Brand::text, this));
    body->addWidget(PlainLabel::make(QStringLiteral("채팅에서 이 스킬을 선택했을 때 따를 지침을 적으세요."),
                                     QStringLiteral("SUIT-Regular"), 11, Brand::gray, this));
    instructions_ = new QPlainTextEdit(this);
    instructions_->setPlainText(draft.instructions);
    instructions_->setFont(face("SUIT-Regular", 12));
    instructions_->setMinimumHeight(170);
    instructions_->setAccessibleName(QStringLiteral("스킬 지침"));
    instructions_->setTabChangesFocus(true);
    instructions_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 7px; padding: 6px; "
                       "background: white; }")
            .arg(Brand::line.name()));
    body->addWidget(instructions_);
    column->addLayout(body);

    error_ = PlainLabel::make({}, QStringLiteral("SUIT-Regular"), 11, QColor(255, 59, 48), this);
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(existing ? QStringLiteral("저장") : QStringLiteral("추가"), this);
    save_->setDefault(true);
    for (auto* b : {cancel_, save_}) b->setAccessibleName(b->text());
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &SkillEditor::trySave);
    connect(title_, &QLineEdit::textChanged, this, &SkillEditor::edited);
    connect(summary_, &QLineEdit::textChanged, this, &SkillEditor::edited);
    connect(instructions_, &QPlainTextEdit::textChanged, this, &SkillEditor::edited);
    edited();
}

void SkillEditor::edited() {
    draft_.title = title_->text();
    draft_.summary = summary_->text();
    draft_.instructions = instructions_->toPlainText();
    save_->setEnabled(draft_.canSave());
}

void SkillEditor::trySave() {
    if (!draft_.canSave()) return;
    try {
        onSave_(draft_);
    } catch (const std::exception& e) {
        // The message stays until a later failure replaces it.
        error_->setText(QString::fromStdString(shownFailure(e, "스킬 저장 실패")));
        error_->show();
        return;
    }
    accept();
}

// MARK: presentation

SkillEditorPresentation::SkillEditorPresentation(QWidget* host, SkillEditor::Save save)
    : QObject(host), host_(host), save_(std::move(save)) {}

BrandAlert* SkillEditorPresentation::importAlert() const { return alert_; }

void SkillEditorPresentation::present(const SkillDraft& draft) {
    if (editor_) editor_->close();
    auto* sheet = new SkillEditor(draft, save_, host_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    editor_ = sheet;
    connect(sheet, &QDialog::finished, this, [this] { emit editorClosed(); });
    sheet->open();
}

void SkillEditorPresentation::startImport() {
    auto* chooser = new QFileDialog(host_);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setMimeTypeFilters({QStringLiteral("text/plain"), QStringLiteral("text/markdown")});
    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& file) { importFile(std::filesystem::path(file.toStdString())); });
    chooser->open();
}

void SkillEditorPresentation::importFile(const std::filesystem::path& file) {
    try {
        present(SkillDraft::read(file));
    } catch (const std::exception& e) {
        if (alert_) alert_->close();
        auto* box = new BrandAlert(host_, QStringLiteral("스킬 파일을 읽지 못했어요"),
                                   QString::fromStdString(shownFailure(e, "스킬 파일 읽기 실패")));
        box->setDefaultButton(box->addButton(QStringLiteral("확인"), BrandAlert::Role::cancel));
        alert_ = box;
        box->open();
    }
}

}  // namespace tessaloom
