#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace tessaloom {

namespace {
constexpr int kHideAfterMs = 800;
constexpr int kFadeMs = 250;
constexpr int kLineWidth = 2;
constexpr int kInset = 3;
}  // namespace

ThinScrollLight* ThinScrollLight::attach(QAbstractScrollArea* area, Qt::Orientation orientation) {
    return new ThinScrollLight(area, orientation);
}

ThinScrollLight::ThinScrollLight(QAbstractScrollArea* area, Qt::Orientation orientation)
    : QWidget(area), area_(area), orientation_(orientation), hide_(new QTimer(this)), fade_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (orientation == Qt::Vertical) area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hide_->setSingleShot(true);
    hide_->setInterval(kHideAfterMs);
    connect(hide_, &QTimer::timeout, this, [this] { setVisible_(false); });
    fade_->setDuration(kFadeMs);
    fade_->setEasingCurve(QEasingCurve::OutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toReal();
        update();
    });

    QScrollBar* bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { readGeometry(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { readGeometry(); });
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    place();
    readGeometry();
    show();
    raise();
}

void ThinScrollLight::readGeometry() {
    if (!area_) return;
    const bool vertical = orientation_ == Qt::Vertical;
    const QScrollBar* bar = vertical ? area_->verticalScrollBar() : area_->horizontalScrollBar();
    // The bar's range and page step are in the area's own units (pixels or
    // items); offset, content and view share them, so the fractions hold.
    const int room = vertical ? area_->viewport()->height() : area_->viewport()->width();
    const double view = room > 0 ? bar->pageStep() : 0;
    Metrics m{double(bar->value() - bar->minimum()), double(bar->maximum() - bar->minimum()) + view, view};
    setMetrics(m);
}

void ThinScrollLight::setMetrics(const Metrics& metrics) {
    if (metrics == m_) return;
    const bool moved = metrics.offset != m_.offset;
    m_ = metrics;
    update();
    if (moved) flash();
}

void ThinScrollLight::flash() {
    setVisible_(true);
    hide_->start();
}

void ThinScrollLight::setVisible_(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    fade_->stop();
    fade_->setStartValue(opacity_);
    fade_->setEndValue(visible ? 1.0 : 0.0);
    fade_->start();
}

void ThinScrollLight::place() {
    if (!area_) return;
    const QRect vp = area_->viewport()->geometry();
    if (orientation_ == Qt::Vertical) setGeometry(vp.right() + 1 - kInset - kLineWidth, vp.top(), kLineWidth, vp.height());
    else setGeometry(vp.left(), vp.bottom() + 1 - kInset - kLineWidth, vp.width(), kLineWidth);
}

bool ThinScrollLight::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        place();
        if (watched != this) readGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

QRectF ThinScrollLight::lineRect() const {
    if (!(m_.content > m_.view && m_.view > 0)) return {};
    const bool vertical = orientation_ == Qt::Vertical;
    const double length = vertical ? height() : width();
    const double f = m_.view / m_.content;
    double p = m_.offset / m_.content;
    if (!(p > 0)) p = 0;
    if (p > 1 - f) p = 1 - f;
    if (vertical) return QRectF(0, p * length, kLineWidth, f * length);
    return QRectF(p * length, 0, f * length, kLineWidth);
}

void ThinScrollLight::paintEvent(QPaintEvent*) {
    const QRectF r = lineRect();
    if (r.isEmpty() || opacity_ <= 0) return;
    QPainter p(this);
    QColor color = Brand::ink;
    color.setAlphaF(float(0.35 * opacity_));
    p.fillRect(r, color);
}

}  // namespace tessaloom
