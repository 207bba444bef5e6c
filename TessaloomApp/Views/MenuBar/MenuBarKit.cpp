#include "TessaloomApp/Views/MenuBar/MenuBarKit.hpp"

#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/SVGIcon.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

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

}  // namespace tessaloom
