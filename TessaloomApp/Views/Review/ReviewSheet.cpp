#include "TessaloomApp/Views/Review/ReviewSheet.hpp"

#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr std::size_t kCollapsedRows = 6;

// A text button without a frame.
QAbstractButton* plainButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(BrandFonts::face("SUIT-Regular", 11.5));
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, Brand::tabText);
    b->setPalette(p);
    b->setAutoDefault(false);
    return b;
}

// One proposal: a check box and its summary, the whole row a toggle.
class ReviewRow : public QAbstractButton {
public:
    ReviewRow(const ReviewProposal& proposal, bool chosen, QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setChecked(chosen);
        setEnabled(proposal.id.has_value());
        setCursor(Qt::PointingHandCursor);
        const QString summary = QString::fromStdString(proposal.summary);
        setAccessibleName(summary);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(9);
        auto* box = new QLabel(this);
        box->setPixmap(SystemSymbol::pixmap(chosen ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 13,
                                            chosen ? Brand::ink : Brand::sub));
        box->setFixedSize(16, 17);
        box->setAlignment(Qt::AlignBottom | Qt::AlignLeft);
        auto* label = PlainLabel::make(summary, "SUIT-Regular", 12.5, chosen ? Brand::text : Brand::gray, this);
        label->setWordWrap(true);
        // At most three lines.
        label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 3 + 2);
        row->addWidget(box, 0, Qt::AlignTop);
        row->addWidget(label, 1, Qt::AlignTop);
        for (auto* child : {static_cast<QWidget*>(box), static_cast<QWidget*>(label)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

ReviewSheet::ReviewSheet(ReviewState& review, QWidget* parent) : QDialog(parent), review_(review) {
    setWindowTitle(QStringLiteral("정리 제안"));
    setAccessibleName(QStringLiteral("정리 제안"));
    setModal(true);
    setFixedSize(560, 560);
    ScreenParts::fill(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(28, 26, 28, 16);
    header->setSpacing(6);
    header->addWidget(PlainLabel::make(QStringLiteral("정리 제안"), "SUIT-Bold", 20, Brand::ink, this));
    header->addWidget(PlainLabel::make(QStringLiteral("고른 것만 반영해요. 안 고른 것은 다시 묻지 않아요."), "SUIT-Regular", 12,
                           Brand::gray, this));
    column->addLayout(header);
    column->addWidget(ScreenParts::rule(this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* holder = new QWidget(scroll);
    ScreenParts::fill(holder, Qt::white);
    sections_ = new QVBoxLayout(holder);
    sections_->setContentsMargins(28, 20, 28, 20);
    sections_->setSpacing(22);
    sections_->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    column->addWidget(ScreenParts::rule(this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(28, 16, 28, 16);
    footer->setSpacing(10);
    footer->addStretch(1);
    auto* later = new BrandButton(QStringLiteral("나중에"), BrandButton::Kind::secondary, this);
    later->setAccessibleName(QStringLiteral("나중에"));
    connect(later, &QAbstractButton::clicked, this, &ReviewSheet::reject);
    applyButton_ = new BrandButton({}, BrandButton::Kind::primary, this);
    connect(applyButton_, &QAbstractButton::clicked, this, [this] { review_.applyReview(selected_, shown()); });
    footer->addWidget(later);
    footer->addWidget(applyButton_);
    column->addLayout(footer);
    connect(&review_, &ReviewState::changed, this, &ReviewSheet::apply);
    connect(&review_.eraser(), &EraseState::changed, this, &ReviewSheet::apply);
    apply();
}

void ReviewSheet::reject() {
    QDialog::reject();
    review_.setReviewSheetOpen(false);
}

void ReviewSheet::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && applyButton_->isEnabled()) {
        applyButton_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::set<std::int64_t> ReviewSheet::shown() const {
    std::set<std::int64_t> ids;
    for (const auto kind : ReviewProposal::allKinds) {
        std::size_t n = 0;
        for (const ReviewProposal& p : list_) {
            if (p.kind != kind) continue;
            if (n++ >= kCollapsedRows && !opened_.contains(kind)) break;
            if (p.id) ids.insert(*p.id);
        }
    }
    return ids;
}

void ReviewSheet::apply() {
    // Whenever the proposals are read again the rows are made anew from the
    // new list; when its ids changed (and on coming up) everything is chosen
    // again and every section folds.
    if (!seen_ || review_.reviewProposals != list_) {
        const auto idsOf = [](const std::vector<ReviewProposal>& list) {
            std::vector<std::optional<std::int64_t>> ids;
            for (const ReviewProposal& p : list) ids.push_back(p.id);
            return ids;
        };
        if (!seen_ || idsOf(review_.reviewProposals) != idsOf(list_)) {
            selected_.clear();
            for (const ReviewProposal& p : review_.reviewProposals)
                if (p.id) selected_.insert(*p.id);
            opened_.clear();
        }
        seen_ = true;
        list_ = review_.reviewProposals;
        rebuild();
    }
    std::size_t count = 0;
    for (const auto id : shown()) count += selected_.contains(id);
    const QString title = QStringLiteral("반영 (%1)").arg(count);
    applyButton_->setText(title);
    applyButton_->setAccessibleName(title);
    applyButton_->setEnabled(!review_.eraser().erasing);
    if (review_.eraser().eraseError && !failureShown_) showFailure();
}

void ReviewSheet::showFailure() {
    failureShown_ = true;
    auto* box = new BrandAlert(this, QStringLiteral("반영하지 못했어요"), *review_.eraser().eraseError);
    box->setDefaultButton(box->addButton(QStringLiteral("확인"), BrandAlert::Role::cancel));
    connect(box, &QDialog::finished, this, [this] {
        failureShown_ = false;
        review_.eraser().clearEraseError();
    });
    box->open();
}

void ReviewSheet::rebuild() {
    // The old rows go once their click has returned; until then they are
    // out of sight.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(sections_->parentWidget());
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    for (const auto kind : ReviewProposal::allKinds) {
        std::vector<ReviewProposal> items;
        for (const ReviewProposal& p : list_)
            if (p.kind == kind) items.push_back(p);
        if (!items.empty()) column->addWidget(section(kind, items));
    }
    sections_->insertWidget(0, content_);
    // Counts on the apply button follow the new rows.
    if (seen_) {
        std::size_t count = 0;
        for (const auto id : shown()) count += selected_.contains(id);
        applyButton_->setText(QStringLiteral("반영 (%1)").arg(count));
        applyButton_->setAccessibleName(applyButton_->text());
    }
}

QWidget* ReviewSheet::section(ReviewProposal::Kind kind, const std::vector<ReviewProposal>& items) {
    auto* box = new QWidget(content_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(PlainLabel::make(ReviewState::reviewKindTitle(kind), "SUIT-Bold", 13.5, Brand::ink, box));
    header->addWidget(PlainLabel::make(QString::number(items.size()), "SUIT-Medium", 12, Brand::gray, box));
    header->addStretch(1);
    std::vector<std::int64_t> ids;
    for (const ReviewProposal& p : items)
        if (p.id) ids.push_back(*p.id);
    bool all = ids.size() == items.size();
    for (const auto id : ids) all = all && selected_.contains(id);
    auto* toggleAll = plainButton(all ? QStringLiteral("모두 빼기") : QStringLiteral("모두 고르기"), box);
    toggleAll->setAccessibleName(ReviewState::reviewKindTitle(kind) + " " + toggleAll->text());
    connect(toggleAll, &QAbstractButton::clicked, this, [this, ids = std::move(ids), all] {
        for (const auto id : ids) all ? (void)selected_.erase(id) : (void)selected_.insert(id);
        rebuild();
    });
    header->addWidget(toggleAll);
    column->addLayout(header);
    const bool expanded = opened_.contains(kind) || items.size() <= kCollapsedRows;
    const std::size_t visible = expanded ? items.size() : kCollapsedRows;
    for (std::size_t i = 0; i < visible; ++i) {
        const ReviewProposal& p = items[i];
        auto* row = new ReviewRow(p, p.id && selected_.contains(*p.id), box);
        connect(row, &QAbstractButton::clicked, this, [this, id = p.id] {
            if (!id) return;
            if (!selected_.erase(*id)) selected_.insert(*id);
            rebuild();
        });
        column->addWidget(row);
    }
    if (!expanded) {
        auto* more = plainButton(QStringLiteral("%1개 더 보기").arg(items.size() - kCollapsedRows), box);
        more->setAccessibleName(more->text());
        connect(more, &QAbstractButton::clicked, this, [this, kind] {
            opened_.insert(kind);
            rebuild();
        });
        column->addWidget(more, 0, Qt::AlignLeft);
    }
    return box;
}

ReviewBanner::ReviewBanner(ReviewState& review, QWidget* parent) : QAbstractButton(parent), review_(review) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
    connect(this, &QAbstractButton::clicked, this, [this] { review_.setReviewSheetOpen(true); });
    connect(&review_, &ReviewState::changed, this, &ReviewBanner::apply);
    apply();
}

void ReviewBanner::apply() {
    const auto n = review_.reviewProposals.size();
    setVisible(n > 0);
    setText(QStringLiteral("정리 제안 %1개").arg(n));
    setAccessibleName(text());
    setToolTip(ReviewState::reviewSummary(review_.reviewProposals));
    update();
}

QSize ReviewBanner::sizeHint() const { return {220, 34}; }

void ReviewBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 239, 234));
    p.drawRoundedRect(rect(), 9, 9);
    int x = 12;
    const QPixmap sparkles = SystemSymbol::pixmap(QStringLiteral("sparkles"), 11, QColor(138, 117, 102),
                                                  SystemSymbol::Weight::semibold);
    if (!sparkles.isNull()) {
        p.drawPixmap(QRect(x, (height() - 14) / 2, 14, 14), sparkles);
        x += 21;
    }
    const QFont more = BrandFonts::face("SUIT-Regular", 11.5);
    const int moreWidth = QFontMetrics(more).horizontalAdvance(QStringLiteral("보기 ›"));
    p.setFont(BrandFonts::face("SUIT-SemiBold", 12.5));
    p.setPen(Brand::ink);
    p.drawText(QRect(x, 0, width() - x - moreWidth - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    p.setFont(more);
    p.setPen(Brand::gray);
    p.drawText(QRect(width() - 12 - moreWidth, 0, moreWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("보기 ›"));
}

}  // namespace tessaloom
