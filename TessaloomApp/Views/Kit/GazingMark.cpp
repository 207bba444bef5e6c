#include "TessaloomApp/Views/Kit/GazingMark.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tessaloom {

namespace {

constexpr double kReferenceDate = 978307200;  // 2001-01-01 00:00:00 UTC in seconds since 1970
constexpr int kFrameMs = 33;                   // at most 30 frames a second
constexpr double kPi = 3.14159265358979323846;

double fract(double x) { return x - std::floor(x); }
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double smoothstep(double x) { return x * x * (3 - 2 * x); }
double positiveModulo(double t, double period) { return t - period * std::floor(t / period); }

// Progress of one timed change, `elapsed` seconds after it began.
double linear(double elapsed, double delay, double duration) {
    if (duration <= 0) return elapsed >= delay ? 1 : 0;
    return clamp01((elapsed - delay) / duration);
}
double easeIn(double elapsed, double delay, double duration) {
    const double x = linear(elapsed, delay, duration);
    return x * x;
}
double easeOut(double elapsed, double delay, double duration) {
    const double x = linear(elapsed, delay, duration);
    return 1 - (1 - x) * (1 - x);
}
// A damped spring from 0 to 1 (it may overshoot) with the given response
// (period of the undamped oscillation) and damping fraction.
double spring(double elapsed, double delay, double response, double damping) {
    const double t = elapsed - delay;
    if (t <= 0) return 0;
    const double w0 = 2 * kPi / response;
    const double wd = w0 * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * w0 * t);
    return 1 - decay * (std::cos(wd * t) + damping * w0 / wd * std::sin(wd * t));
}
double mixed(double from, double to, double progress) { return from + (to - from) * progress; }

// Where an image fitted into `frame` (aspect kept, centred) lands.
QRectF fitted(const QImage& image, const QRectF& frame) {
    QSizeF s = image.size();
    s.scale(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.center() - QPointF(s.width() / 2, s.height() / 2), s);
}

// The whole-figure motion about the bottom centre: breathing, sway, and
// (three-layer drawing) the bob.
void applyFigureMotion(QPainter& p, double t, double size, double swayAmplitude, double bob) {
    const QPointF anchor(size / 2, size);
    const double breath = 1 + 0.012 * std::sin(2 * kPi * t / 5.3);
    const double sway = swayAmplitude * std::sin(2 * kPi * t / 7.1) + 0.5 * std::sin(2 * kPi * t / 3.1);
    p.translate(0, bob);
    p.translate(anchor);
    p.rotate(sway);
    p.scale(1, breath);
    p.translate(-anchor);
}

}  // namespace

GazingMark::Pictures GazingMark::Pictures::brand() {
    return {Brand::mascot3dBody(), Brand::mascot3dEyesIdle(), Brand::mascot3dEyesSmile(), Brand::iconBody(),
            Brand::iconMatte()};
}

GazingMark::GazingMark(qreal size, QWidget* parent, Clock clock, Pictures pictures)
    : QWidget(parent), size_(size), clock_(std::move(clock)), pictures_(std::move(pictures)), frames_(new QTimer(this)) {
    frames_->setInterval(kFrameMs);
    connect(frames_, &QTimer::timeout, this, [this] {
        update();
        // A smile turning while the figure is paused still plays out; then
        // the frames stop again.
        if (frozenAt_ >= 0 && clock_() - smileChangedAt_ > 0.8) frames_->stop();
    });
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (drawing() == Drawing::none) setFixedSize(0, 0);
}

GazingMark::Drawing GazingMark::choose(bool allThreeMascotPictures, bool iconBody, bool iconMatte) {
    if (allThreeMascotPictures) return Drawing::threeLayer;
    if (iconBody) return Drawing::paintedEyes;
    if (iconMatte) return Drawing::still;
    return Drawing::none;
}

GazingMark::Drawing GazingMark::drawing() const {
    return choose(!pictures_.body.isNull() && !pictures_.eyesIdle.isNull() && !pictures_.eyesSmile.isNull(),
                  !pictures_.iconBody.isNull(), !pictures_.iconMatte.isNull());
}

QSize GazingMark::sizeHint() const {
    if (drawing() == Drawing::none) return {0, 0};
    const int side = qCeil(size_);
    return {side, side};
}

void GazingMark::setSmiling(bool smiling) {
    if (smiling == smiling_) return;
    smiling_ = smiling;
    smileChangedAt_ = clock_();
    if (isVisible() && !frames_->isActive() && drawing() != Drawing::still && drawing() != Drawing::none)
        frames_->start();
    update();
}

void GazingMark::setReduceMotion(bool reduce) {
    reduceMotion_ = reduce;
    updateTimer();
    update();
}

bool GazingMark::isAnimating() const { return frames_->isActive(); }

double GazingMark::frameTime() const { return clock_() - kReferenceDate; }

double GazingMark::hash(double n) { return fract(std::abs(std::sin(n * 12.9898) * 43758.5453)); }

double GazingMark::openness(double t, double floor) {
    const double k = std::floor(t / 3.7);
    const double u = positiveModulo(t, 3.7) - 3.52 * hash(k);
    if (u >= 0 && u < 0.18) return std::max(floor, std::abs(u / 0.09 - 1));
    return 1;
}

double GazingMark::glance(double t, double size) {
    const double k = std::floor(t / 6.3);
    const double r = hash(k + 2);
    const double p = positiveModulo(t, 6.3) - 5.1 * r;
    if (!(p >= 0 && p < 1.2)) return 0;
    const double a = clamp01(4 * p), b = clamp01(4 * (p - 0.95));
    const double d = fract(100 * r) < 0.5 ? -1 : 1;
    return size * 0.03 * d * smoothstep(a) * (1 - smoothstep(b));
}

double GazingMark::hop(double t, double size) {
    const double k = std::floor(t / 9.7);
    const double q = positiveModulo(t, 9.7) - 9.34 * hash(k + 1);
    if (q >= 0 && q < 0.36) return -0.05 * size * std::sin(kPi * q / 0.36);
    return 0;
}

QPointF GazingMark::gazeOffset(QPointF center, QPointF pointer, double size) {
    const double dx = pointer.x() - center.x(), dy = pointer.y() - center.y();
    const double l = std::hypot(dx, dy);
    if (!(l > 0)) return {0, 0};
    const double length = 0.018 * size * std::min(l / 200, 1.0);
    return {dx / l * length, dy / l * length};
}

QPointF GazingMark::gaze() const {
    if (!QApplication::activeWindow()) return {0, 0};
    return gazeOffset(mapToGlobal(QRectF(rect()).center()), QCursor::pos(), size_);
}

static bool runsFrames(const QWidget* w) { return w->isVisible() && w->isActiveWindow(); }

void GazingMark::updateTimer() {
    const Drawing d = drawing();
    const bool moving = (d == Drawing::threeLayer || d == Drawing::paintedEyes) && !reduceMotion_;
    if (moving && runsFrames(this)) {
        frozenAt_ = -1;
        frames_->start();
    } else {
        if (frozenAt_ < 0) frozenAt_ = frameTime();
        frames_->stop();
    }
}

double GazingMark::poseTime() const { return frozenAt_ >= 0 ? frozenAt_ : frameTime(); }

void GazingMark::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void GazingMark::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_->stop();
    frozenAt_ = frameTime();
}

void GazingMark::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) updateTimer();
}

void GazingMark::paintEvent(QPaintEvent*) {
    const Drawing d = drawing();
    if (d == Drawing::none) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, size_, size_);
    if (d == Drawing::still) {
        p.drawImage(fitted(pictures_.iconMatte, frame), pictures_.iconMatte);
        return;
    }
    const double t = poseTime();
    if (d == Drawing::threeLayer)
        paintThreeLayer(p, t);
    else
        paintPaintedEyes(p, t);
}

void GazingMark::paintThreeLayer(QPainter& p, double t) {
    const bool still = reduceMotion_;
    const double size = size_;
    const QRectF frame(0, 0, size, size);
    if (!still) applyFigureMotion(p, t, size, 2.2, hop(t, size) + 0.012 * size * std::sin(2 * kPi * t / -2.9));

    const QImage& body = pictures_.body;
    p.drawImage(fitted(body, frame), body);

    const double blink = still ? 1 : openness(t, 0.06);
    const double glanceX = still ? 0 : glance(t, size);
    const double elapsed = clock_() - smileChangedAt_;

    struct Layer {
        const QImage* image;
        QPointF pivot;
        double scale;
        double opacity;
    };
    Layer open{&pictures_.eyesIdle, {0.5027, 0.5144}, 0, 0};
    Layer smile{&pictures_.eyesSmile, {0.5004, 0.5097}, 0, 0};
    if (still) {
        open.scale = smile.scale = 1;
        open.opacity = smiling_ ? 0 : 1;
        smile.opacity = smiling_ ? 1 : 0;
    } else if (smiling_) {
        // The open eyes squash shut and vanish; the smile springs open a
        // moment later.
        open.scale = mixed(blink, 0.06, easeIn(elapsed, 0, 0.11));
        open.opacity = 1 - linear(elapsed, 0.08, 0.03);
        smile.scale = mixed(0.08, 1, spring(elapsed, 0.11, 0.3, 0.68));
        smile.opacity = linear(elapsed, 0.11, 0.03);
    } else {
        open.scale = mixed(0.06, blink, easeOut(elapsed, 0.1, 0.16));
        open.opacity = linear(elapsed, 0.1, 0.03);
        smile.scale = mixed(1, 0.08, easeIn(elapsed, 0, 0.1));
        smile.opacity = 1 - linear(elapsed, 0.07, 0.03);
    }
    for (const Layer& layer : {open, smile}) {
        if (layer.opacity <= 0) continue;
        const QRectF r = fitted(*layer.image, frame);
        const QPointF pivot(r.left() + layer.pivot.x() * r.width(), r.top() + layer.pivot.y() * r.height());
        p.save();
        p.setOpacity(layer.opacity);
        p.translate(glanceX, 0);
        // The eyes squash along an axis tilted by 17 degrees.
        p.translate(pivot);
        p.rotate(17);
        p.scale(1, layer.scale);
        p.rotate(-17);
        p.translate(-pivot);
        p.drawImage(r, *layer.image);
        p.restore();
    }
}

void GazingMark::paintPaintedEyes(QPainter& p, double t) {
    const bool still = reduceMotion_;
    const double size = size_;
    const QRectF frame(0, 0, size, size);

    // The eyes follow the pointer with a short, soft lag.
    QPointF target = still ? QPointF() : gaze();
    const double now = clock_();
    const double dt = std::clamp(now - eyeOffsetAt_, 0.0, 1.0);
    eyeOffsetAt_ = now;
    const double follow = still ? 1 : 1 - std::exp(-dt / 0.06);
    eyeOffset_ += (target - eyeOffset_) * follow;

    if (!still) applyFigureMotion(p, t, size, 1.6, 0);
    const QImage& body = pictures_.iconBody;
    p.drawImage(fitted(body, frame), body);

    const double blink = still ? 1 : openness(t, 0.1);
    const double cross = easeOut(now - smileChangedAt_, 0, 0.15);
    const double smileOpacity = smiling_ ? cross : 1 - cross;
    const double capsuleOpacity = 1 - smileOpacity;
    for (double x : {0.404, 0.596}) {
        const QPointF c(x * size + eyeOffset_.x(), 0.66 * size + eyeOffset_.y());
        if (capsuleOpacity > 0) {
            const double w = 0.0703 * size, h = 0.1914 * size * blink;
            p.save();
            p.setOpacity(capsuleOpacity);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            const QRectF r(c.x() - w / 2, c.y() - h / 2, w, h);
            const double radius = std::min(w, h) / 2;
            p.drawRoundedRect(r, radius, radius);
            p.restore();
        }
        if (smileOpacity > 0) {
            const QRectF r(c.x() - 0.065 * size, c.y() - 0.04 * size, 0.13 * size, 0.08 * size);
            QPainterPath arc(r.bottomLeft());
            arc.quadTo(QPointF(r.center().x(), r.top() - r.height()), r.bottomRight());
            p.save();
            p.setOpacity(smileOpacity);
            QPen pen(Qt::white, 0.05 * size, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(arc);
            p.restore();
        }
    }
}

}  // namespace tessaloom
