#include "TessaloomApp/Views/Kit/PageNumbers.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <set>

namespace tessaloom {

namespace {

const QFont& digitFont() {
    static const QFont font = BrandFonts::face("Jost-Book", 12);
    return font;
}

class PageButton : public QAbstractButton {
public:
    PageButton(int index, bool current, QWidget* parent)
        : QAbstractButton(parent), current_(current), hover_(new HoverFade(this)) {
        setText(QString::number(index + 1));
        setAccessibleName(QString::number(index + 1) + QStringLiteral("쪽"));
        setFont(digitFont());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {std::max(28, fontMetrics().horizontalAdvance(text())), 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (current_) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::paper);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        } else {
            paintHoverShade(p, QRectF(rect()), 6, hover_->value());
        }
        p.setPen(current_ ? Brand::ink : Brand::gray);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool current_;
    HoverFade* hover_;
};

class ArrowButton : public QAbstractButton {
public:
    ArrowButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol), hover_(new HoverFade(this)) {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isEnabled()) paintHoverShade(p, QRectF(rect()), 6, hover_->value());
        const QPixmap pm = SystemSymbol::pixmap(symbol_, 10, isEnabled() ? Brand::tabText : Brand::sub,
                                                SystemSymbol::Weight::medium, p.device()->devicePixelRatioF());
        if (pm.isNull()) return;
        const int side = SystemSymbol::side(10);
        p.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), pm);
    }

private:
    QString symbol_;
    HoverFade* hover_;
};

}  // namespace

PageNumbers::PageNumbers(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    apply(0, 0);
}

std::vector<std::optional<int>> PageNumbers::numbers(int current, int pages) {
    std::vector<std::optional<int>> result;
    if (pages < 8) {
        for (int i = 0; i < pages; ++i) result.emplace_back(i);
        return result;
    }
    const int c = current, n = pages;
    std::set<int> picked{0, n - 1, c - 1, c, c + 1};
    if (c <= 2) picked.insert({1, 2, 3});
    if (c >= n - 3) picked.insert({n - 4, n - 3, n - 2});
    std::vector<int> sorted;
    for (int p : picked)
        if (p >= 0 && p < n) sorted.push_back(p);
    for (size_t i = 0; i < sorted.size(); ++i) {
        result.emplace_back(sorted[i]);
        if (i + 1 == sorted.size()) break;
        const int gap = sorted[i + 1] - sorted[i];
        if (gap == 2)
            result.emplace_back(sorted[i] + 1);
        else if (gap >= 3)
            result.emplace_back(std::nullopt);
    }
    return result;
}

QAbstractButton* PageNumbers::makeArrow(const QString& symbol, const QString& label, int target) {
    auto* arrow = new ArrowButton(symbol, this);
    arrow->setAccessibleName(label);
    arrow->setEnabled(target >= 0 && target < pages_);
    connect(arrow, &QAbstractButton::clicked, this, [this, target] { emit select(target); });
    return arrow;
}

void PageNumbers::apply(int current, int pages) {
    current_ = current;
    pages_ = pages;
    // The old buttons may be the sender of the click that led here: hidden
    // now, deleted once the click is done.
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    pageButtons_.clear();

    previous_ = makeArrow(QStringLiteral("chevron.left"), QStringLiteral("이전 쪽"), current - 1);
    row_->addWidget(previous_, 0, Qt::AlignVCenter);
    for (const auto& slot : numbers(current, pages)) {
        if (slot) {
            const int index = *slot;
            auto* button = new PageButton(index, index == current, this);
            connect(button, &QAbstractButton::clicked, this, [this, index] { emit select(index); });
            row_->addWidget(button, 0, Qt::AlignVCenter);
            pageButtons_ << button;
        } else {
            auto* gap = new QLabel(QStringLiteral("…"), this);
            gap->setTextFormat(Qt::PlainText);
            gap->setFont(digitFont());
            gap->setAlignment(Qt::AlignCenter);
            gap->setFixedWidth(20);
            QPalette pal = gap->palette();
            pal.setColor(QPalette::WindowText, Brand::gray);
            gap->setPalette(pal);
            row_->addWidget(gap, 0, Qt::AlignVCenter);
        }
    }
    next_ = makeArrow(QStringLiteral("chevron.right"), QStringLiteral("다음 쪽"), current + 1);
    row_->addWidget(next_, 0, Qt::AlignVCenter);
    updateGeometry();
}

}  // namespace tessaloom
