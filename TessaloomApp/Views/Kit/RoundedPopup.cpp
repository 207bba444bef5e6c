#include "TessaloomApp/Views/Kit/RoundedPopup.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace tessaloom::RoundedPopup {

namespace {

// Whether the screen's compositing manager selection (_NET_WM_CM_Sn) has an
// owner, asked on Qt's own connection to the X server.
bool compositingManager() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string name(display);
        if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > name.rfind(':'))
            screen = std::atoi(name.c_str() + dot + 1);
    }
    const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(selection.size()), selection.c_str()), nullptr),
        &std::free);
    if (!atom) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Keeps a pop-up cut to its rounded shape at every size it takes.
class ShapeKeeper : public QObject {
public:
    ShapeKeeper(QWidget* popup, qreal radius) : QObject(popup), radius_(radius) { popup->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* popup = static_cast<QWidget*>(watched);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(popup->rect()), radius_, radius_);
            popup->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qreal radius_;
};

}  // namespace

bool seeThroughWindows() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return true;
    return compositingManager();
}

void prepare(QWidget* popup, qreal radius) {
    if (seeThroughWindows()) {
        popup->setAttribute(Qt::WA_TranslucentBackground);
        return;
    }
    popup->setAttribute(Qt::WA_TranslucentBackground, false);
    new ShapeKeeper(popup, radius);
}

}  // namespace tessaloom::RoundedPopup
