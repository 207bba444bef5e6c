#include "TessaloomApp/Views/MenuBar/MenuBarKit.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tessaloom {

MenuBarHeader::MenuBarHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    auto* name = new QLabel(QStringLiteral("OMBRIK"), this);
    name->setFont(BrandFonts::face("SUIT-Bold", 14));
    QPalette p = name->palette();
    p.setColor(QPalette::WindowText, MenuColor::text);
    name->setPalette(p);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(BrandFonts::face("SUIT-Medium", 12));
    p.setColor(QPalette::WindowText, MenuColor::sub);
    status_->setPalette(p);
    row->addWidget(name);
    row->addStretch(1);
    row->addSpacing(14);
    row->addWidget(status_);
}

void MenuBarHeader::apply(const QString& status, const QColor& dot) {
    status_->setText(status);
    status_->setAccessibleName(status);
    dot_ = dot;
    update();
}

QString MenuBarHeader::status() const { return status_->text(); }

void MenuBarHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dot_);
    const QRect at = status_->geometry();
    p.drawEllipse(QPointF(at.left() - 10, at.center().y() + 0.5), 3.5, 3.5);
}

MenuLine::MenuLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void MenuLine::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), MenuColor::line); }

MenuTextButton::MenuTextButton(const QString& icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFonts::face("SUIT-Medium", 12));
    apply(icon, title);
}

void MenuTextButton::apply(const QString& icon, const QString& title) {
    icon_ = icon;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize MenuTextButton::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + 16 + 6 + 20, 34};
}

void MenuTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(MenuColor::row);
        p.drawRoundedRect(rect(), 8, 8);
    }
    const QColor color = isEnabled() ? MenuColor::gray : MenuColor::idle;
    const QPixmap symbol = SystemSymbol::pixmap(icon_, 13, color);
    int x = 10;
    if (!symbol.isNull()) {
        p.drawPixmap(QRect(x, (height() - 16) / 2, 16, 16), symbol);
        x += 22;
    }
    p.setPen(color);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

MenuFilledButton::MenuFilledButton(const QString& title, const QString& icon, int height, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), height_(height) {
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFonts::face("SUIT-SemiBold", 13));
    setFixedHeight(height);
    apply(title);
}

void MenuFilledButton::apply(const QString& title) {
    setText(title);
    setAccessibleName(title);
    update();
}

QSize MenuFilledButton::sizeHint() const {
    return {QFontMetrics(font()).horizontalAdvance(text()) + (icon_.isEmpty() ? 32 : 54), height_};
}

void MenuFilledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(MenuColor::primary);
    p.drawRoundedRect(rect(), 10, 10);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    const QPixmap symbol = icon_.isEmpty() ? QPixmap() : SystemSymbol::pixmap(icon_, 13, Qt::white);
    const int total = textWidth + (symbol.isNull() ? 0 : 22);
    int x = (width() - total) / 2;
    if (!symbol.isNull()) {
        p.drawPixmap(QRect(x, (height() - 16) / 2, 16, 16), symbol);
        x += 22;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

MenuAlertRow::MenuAlertRow(const QString& icon, const QString& title, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFonts::face("SUIT-Medium", 12));
    setText(title);
    setAccessibleName(title);
    setFixedHeight(34);
}

void MenuAlertRow::setCount(std::int64_t count) {
    count_ = count;
    setAccessibleName(count > 0 ? text() + QStringLiteral(" %1").arg(count) : text());
    update();
}

QSize MenuAlertRow::sizeHint() const { return {248, 34}; }

void MenuAlertRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(MenuColor::warnBg);
    p.drawRoundedRect(rect(), 8, 8);
    const QPixmap symbol = SystemSymbol::pixmap(icon_, 12, MenuColor::warnText);
    if (!symbol.isNull()) p.drawPixmap(QRect(10, (height() - 15) / 2, 15, 15), symbol);
    p.setPen(MenuColor::warnText);
    p.setFont(font());
    QRect area(32, 0, width() - 42, height());
    if (count_ > 0) {
        p.drawText(area, Qt::AlignVCenter | Qt::AlignRight, QString::number(count_));
        area.setRight(area.right() - 30);
    }
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font()).elidedText(text(), Qt::ElideRight, area.width()));
}

MenuConnectionPill::MenuConnectionPill(QWidget* parent) : QWidget(parent) {
    setFont(BrandFonts::face("SUIT-Medium", 11.5));
    setFixedHeight(24);
}

void MenuConnectionPill::apply(const QString& label, bool live) {
    label_ = label;
    live_ = live;
    setAccessibleName(QStringLiteral("AI 연결 ") + label + (live ? QString() : QStringLiteral(" (연결 안 됨)")));
    updateGeometry();
    update();
}

QSize MenuConnectionPill::sizeHint() const {
    const int mark = Brand::openAIMark().isNull() ? 0 : 13 + 7;
    return {10 + mark + QFontMetrics(font()).horizontalAdvance(label_) + 7 + 6 + 10, 24};
}

void MenuConnectionPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(MenuColor::chip);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    int x = 10;
    if (const QImage& mark = Brand::openAIMark(); !mark.isNull()) {
        // The mark is drawn as a shape in the label's colour, whatever its own.
        const qreal dpr = devicePixelRatioF();
        QImage tinted(QSize(13, 13) * dpr, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter t(&tinted);
            t.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSize fit = mark.size().scaled(tinted.size(), Qt::KeepAspectRatio);
            t.drawImage(QRect(QPoint((tinted.width() - fit.width()) / 2, (tinted.height() - fit.height()) / 2), fit), mark);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(tinted.rect(), MenuColor::sub);
        }
        tinted.setDevicePixelRatio(dpr);
        p.drawImage(QPointF(x, (height() - 13) / 2.0), tinted);
        x += 13 + 7;
    }
    p.setPen(MenuColor::sub);
    p.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(label_);
    p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
    x += textWidth + 7;
    p.setPen(Qt::NoPen);
    p.setBrush(live_ ? MenuColor::green : MenuColor::idle);
    p.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
}

MenuUsageBar::MenuUsageBar(QWidget* parent) : QWidget(parent) { setFixedHeight(28); }

void MenuUsageBar::apply(const QString& title, const QString& hint, const QString& percent, double fraction) {
    title_ = title;
    hint_ = hint;
    percent_ = percent;
    fraction_ = std::clamp(fraction, 0.0, 1.0);
    setAccessibleName(hint.isEmpty() ? title + " " + percent : title + " " + percent + ", " + hint);
    update();
}

void MenuUsageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont strong = BrandFonts::face("SUIT-Medium", 11.5);
    const QFont quiet = BrandFonts::face("SUIT-Regular", 10);
    const QFontMetrics strongMetrics(strong), quietMetrics(quiet);
    const int baseline = strongMetrics.ascent();
    p.setFont(strong);
    p.setPen(MenuColor::text);
    const int percentWidth = strongMetrics.horizontalAdvance(percent_);
    p.drawText(width() - percentWidth, baseline, percent_);
    p.drawText(0, baseline, title_);
    if (!hint_.isEmpty()) {
        const int x = strongMetrics.horizontalAdvance(title_) + 6;
        const int room = width() - percentWidth - 4 - x;
        p.setFont(quiet);
        p.setPen(MenuColor::gray);
        if (room > 0) p.drawText(x, baseline, quietMetrics.elidedText(hint_, Qt::ElideRight, room));
    }
    const QRectF track(0, height() - 6, width(), 6);
    p.setPen(Qt::NoPen);
    p.setBrush(MenuColor::track);
    p.drawRoundedRect(track, 3, 3);
    p.setBrush(MenuColor::primary);
    p.drawRoundedRect(QRectF(track.x(), track.y(), std::max(fraction_ * track.width(), 6.0), 6), 3, 3);
}

MenuRecentTask::MenuRecentTask(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFonts::face("SUIT-Medium", 13));
    setFixedHeight(34);
}

void MenuRecentTask::apply(const QString& title, const QString& time) {
    setText(title);
    time_ = time;
    setAccessibleName(title + QStringLiteral(" 다시 열기"));
    update();
}

void MenuRecentTask::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPixmap symbol = SystemSymbol::pixmap(QStringLiteral("arrow.clockwise"), 12, MenuColor::gray);
    const int textRoom = width() - 15 - 8;
    if (!symbol.isNull()) p.drawPixmap(QRect(width() - 15, (height() - 15) / 2, 15, 15), symbol);
    const QFont quiet = BrandFonts::face("SUIT-Regular", 10.5);
    const QFontMetrics titleMetrics(font()), timeMetrics(quiet);
    const int top = (height() - titleMetrics.height() - 2 - timeMetrics.height()) / 2;
    p.setFont(font());
    p.setPen(MenuColor::text);
    p.drawText(QRect(0, top, textRoom, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(text(), Qt::ElideRight, textRoom));
    p.setFont(quiet);
    p.setPen(MenuColor::gray);
    p.drawText(QRect(0, top + titleMetrics.height() + 2, textRoom, timeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               time_);
}

}  // namespace tessaloom
