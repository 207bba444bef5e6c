#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include "TessaloomCore/Storage/BundledResources.hpp"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace tessaloom {

namespace SVGIcon {

namespace {

using Token = std::variant<QChar, double>;

std::vector<Token> tokenize(QStringView d) {
    std::vector<Token> tokens;
    const qsizetype n = d.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = d[i];
        if (c.isLetter()) {
            tokens.emplace_back(c);
            ++i;
        } else if (c == u'-' || c == u'.' || c.isNumber()) {
            bool dot = c == u'.';
            qsizetype j = i + 1;
            while (j < n) {
                const QChar k = d[j];
                if (k.isNumber()) {
                    ++j;
                } else if (k == u'.' && !dot) {
                    dot = true;
                    ++j;
                } else {
                    break;
                }
            }
            bool ok = false;
            const double value = QLocale::c().toDouble(d.mid(i, j - i), &ok);
            tokens.emplace_back(ok ? value : 0.0);
            i = j;
        } else {
            ++i;  // separators: blanks, commas, "+", line breaks, punctuation
        }
    }
    return tokens;
}

struct Builder {
    QPainterPath path;
    QChar command = u'M';
    std::vector<double> numbers;
    QPointF current{0, 0};
    QPointF subpathStart{0, 0};
    std::optional<QPointF> lastControl;
    double s = 1;
    QPointF origin;

    QPointF place(double x, double y, bool relative, QPointF base) const {
        return relative ? QPointF(base.x() + s * x, base.y() + s * y) : QPointF(origin.x() + s * x, origin.y() + s * y);
    }

    void arc(const std::vector<double>& v, bool relative, QPointF base) {
        const double r = s * v[0];
        const bool large = v[3] != 0, sweep = v[4] != 0;
        const QPointF end = place(v[5], v[6], relative, base);
        const double x1 = current.x(), y1 = current.y(), x2 = end.x(), y2 = end.y();
        const double hx = (x1 - x2) * 0.5, hy = (y1 - y2) * 0.5, d2 = hx * hx + hy * hy;
        // Degenerate arcs (no radius, or no distance to travel) have no circle
        // to follow: a zero radius is drawn as a straight line, a zero distance
        // as nothing.
        if (d2 == 0) {
            current = end;
            return;
        }
        if (r == 0) {
            path.lineTo(end);
            current = end;
            return;
        }
        double R = r;
        if (d2 / (r * r) > 1) R = r * std::sqrt(d2 / (r * r));
        double q = (R * R * R * R - d2 * R * R) / (d2 * R * R);
        if (!(q > 0)) q = 0;
        double c = std::sqrt(q);
        if (large == sweep) c = -c;
        const double cx = (x1 + x2) * 0.5 + hy * c, cy = (y1 + y2) * 0.5 - hx * c;
        const double a1 = std::atan2(y1 - cy, x1 - cx);
        double delta = std::atan2(y2 - cy, x2 - cx) - a1;
        if (sweep && delta < 0) delta += 2 * M_PI;
        if (!sweep && delta > 0) delta -= 2 * M_PI;
        const int pieces = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2))));
        const double step = delta / pieces;
        const double k = R * (4.0 / 3.0) * std::tan(step / 4);
        for (int i = 0; i < pieces; ++i) {
            const double b1 = a1 + i * step, b2 = b1 + step;
            const QPointF p1(cx + R * std::cos(b1), cy + R * std::sin(b1));
            const QPointF p2(cx + R * std::cos(b2), cy + R * std::sin(b2));
            path.cubicTo(QPointF(p1.x() - k * std::sin(b1), p1.y() + k * std::cos(b1)),
                         QPointF(p2.x() + k * std::sin(b2), p2.y() - k * std::cos(b2)), p2);
        }
        current = end;
    }

    void run() {
        const QChar lower = command.toLower();
        const bool relative = command.isLower();
        const QPointF base = current;
        const auto& v = numbers;
        bool keepsControl = false;
        if (lower == u'm') {
            current = place(v[0], v[1], relative, base);
            subpathStart = current;
            path.moveTo(current);
            command = relative ? u'l' : u'L';
        } else if (lower == u'l') {
            current = place(v[0], v[1], relative, base);
            path.lineTo(current);
        } else if (lower == u'h') {
            current.setX(relative ? base.x() + s * v[0] : origin.x() + s * v[0]);
            path.lineTo(current);
        } else if (lower == u'v') {
            current.setY(relative ? base.y() + s * v[0] : origin.y() + s * v[0]);
            path.lineTo(current);
        } else if (lower == u'c' || lower == u's') {
            QPointF c1, c2, end;
            if (lower == u'c') {
                c1 = place(v[0], v[1], relative, base);
                c2 = place(v[2], v[3], relative, base);
                end = place(v[4], v[5], relative, base);
            } else {
                c1 = lastControl ? 2 * base - *lastControl : base;
                c2 = place(v[0], v[1], relative, base);
                end = place(v[2], v[3], relative, base);
            }
            path.cubicTo(c1, c2, end);
            current = end;
            lastControl = c2;
            keepsControl = true;
        } else if (lower == u'q') {
            const QPointF c = place(v[0], v[1], relative, base);
            current = place(v[2], v[3], relative, base);
            path.quadTo(c, current);
        } else if (lower == u't') {
            // Without a remembered quadratic control point the reflected
            // control is the current point: a straight segment.
            current = place(v[0], v[1], relative, base);
            path.lineTo(current);
        } else if (lower == u'a') {
            arc(v, relative, base);
        }
        if (!keepsControl) lastControl.reset();
    }
};

}  // namespace

int arity(QChar command) {
    switch (command.toLower().unicode()) {
    case u'm':
    case u'l':
    case u't':
        return 2;
    case u'h':
    case u'v':
        return 1;
    case u'c':
        return 6;
    case u's':
    case u'q':
        return 4;
    case u'a':
        return 7;
    default:
        return 0;
    }
}

QPainterPath path(QStringView d, const QRectF& rect) {
    Builder b;
    b.s = rect.width() / 24.0;
    b.origin = rect.topLeft();
    for (const Token& token : tokenize(d)) {
        if (const QChar* letter = std::get_if<QChar>(&token)) {
            if (*letter == u'Z' || *letter == u'z') {
                b.path.closeSubpath();
                b.current = b.subpathStart;
            } else {
                b.command = *letter;
            }
            b.numbers.clear();
            continue;
        }
        b.numbers.push_back(std::get<double>(token));
        const int n = arity(b.command);
        if (n > 0 && int(b.numbers.size()) == n) {
            b.run();
            b.numbers.clear();
        }
    }
    return b.path;
}

}  // namespace SVGIcon

SVGIconView::SVGIconView(const QString& d, QWidget* parent) : QWidget(parent), d_(d), color_(Qt::black) {}

void SVGIconView::apply(const QString& d) {
    d_ = d;
    update();
}

void SVGIconView::setStroke(const QColor& color, qreal width) {
    color_ = color;
    lineWidth_ = width;
    filled_ = false;
    update();
}

void SVGIconView::setFill(const QColor& color) {
    color_ = color;
    filled_ = true;
    update();
}

void SVGIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = SVGIcon::path(d_, QRectF(rect()));
    if (filled_) {
        p.fillPath(outline, color_);
    } else {
        p.setPen(QPen(color_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(outline);
    }
}

namespace SystemSymbol {

int side(qreal pointSize) { return qMax(1, qRound(pointSize * 1.25)); }

QLabel* label(const QString& name, qreal pointSize, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1;
    l->setPixmap(pixmap(name, pointSize, color, Weight::regular, ratio));
    l->setFixedSize(side(pointSize), side(pointSize));
    return l;
}

QPixmap pixmap(const QString& name, qreal pointSize, const QColor& color, Weight weight, qreal devicePixelRatio) {
    static QHash<QString, QByteArray> sources;  // GUI thread only
    auto it = sources.find(name);
    if (it == sources.end()) {
        QByteArray svg;
        if (auto path = BundledResources::url(name.toStdString(), "svg", "Symbols")) {
            QFile file(QString::fromStdString(path->string()));
            if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
        }
        it = sources.insert(name, svg);
    }
    if (it->isEmpty()) return {};

    QByteArray svg = *it;
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    const char* stroke = weight == Weight::regular ? "stroke-width=\"1.75\"" : weight == Weight::medium ? "stroke-width=\"2\"" : "stroke-width=\"2.25\"";
    svg.replace("stroke-width=\"2\"", stroke);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    const int px = qRound(side(pointSize) * devicePixelRatio);
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(color.alphaF());
        renderer.render(&p, QRectF(0, 0, px, px));
    }
    QPixmap pm = QPixmap::fromImage(image);
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

}  // namespace SystemSymbol

}  // namespace tessaloom
