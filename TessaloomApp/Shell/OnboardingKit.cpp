#include "TessaloomApp/Shell/OnboardingKit.hpp"

#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tessaloom {

QImage OnboardingArt::image(const QString& name) {
    static QMutex mutex;
    static QHash<QString, QImage> cache;
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    const auto path = BundledResources::url(name.toStdString(), "png", "Brand");
    if (!path) return {};
    QImage picture(QString::fromStdString(path->string()));
    if (picture.isNull()) return {};
    cache.insert(name, picture);
    return picture;
}

ArtImage::ArtImage(const QString& name, int size, QWidget* parent) : QWidget(parent), name_(name) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ArtImage::paintEvent(QPaintEvent*) {
    const QImage picture = OnboardingArt::image(name_);
    if (picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(box, picture);
}

// MARK: back control

BackMark::BackMark(QWidget* parent) : QWidget(parent) { setFixedSize(29, 11); }

void BackMark::paint(QPainter& p, QPointF origin) {
    static constexpr QColor shades[] = {{122, 104, 91}, {181, 168, 158}, {218, 211, 205}};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const QRectF r(origin.x() + i * 10, origin.y(), 9, 11);
        QPainterPath triangle;
        triangle.moveTo(r.right(), r.top());
        triangle.lineTo(r.left(), r.center().y());
        triangle.lineTo(r.right(), r.bottom());
        triangle.closeSubpath();
        p.fillPath(triangle, shades[i]);
    }
    p.restore();
}

void BackMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, {0, 0});
}

BackButton::BackButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setFont(BrandFonts::face("SUIT-Medium", 14));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BackButton::sizeHint() const { return {29 + 10 + fontMetrics().horizontalAdvance(text()) + 2, 50}; }

void BackButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(isDown() ? 0.6 : 1);
    BackMark::paint(p, {0, (height() - 11) / 2.0});
    p.setPen(Brand::ink);
    p.drawText(rect().adjusted(39, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// MARK: capsule buttons

CapsuleButton::CapsuleButton(const QString& label, Kind kind, QWidget* parent, qreal height, qreal textSize)
    : QAbstractButton(parent), kind_(kind), height_(height), textSize_(textSize) {
    setText(label);
    setAccessibleName(label);
    setFont(BrandFonts::face("SUIT-Medium", textSize));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setTrailingSymbol(const QString& symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

namespace {
int symbolRoom(const QString& symbol) { return symbol.isEmpty() ? 0 : 8 + SystemSymbol::side(13); }
}  // namespace

QSize CapsuleButton::sizeHint() const {
    const qreal inset = kind_ == Kind::pill ? textSize_ + 2 : 28;
    return {int(std::ceil(fontMetrics().horizontalAdvance(text()) + symbolRoom(symbol_) + 2 * inset)), int(height_)};
}

qreal CapsuleButton::opacity() const {
    if (kind_ == Kind::pill) return isDown() ? 0.7 : 1;
    if (!isEnabled()) return 0.4;
    return isDown() ? 0.8 : 1;
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    if (kind_ == Kind::primary) {
        p.setPen(Qt::NoPen);
        p.setBrush(OB::accent);
    } else {
        p.setPen(QPen(OB::border, 1));
        p.setBrush(Qt::white);
    }
    p.drawRoundedRect(r, radius, radius);
    const QColor ink = kind_ == Kind::primary ? QColor(Qt::white) : Brand::ink;
    p.setPen(ink);
    const int room = symbolRoom(symbol_);
    const QRect label = rect().adjusted(0, 0, -room, 0);
    p.drawText(label, Qt::AlignCenter, text());
    if (room) {
        const QPixmap mark = SystemSymbol::pixmap(symbol_, 13, ink, SystemSymbol::Weight::regular, devicePixelRatioF());
        const int textRight = label.center().x() + fontMetrics().horizontalAdvance(text()) / 2;
        const QSizeF side = mark.deviceIndependentSize();
        p.drawPixmap(QPointF(textRight + 8, (height() - side.height()) / 2), mark);
    }
}

// MARK: small members

namespace OnboardingKit {

qreal numberDotTextSize(int size) { return size > 24 ? 13 : 11; }

namespace {

class NumberDot : public QWidget {
public:
    NumberDot(int number, int size, QWidget* parent) : QWidget(parent), number_(number) {
        setFixedSize(size, size);
        setFont(BrandFonts::face("SUIT-SemiBold", numberDotTextSize(size)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(OB::chip);
        p.drawEllipse(QRectF(rect()));
        p.setPen(OB::brown);
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

}  // namespace

QWidget* numberDot(int number, int size, QWidget* parent) { return new NumberDot(number, size, parent); }

QWidget* stepChip(int number, const QString& title, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(numberDot(number, 22, w), 0, Qt::AlignVCenter);
    row->addWidget(PlainLabel::make(title, "SUIT-Medium", 15, Brand::ink, w), 0, Qt::AlignVCenter);
    return w;
}

QWidget* grantedLabel(qreal size, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(32);
    w->setAccessibleName(QStringLiteral("허용됨"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* check = new QLabel(w);
    check->setPixmap(SystemSymbol::pixmap(QStringLiteral("checkmark"), size - 3, OB::ok, SystemSymbol::Weight::semibold,
                                          w->devicePixelRatioF()));
    row->addWidget(check, 0, Qt::AlignVCenter);
    row->addWidget(PlainLabel::make(QStringLiteral("허용됨"), "SUIT-Medium", size, OB::ok, w), 0, Qt::AlignVCenter);
    row->addStretch();
    return w;
}

}  // namespace OnboardingKit

}  // namespace tessaloom
