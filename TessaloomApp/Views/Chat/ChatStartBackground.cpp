#include "TessaloomApp/Views/Chat/ChatStartBackground.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <array>

namespace tessaloom {

namespace {

struct Glow {
    QColor color;
    qreal x, y;    // centre, as fractions of width and height
    qreal rx, ry;  // radii, as fractions of width and height
    qreal a0, a55;
};

const std::array<Glow, 5>& glows() {
    static const std::array<Glow, 5> all{{
        {QColor(74, 134, 197), 0.04, 0.42, 0.30, 0.55, 0.22, 0.08},
        {QColor(138, 78, 125), 0.96, 0.80, 0.26, 0.46, 0.20, 0.07},
        {QColor(61, 155, 107), 0.36, 1.02, 0.26, 0.38, 0.18, 0.06},
        {QColor(233, 178, 63), 0.42, -0.02, 0.24, 0.30, 0.22, 0.08},
        {QColor(224, 83, 61), 0.98, 0.10, 0.22, 0.36, 0.18, 0.06},
    }};
    return all;
}

QColor at(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

ChatStartBackground::ChatStartBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChatStartBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal w = width(), h = height();
    QLinearGradient base(QPointF(0.4 * w, 0), QPointF(0.6 * w, h));
    base.setColorAt(0, QColor(247, 248, 250));
    base.setColorAt(1, QColor(230, 233, 238));
    p.fillRect(rect(), base);
    if (w <= 0 || h <= 0) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Glow& g : glows()) {
        // A 200 by 200 circle scaled about its centre into the glow's ellipse.
        QRadialGradient fill(QPointF(0, 0), 100);
        fill.setColorAt(0, at(g.color, g.a0));
        fill.setColorAt(0.55, at(g.color, g.a55));
        fill.setColorAt(1, at(g.color, 0));
        p.save();
        p.translate(g.x * w, g.y * h);
        p.scale(g.rx * w / 100, g.ry * h / 100);
        p.setBrush(fill);
        p.drawEllipse(QPointF(0, 0), 100, 100);
        p.restore();
    }
}

}  // namespace tessaloom
