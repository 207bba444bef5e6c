#include "TessaloomApp/Desktop/TaskbarEntry.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace tessaloom::TaskbarEntry {

namespace {

struct Atoms {
    xcb_atom_t state = XCB_ATOM_NONE, skipTaskbar = XCB_ATOM_NONE, skipPager = XCB_ATOM_NONE;
    bool complete() const { return state && skipTaskbar && skipPager; }
};

// The three atoms, asked for together once per connection.
const Atoms& atoms(xcb_connection_t* c) {
    static xcb_connection_t* askedOn = nullptr;
    static Atoms known;
    if (askedOn == c && known.complete()) return known;
    const char* const names[] = {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    xcb_intern_atom_cookie_t cookies[3];
    for (int i = 0; i < 3; ++i) cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    xcb_atom_t* into[] = {&known.state, &known.skipTaskbar, &known.skipPager};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookies[i], nullptr),
                                                                              &std::free);
        *into[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    askedOn = c;
    return known;
}

}  // namespace

void setShown(QWidget* window, bool shown) {
    if (!window || !window->isWindow() || QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    const Atoms& a = atoms(c);
    if (!a.complete()) return;
    const auto id = static_cast<xcb_window_t>(window->winId());

    if (window->isVisible()) {
        // A mapped window's states are the window manager's to change.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = a.state;
        message.data.data32[0] = shown ? 0 : 1;  // remove, add
        message.data.data32[1] = a.skipTaskbar;
        message.data.data32[2] = a.skipPager;
        message.data.data32[3] = 1;  // from an application
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c);
        return;
    }
    // Before mapping the property is the window's own, and Qt adds its own
    // states to what it finds there as it maps the window.
    const xcb_atom_t skipped[] = {a.skipTaskbar, a.skipPager};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, a.state, XCB_ATOM_ATOM, 32, shown ? 0 : 2, skipped);
    xcb_flush(c);
}

}  // namespace tessaloom::TaskbarEntry
