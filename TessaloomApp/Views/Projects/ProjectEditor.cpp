#include "TessaloomApp/Views/Projects/ProjectEditor.hpp"

#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Projects/ProjectSheetParts.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <set>

namespace tessaloom {
namespace {
using ProjectSheetParts::label;

constexpr std::size_t kTitleCharacters = 120;
const QColor kField(0xF5, 0xF2, 0xEE);

QString memoryTitle(ProjectMemoryMode mode) {
    return mode == ProjectMemoryMode::projectOnly ? QStringLiteral("프로젝트 전용 메모리") : QStringLiteral("기본 메모리");
}

// A text field on the rounded field fill.
QPlainTextEdit* fieldEditor(const QString& placeholder, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    edit->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    edit->setTabChangesFocus(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgb(245,242,238); border-radius: 8px; padding: 6px; }"));
    return edit;
}

// The underlined row of the name field.
class Underlined : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), Brand::line);
    }
};

// The folder box: a white rectangle with a hairline border.
class FolderBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::line, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
};

// One choice of the memory popover: title, description and a checkmark that
// keeps its place when hidden.
class MemoryOption : public ScreenParts::PlainRow {
public:
    MemoryOption(const QString& title, const QString& description, bool chosen, QWidget* parent)
        : PlainRow(parent) {
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        auto* text = new QVBoxLayout;
        text->setSpacing(5);
        text->addWidget(label(title, "SUIT-Medium", 12, Brand::ink, this));
        auto* detail = label(description, "SUIT-Regular", 10, Brand::gray, this);
        detail->setWordWrap(true);
        text->addWidget(detail);
        row->addLayout(text, 1);
        auto* check = ProjectSheetParts::symbol(QStringLiteral("checkmark"), 12, Brand::ink, this);
        auto* effect = new QWidget(this);
        effect->setFixedSize(check->sizeHint());
        check->setParent(effect);
        check->setVisible(chosen);
        row->addWidget(effect, 0, Qt::AlignTop);
    }
};

}  // namespace

ProjectEditor::ProjectEditor(ProjectState& projects, std::optional<ChatProject> project,
                             std::function<void(const ChatProject&)> onSave, QWidget* parent)
    : QDialog(parent),
      projects_(projects),
      project_(std::move(project)),
      onSave_(std::move(onSave)) {
    const bool editing = project_.has_value();
    if (editing) memoryMode_ = project_->memoryMode;
    showDetails_ = editing;
    const QString heading = editing ? QStringLiteral("프로젝트 설정") : QStringLiteral("프로젝트 만들기");
    setWindowTitle(heading);
    setModal(true);
    setFixedWidth(560);
    ScreenParts::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new LibrarySheetHeader(heading, std::nullopt, this);
    connect(header, &LibrarySheetHeader::closeRequested, this, &QDialog::reject);
    column->addWidget(header);

    form_ = new QScrollArea(this);
    form_->setFrameShape(QFrame::NoFrame);
    form_->setWidgetResizable(true);
    form_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(form_);
    ScreenParts::fill(content, Qt::white);
    auto* groups = new QVBoxLayout(content);
    groups->setContentsMargins(27, 24, 27, 24);
    groups->setSpacing(20);

    // Name
    auto* name = new QVBoxLayout;
    name->setSpacing(8);
    name->addWidget(label(QStringLiteral("프로젝트 이름"), "SUIT-Medium", 12, Brand::ink, content));
    auto* nameRow = new Underlined(content);
    nameRow->setFixedHeight(36);
    auto* nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(2, 0, 2, 1);
    nameLayout->setSpacing(10);
    nameLayout->addWidget(ProjectSheetParts::symbol(QStringLiteral("folder"), 15, Brand::gray, nameRow));
    title_ = new QLineEdit(editing ? QString::fromStdString(project_->title) : QString(), nameRow);
    title_->setFrame(false);
    title_->setPlaceholderText(QStringLiteral("프로젝트 이름을 입력하세요"));
    title_->setAccessibleName(QStringLiteral("프로젝트 이름"));
    title_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    nameLayout->addWidget(title_, 1);
    name->addWidget(nameRow);
    groups->addLayout(name);

    if (!editing) {
        auto* creation = new QVBoxLayout;
        creation->setSpacing(10);
        creation->addWidget(label(QStringLiteral("소스 폴더"), "SUIT-Medium", 12, Brand::ink, content));
        folderBox_ = new FolderBox(content);
        folderBox_->setMinimumHeight(100);
        auto* box = new QVBoxLayout(folderBox_);
        box->setContentsMargins(16, 16, 16, 16);
        box->setSpacing(10);
        folderRows_ = new QVBoxLayout;
        folderRows_->setSpacing(10);
        box->addLayout(folderRows_);
        folderHint_ = label(QStringLiteral("이 컴퓨터에서 폴더 추가"), "SUIT-Regular", 12, Brand::gray, folderBox_);
        box->addWidget(folderHint_, 0, Qt::AlignHCenter);
        auto* add = new ProjectPill(QStringLiteral("추가"), ProjectPill::Kind::secondary, folderBox_);
        add->setSymbol(QStringLiteral("folder.badge.plus"), 12, false);
        box->addWidget(add, 0, Qt::AlignHCenter);
        connect(add, &QAbstractButton::clicked, this, &ProjectEditor::chooseFolders);
        creation->addWidget(folderBox_);

        auto* info = new QHBoxLayout;
        info->setSpacing(10);
        auto* infoSymbol = ProjectSheetParts::symbol(QStringLiteral("info.circle"), 14, Brand::gray, content);
        infoSymbol->setContentsMargins(0, 1, 0, 0);
        info->addWidget(infoSymbol, 0, Qt::AlignTop);
        auto* infoText = label(QStringLiteral("채팅, 파일, 공통 지침을 한곳에 모아두세요. 프로젝트의 모든 채팅에서 함께 활용할 수 있습니다."),
                               "SUIT-Regular", 12, Brand::gray, content);
        infoText->setWordWrap(true);
        info->addWidget(infoText, 1);
        creation->addLayout(info);

        detailsToggle_ = new QToolButton(content);
        detailsToggle_->setAutoRaise(true);
        detailsToggle_->setText(QStringLiteral("목표와 지침 (선택)"));
        detailsToggle_->setAccessibleName(detailsToggle_->text());
        detailsToggle_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        detailsToggle_->setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
        detailsToggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        detailsToggle_->setLayoutDirection(Qt::LeftToRight);
        connect(detailsToggle_, &QToolButton::clicked, this, [this] {
            showDetails_ = !showDetails_;
            applyDetails();
        });
        creation->addWidget(detailsToggle_);
        groups->addLayout(creation);
    }

    details_ = new QWidget(content);
    auto* details = new QVBoxLayout(details_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(10);
    details->addWidget(label(QStringLiteral("목표"), "SUIT-Medium", 12, Brand::ink, details_));
    goal_ = fieldEditor(QStringLiteral("이 프로젝트에서 이루려는 목표"), details_);
    goal_->setFixedHeight(64);
    if (editing) goal_->setPlainText(QString::fromStdString(project_->goal));
    details->addWidget(goal_);
    auto* instructionsLabel = label(QStringLiteral("공통 지침"), "SUIT-Medium", 12, Brand::ink, details_);
    instructionsLabel->setContentsMargins(0, 8, 0, 0);
    details->addWidget(instructionsLabel);
    details->addWidget(label(QStringLiteral("답변 방식이나 작업 규칙을 적어주세요. 모든 프로젝트 채팅에 적용됩니다."), "SUIT-Regular", 10,
                             Brand::gray, details_));
    instructions_ = fieldEditor(QStringLiteral("공통 지침"), details_);
    instructions_->setFixedHeight(120);
    if (editing) instructions_->setPlainText(QString::fromStdString(project_->instructions));
    details->addWidget(instructions_);
    groups->addWidget(details_);
    groups->addStretch();
    form_->setWidget(content);
    column->addWidget(form_);

    error_ = ProjectSheetParts::errorLine(this);
    error_->setContentsMargins(27, 0, 27, 8);
    column->addWidget(error_);

    QHBoxLayout* row = nullptr;
    column->addWidget(ProjectSheetParts::footer(this, &row));
    memory_ = new ProjectPill({}, ProjectPill::Kind::secondary, this);
    memory_->setSymbol(QStringLiteral("chevron.down"), 9, true);
    connect(memory_, &QAbstractButton::clicked, this, &ProjectEditor::showMemoryOptions);
    row->addWidget(memory_);
    row->addStretch();
    save_ = new ProjectPill(editing ? QStringLiteral("저장") : QStringLiteral("프로젝트 만들기"), ProjectPill::Kind::primary, this);
    connect(save_, &QAbstractButton::clicked, this, &ProjectEditor::save);
    row->addWidget(save_);

    connect(title_, &QLineEdit::textChanged, this, [this] { save_->setEnabled(canSave()); });
    connect(&projects_, &ProjectState::errorChanged, this, [this] {
        ProjectSheetParts::showError(error_, projects_.error());
        adjustSize();
    });
    ProjectSheetParts::showError(error_, projects_.error());
    save_->setEnabled(canSave());
    applyFolders();
    applyMemory();
    applyDetails();
}

bool ProjectEditor::canSave() const {
    return !Text::trimmed(title_->text().toStdString()).empty();
}

int ProjectEditor::formHeight() const {
    if (project_) return 340;
    return showDetails_ ? 420 : 330;
}

void ProjectEditor::applyDetails() {
    details_->setVisible(showDetails_);
    if (detailsToggle_) {
        detailsToggle_->setIcon(QIcon(SystemSymbol::pixmap(showDetails_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                                           12, Brand::gray)));
        detailsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    form_->setFixedHeight(formHeight());
    adjustSize();
}

void ProjectEditor::applyFolders() {
    if (!folderRows_) return;
    while (QLayoutItem* item = folderRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const std::string& path : paths_) {
        auto* row = new QWidget(folderBox_);
        row->setToolTip(QString::fromStdString(path));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ProjectSheetParts::symbol(QStringLiteral("folder"), 12, Brand::tabText, row));
        const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
        layout->addWidget(label(name, "SUIT-Regular", 12, Brand::tabText, row));
        layout->addStretch();
        auto* remove = ScreenParts::closeMark(row, 11, Brand::tabText, 20);
        remove->setAccessibleName(name + QStringLiteral(" 빼기"));
        connect(remove, &QPushButton::clicked, this, [this, path] { removeFolder(path); });
        layout->addWidget(remove);
        folderRows_->addWidget(row);
    }
    folderHint_->setVisible(paths_.empty());
}

void ProjectEditor::chooseFolders() {
    QPointer<ProjectEditor> self(this);
    DesktopDialogs::askFolders(this, {}, [self](const std::vector<std::string>& chosen) {
        if (self) self->addFolders(chosen);
    });
}

void ProjectEditor::addFolders(const std::vector<std::string>& chosen) {
    std::set<std::string> all(paths_.begin(), paths_.end());
    all.insert(chosen.begin(), chosen.end());
    paths_.assign(all.begin(), all.end());
    applyFolders();
}

void ProjectEditor::removeFolder(const std::string& path) {
    std::erase(paths_, path);
    applyFolders();
}

void ProjectEditor::setMemoryMode(ProjectMemoryMode mode) {
    memoryMode_ = mode;
    applyMemory();
}

void ProjectEditor::applyMemory() {
    memory_->setText(memoryTitle(memoryMode_));
    memory_->setAccessibleName(memory_->text());
    memory_->updateGeometry();
}

void ProjectEditor::showMemoryOptions() {
    // A popup closes itself on a click elsewhere.
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("memoryOptions"));
    ScreenParts::fill(popup, Qt::white);
    popup->setFixedWidth(350);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const struct {
        ProjectMemoryMode mode;
        const char* description;
    } options[] = {
        {ProjectMemoryMode::allRecords, "이 프로젝트와 일반 채팅, 다른 프로젝트의 기록을 함께 참고합니다. 프로젝트 전용 기록은 제외됩니다."},
        {ProjectMemoryMode::projectOnly, "이 프로젝트의 기록만 참고합니다. 다른 채팅에서도 이 프로젝트의 기록을 읽을 수 없습니다."},
    };
    for (const auto& o : options) {
        auto* option = new MemoryOption(memoryTitle(o.mode), QString::fromUtf8(o.description), o.mode == memoryMode_, popup);
        connect(option, &QAbstractButton::clicked, popup, [this, popup, mode = o.mode] {
            setMemoryMode(mode);
            popup->close();
        });
        column->addWidget(option);
    }
    popup->adjustSize();
    popup->move(memory_->mapToGlobal(QPoint(0, -popup->sizeHint().height() - 4)));
    popup->show();
}

void ProjectEditor::save() {
    if (project_) {
        if (projects_.update(*project_, title_->text().toStdString(), goal_->toPlainText().toStdString(),
                             instructions_->toPlainText().toStdString(), memoryMode_))
            accept();
        return;
    }
    const std::string trimmed = Text::trimmed(title_->text().toStdString());
    if (trimmed.empty()) return;
    ChatProject created(Text::prefix(trimmed, kTitleCharacters), goal_->toPlainText().toStdString());
    created.paths = paths_;
    created.instructions = instructions_->toPlainText().toStdString();
    created.memoryMode = memoryMode_;
    try {
        projects_.store().save(created);
    } catch (const std::exception& e) {
        projects_.setError(shownFailure(e, "프로젝트 저장 실패"));
        return;
    }
    projects_.setError(std::nullopt);
    projects_.reload();
    if (projects_.onChange) projects_.onChange();
    if (onSave_) onSave_(created);
    accept();
}

}  // namespace tessaloom
