#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tessaloom {

namespace {
constexpr int kFadeMs = 120;
constexpr qreal kShadeOpacity = 0.045;
}  // namespace

HoverFade::HoverFade(QWidget* widget) : QObject(widget), widget_(widget), animation_(new QVariantAnimation(this)) {
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
    animation_->setDuration(kFadeMs);
    animation_->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toReal();
        widget_->update();
        emit changed();
    });
}

void HoverFade::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    animation_->stop();
    animation_->setStartValue(value_);
    animation_->setEndValue(hovered ? 1.0 : 0.0);
    animation_->start();
    widget_->update();
    emit changed();
}

bool HoverFade::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave)
            setHovered(false);
    }
    return QObject::eventFilter(watched, event);
}

void paintHoverShade(QPainter& painter, const QRectF& rect, qreal cornerRadius, qreal amount) {
    if (amount <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(kShadeOpacity * amount)));
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    painter.restore();
}

HoverHighlight::HoverHighlight(QWidget* content, qreal cornerRadius, bool active, QWidget* parent)
    : QWidget(parent), content_(content), cornerRadius_(cornerRadius), active_(active), hover_(new HoverFade(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void HoverHighlight::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    update();
}

qreal HoverHighlight::shadeOpacity() const { return active_ ? kShadeOpacity * hover_->value() : 0.0; }

void HoverHighlight::paintEvent(QPaintEvent*) {
    if (!active_) return;
    QPainter painter(this);
    paintHoverShade(painter, rect(), cornerRadius_, hover_->value());
}

}  // namespace tessaloom
