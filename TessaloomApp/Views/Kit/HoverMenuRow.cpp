#include "TessaloomApp/Views/Kit/HoverMenuRow.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tessaloom {

HoverMenuRow::HoverMenuRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

QToolButton* HoverMenuRow::addMenuButton(const QString& name, QMenu* menu) {
    menu_ = new QToolButton(this);
    menu_->setAutoRaise(true);
    menu_->setFixedSize(24, 28);
    menu_->setAccessibleName(name);
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menu_->setMenu(menu);
    icon_ = QIcon(SystemSymbol::pixmap(QStringLiteral("ellipsis"), 12, Brand::gray, SystemSymbol::Weight::regular,
                                       devicePixelRatioF()));
    if (hovered_) menu_->setIcon(icon_);
    return menu_;
}

void HoverMenuRow::setHovered(bool on) {
    if (on == hovered_) return;
    hovered_ = on;
    if (menu_) menu_->setIcon(on ? icon_ : QIcon());
    if (onHoveredChanged) onHoveredChanged(on);
    update();
}

void HoverMenuRow::enterEvent(QEnterEvent*) {
    if (onPointer) onPointer(true);
    else setHovered(true);
}

void HoverMenuRow::leaveEvent(QEvent*) {
    if (onPointer) onPointer(false);
    else setHovered(false);
}

void HoverMenuRow::paintEvent(QPaintEvent*) {
    if (!hovered_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(back, Brand::paper);
}

}  // namespace tessaloom
