#include "TessaloomApp/Views/Settings/CleanupPreviewSheet.hpp"

#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaloom {
namespace {

using ScreenParts::rule;

// The sheet's texts wrap at its width.
QLabel* text(const QString& s, const QString& face, qreal size, const QColor& color, QWidget* parent) {
    auto* l = PlainLabel::make(s, face, size, color, parent);
    l->setWordWrap(true);
    return l;
}

QString raw(PruneCategory c) {
    const auto v = toString(c);
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// At most three lines of `summary` at `width`.
QString threeLines(const QString& summary, const QFont& font, int width) {
    const QFontMetrics fm(font);
    QString out;
    int lines = 0;
    QString rest = summary;
    while (!rest.isEmpty() && lines < 3) {
        int n = rest.size();
        while (n > 1 && fm.horizontalAdvance(rest.left(n)) > width) --n;
        if (lines == 2 && n < rest.size()) return out + fm.elidedText(rest, Qt::ElideRight, width);
        out += rest.left(n);
        rest = rest.mid(n);
        if (!rest.isEmpty()) out += '\n';
        ++lines;
    }
    return out;
}

}  // namespace

QString CleanupPreviewSheet::categoryLabel(PruneCategory category) {
    switch (category) {
    case PruneCategory::screenText: return QStringLiteral("화면 텍스트");
    case PruneCategory::batchLog: return QStringLiteral("정리 기록 원문");
    case PruneCategory::observations: return QStringLiteral("활동 기록(앱·창 제목·주소)");
    case PruneCategory::screenCards: return QStringLiteral("화면 카드");
    case PruneCategory::aiRequests: return QStringLiteral("AI 도구 요청");
    case PruneCategory::fileEvents: return QStringLiteral("파일 기록과 정리 제안");
    }
    return {};
}

QString CleanupPreviewSheet::title() const {
    return preview_.consentNeeded && !preview_.plan.isEmpty() ? QStringLiteral("처음 정리하기 전에 확인해 주세요")
                                                               : QStringLiteral("정리 미리보기");
}

CleanupPreviewSheet::CleanupPreviewSheet(StorageState& state, CleanupPreview preview, QWidget* parent)
    : QWidget(parent), state_(state), preview_(std::move(preview)) {
    setFixedWidth(560);
    ScreenParts::fill(this, Qt::white);
    setAccessibleName(title());
    const PrunePlan& plan = preview_.plan;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(32, 26, 32, 20);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(new Eyebrow(QStringLiteral("정리"), this));
    titles->addSpacing(8);
    titles->addWidget(text(title(), "SUIT-Bold", 22, Brand::ink, this));
    header->addLayout(titles, 1);
    auto* close = ScreenParts::closeMark(this, 12, Brand::gray, 24);
    connect(close, &QPushButton::clicked, this, &CleanupPreviewSheet::dismiss);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(rule(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    ScreenParts::fill(content, Qt::white);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(32, 18, 32, 18);
    body->setSpacing(10);
    if (plan.isEmpty()) {
        body->addWidget(text(QStringLiteral("지금 지울 원문이 없어요. 요약은 최신으로 만들었어요."), "SUIT-Regular", 13, Brand::text, content));
        for (const auto& reason : plan.keptReasons)
            body->addWidget(text(QString::fromStdString(reason), "SUIT-Regular", 12, Brand::gray, content));
        if (plan.blockedReason)
            body->addWidget(text(QString::fromStdString(*plan.blockedReason), "SUIT-Regular", 12, Brand::gray, content));
    } else {
        body->addWidget(text(QString::fromStdString(plan.firstDay().value_or("")) + QStringLiteral(" ~ ") +
                                 QString::fromStdString(plan.lastDay().value_or("")) + QStringLiteral(" · ") +
                                 QString::number(plan.days.size()) + QStringLiteral("일"),
                             "SUIT-Medium", 15, Brand::ink, content));
        std::vector<std::pair<PruneCategory, std::int64_t>> counts(plan.counts.begin(), plan.counts.end());
        std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return raw(a.first) < raw(b.first); });
        for (const auto& [category, count] : counts) {
            auto* row = new QHBoxLayout;
            row->addWidget(text(categoryLabel(category), "SUIT-Regular", 12, Brand::text, content));
            row->addStretch();
            auto* n = text(QLocale().toString(static_cast<qlonglong>(count)) + QStringLiteral("건"), "Jost-Book", 12,
                           Brand::tabText, content);
            n->setWordWrap(false);
            row->addWidget(n);
            body->addLayout(row);
        }
        auto* space = text(QStringLiteral("돌려받을 공간 약 ") + StorageSettingsView::byteCount(plan.estimatedBytes), "SUIT-Medium", 12,
                           Brand::ink, content);
        space->setContentsMargins(0, 4, 0, 0);
        body->addWidget(space);
        for (const auto& reason : plan.keptReasons)
            body->addWidget(text(QString::fromStdString(reason), "SUIT-Regular", 11, Brand::gray, content));
        if (plan.blockedReason)
            body->addWidget(text(QStringLiteral("그 뒤 기간은 아직이에요: ") + QString::fromStdString(*plan.blockedReason),
                                 "SUIT-Regular", 11, Brand::gray, content));
        if (!preview_.digests.empty()) {
            auto* heading = text(QStringLiteral("이 기간을 대신할 요약"), "SUIT-Medium", 12, Brand::gray, content);
            heading->setContentsMargins(0, 12, 0, 0);
            body->addWidget(heading);
            for (const auto& d : preview_.digests) {
                auto* block = new QWidget(content);
                auto* lines = new QVBoxLayout(block);
                lines->setContentsMargins(0, 6, 0, 6);
                lines->setSpacing(4);
                lines->addWidget(text(QString::fromStdString(d.title), "SUIT-Medium", 12, Brand::ink, block));
                const QFont small = BrandFonts::face("SUIT-Regular", 11);
                auto* summary = text(threeLines(QString::fromStdString(d.content.summary), small, 560 - 64), "SUIT-Regular",
                                     11, Brand::tabText, block);
                summary->setWordWrap(false);
                lines->addWidget(summary);
                body->addWidget(block);
            }
        }
        if (preview_.consentNeeded) {
            auto* note = new NoteBox(QStringLiteral("동의하면 앞으로 하루 한 번 보관 기간이 지난 원문을 자동으로 지워요. 지운 원문은 되돌릴 수 없어요."),
                                     content);
            note->setContentsMargins(0, 12, 0, 0);
            body->addWidget(note);
            body->addWidget(text(QStringLiteral("업무별 사용 시간, 세션, 주간·월간 요약은 계속 남아요. 남기고 싶은 업무나 날은 보존 핀을 걸어 두세요."),
                                 "SUIT-Regular", 11, Brand::gray, content));
        }
    }
    body->addStretch();
    scroll->setWidget(content);
    const int wanted = content->sizeHint().height();
    scroll->setFixedHeight(std::clamp(wanted, 200, 420));
    column->addWidget(scroll);
    column->addWidget(rule(this));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(63);
    ScreenParts::fill(footer, Brand::paper);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->setSpacing(8);
    buttons->addStretch();
    if (plan.isEmpty()) {
        cancel_ = new BrandButton(QStringLiteral("닫기"), BrandButton::Kind::secondary, footer);
        buttons->addWidget(cancel_);
    } else {
        cancel_ = new BrandButton(QStringLiteral("취소"), BrandButton::Kind::secondary, footer);
        buttons->addWidget(cancel_);
        confirm_ = new BrandButton(preview_.consentNeeded ? QStringLiteral("동의하고 정리") : QStringLiteral("정리"),
                                   BrandButton::Kind::primary, footer);
        buttons->addWidget(confirm_);
        connect(confirm_, &QAbstractButton::clicked, this, &CleanupPreviewSheet::confirm);
    }
    connect(cancel_, &QAbstractButton::clicked, this, &CleanupPreviewSheet::dismiss);
    column->addWidget(footer);
}

void CleanupPreviewSheet::dismiss() { state_.dismissCleanup(); }

void CleanupPreviewSheet::confirm() { state_.confirmCleanup(); }

QDialog* CleanupPreviewSheet::present(StorageState& state, const CleanupPreview& preview, QWidget* host) {
    // Escape (reject) dismisses; Return (accept) confirms only when a
    // confirm button exists.
    class Sheet : public QDialog {
    public:
        Sheet(CleanupPreviewSheet* content, QWidget* host) : QDialog(host), content_(content) {}
        void reject() override { content_->dismiss(); }
        void accept() override {
            if (content_->confirmButton()) content_->confirm();
        }

    protected:
        void keyPressEvent(QKeyEvent* event) override {
            if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return accept();
            QDialog::keyPressEvent(event);
        }

    private:
        CleanupPreviewSheet* content_;
    };
    auto* content = new CleanupPreviewSheet(state, preview);
    auto* sheet = new Sheet(content, host);
    sheet->setWindowTitle(content->title());
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content->setParent(sheet);
    layout->addWidget(content);
    sheet->open();
    return sheet;
}

}  // namespace tessaloom
