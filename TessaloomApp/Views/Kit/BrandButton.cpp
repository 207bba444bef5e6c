#include "TessaloomApp/Views/Kit/BrandButton.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"

#include <QPainter>
#include <algorithm>

namespace tessaloom {

namespace {

QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

}  // namespace

BrandBadge::BrandBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(BrandFonts::face("SUIT-Medium", 10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BrandBadge::apply(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize BrandBadge::sizeHint() const {
    QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 10, fm.height() + 4};
}

void BrandBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Brand::sky;
    fill.setAlphaF(0.13f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(QPen(Brand::sky, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    p.setPen(Brand::ink);
    p.drawText(rect().adjusted(5, 2, -5, -2), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

BrandButton::BrandButton(const QString& text, Kind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), hover_(new HoverFade(this)) {
    setText(text);
    setFont(BrandFonts::face("SUIT-Medium", 11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BrandButton::setKind(Kind kind) {
    kind_ = kind;
    update();
}

bool BrandButton::isLit() const { return hover_->hovered() && isEnabled(); }

QColor BrandButton::restingFill(Kind kind) { return kind != Kind::secondary ? QColor(243, 241, 239) : QColor(243, 241, 239, 0); }

QColor BrandButton::litFill(Kind kind) { return kind != Kind::secondary ? QColor(235, 232, 229) : QColor(243, 241, 239); }

QSize BrandButton::sizeHint() const {
    QFontMetrics fm(font());
    const int leading = icon().isNull() ? 0 : iconSize().width() + 6;
    return {fm.horizontalAdvance(text()) + leading + 24, 30};
}

void BrandButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.75);
    // The fade runs on the hover flag; a disabled button stays at rest.
    const qreal lit = isEnabled() ? hover_->value() : 0.0;
    const QColor fill = mix(restingFill(kind_), litFill(kind_), lit);
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor textColor = kind_ == Kind::primary       ? Brand::ink
                             : kind_ == Kind::destructive ? Brand::danger
                                                          : mix(Brand::tabText, Brand::ink, lit);
    p.setPen(textColor);
    const QRect inner = rect().adjusted(12, 0, -12, 0);
    if (icon().isNull()) {
        p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }
    // An icon leads the text by six points, the pair centred together.
    const QSize side = iconSize();
    const int width = side.width() + 6 + QFontMetrics(font()).horizontalAdvance(text());
    const int left = inner.left() + std::max(0, (inner.width() - width) / 2);
    p.drawPixmap(QPoint(left, (height() - side.height()) / 2), icon().pixmap(side, devicePixelRatioF()));
    p.drawText(QRect(left + side.width() + 6, 0, inner.right() - left - side.width() - 6, height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace tessaloom
