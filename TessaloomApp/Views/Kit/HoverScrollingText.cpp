#include "TessaloomApp/Views/Kit/HoverScrollingText.hpp"

#include <QEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace tessaloom {

namespace {
constexpr int kDelayMs = 400;
constexpr double kPointsPerSecond = 30;
}  // namespace

HoverScrollingText::HoverScrollingText(const QString& text, QWidget* parent)
    : QWidget(parent), delay_(new QTimer(this)), slide_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    delay_->setSingleShot(true);
    delay_->setInterval(kDelayMs);
    connect(delay_, &QTimer::timeout, this, [this] {
        slide_->stop();
        slide_->setStartValue(offset_);
        slide_->setEndValue(qreal(-overflow()));
        slide_->setDuration(int(slideSeconds() * 1000));
        slide_->start();
    });
    slide_->setEasingCurve(QEasingCurve::Linear);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        offset_ = v.toReal();
        update();
    });
    apply(text);
}

void HoverScrollingText::apply(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    setToolTip(reduceMotion_ ? Qt::convertFromPlainText(text_) : QString());
    updateGeometry();
    refresh();
    update();
}

void HoverScrollingText::setRowHovered(bool hovered) {
    rowHovered_ = hovered;
    refresh();
}

void HoverScrollingText::setReduceMotion(bool reduce) {
    reduceMotion_ = reduce;
    // Tool tips take markup: the title is outside text, shown as written.
    setToolTip(reduceMotion_ ? Qt::convertFromPlainText(text_) : QString());
    refresh();
}

QString HoverScrollingText::flattened() const {
    QString line = text_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

int HoverScrollingText::textWidth() const { return fontMetrics().horizontalAdvance(flattened()); }
int HoverScrollingText::overflow() const { return std::max(0, textWidth() - width()); }
bool HoverScrollingText::isScrolling() const { return (hovered_ || rowHovered_) && overflow() > 0 && !reduceMotion_; }
double HoverScrollingText::slideSeconds() const { return std::max(overflow() / kPointsPerSecond, 1.0); }

void HoverScrollingText::refresh() {
    const bool scrolling = isScrolling();
    if (scrolling == scrolling_) {
        // Still sliding after a resize: end at the new edge.
        if (scrolling_ && !delay_->isActive() && slide_->state() != QAbstractAnimation::Running) {
            offset_ = -overflow();
            update();
        }
        return;
    }
    scrolling_ = scrolling;
    delay_->stop();
    slide_->stop();
    if (scrolling) {
        delay_->start();
    } else {
        offset_ = 0;  // back to the start at once
        update();
    }
}

QSize HoverScrollingText::sizeHint() const { return {textWidth(), fontMetrics().height()}; }
QSize HoverScrollingText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void HoverScrollingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(offset_, 0, textWidth() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               flattened());
}

void HoverScrollingText::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    refresh();
}

void HoverScrollingText::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    refresh();
}

void HoverScrollingText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void HoverScrollingText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        refresh();
    }
}

}  // namespace tessaloom
