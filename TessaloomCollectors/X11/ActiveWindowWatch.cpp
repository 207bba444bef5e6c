#include "TessaloomCollectors/X11/ActiveWindowWatch.hpp"

#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tessaloom {

ActiveWindowWatch::ActiveWindowWatch(std::optional<std::string> displayName, std::function<void()> onChange)
    : displayName_(std::move(displayName)), onChange_(std::move(onChange)) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

ActiveWindowWatch::~ActiveWindowWatch() {
    thread_.request_stop();
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ActiveWindowWatch::run(std::stop_token stop) {
    const Wayland::Session session = Wayland::detectSession();
    if (session.wayland) {
        // The compositor's own account of focus, on a connection of this
        // thread's own; X is not watched, since XWayland's active window may
        // lie behind a native one.
        X11Display::Problem problem{};
        if (auto desktop = Wayland::connect(session, problem); desktop && wakeFd_ >= 0)
            desktop->watch(stop, wakeFd_, onChange_);
        alive_ = false;
        return;
    }
    const char* name = displayName_ ? displayName_->c_str() : std::getenv("DISPLAY");
    int screenNumber = 0;
    xcb_connection_t* conn = (name && *name) ? xcb_connect(name, &screenNumber) : nullptr;
    if (!conn || xcb_connection_has_error(conn) || wakeFd_ < 0) {
        if (conn) xcb_disconnect(conn);
        alive_ = false;
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const auto intern = [&](std::string_view name) {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, name.size(), name.data()), nullptr);
        const xcb_atom_t value = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        return value;
    };
    const xcb_atom_t active = intern("_NET_ACTIVE_WINDOW");
    const xcb_atom_t netName = intern("_NET_WM_NAME");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);

    // The title of the window in front is watched too: a new title is a
    // new context as much as a new window is. Only that window's property
    // changes are asked for, so other windows' titles cost nothing.
    xcb_window_t watched = XCB_WINDOW_NONE;
    const auto follow = [&] {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, root, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t now = XCB_WINDOW_NONE;
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            now = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        if (now == watched) return;
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        if (watched != XCB_WINDOW_NONE) xcb_change_window_attributes(conn, watched, XCB_CW_EVENT_MASK, &none);
        watched = now;
        if (watched != XCB_WINDOW_NONE) xcb_change_window_attributes(conn, watched, XCB_CW_EVENT_MASK, &mask);
    };
    follow();
    xcb_flush(conn);

    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop.stop_requested()) {
        bool changed = false, switched = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (property->window == root && property->atom == active) {
                    switched = true;
                } else if (property->window == watched &&
                           (property->atom == netName || property->atom == XCB_ATOM_WM_NAME)) {
                    changed = true;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(conn)) break;
        if (switched) {
            follow();
            xcb_flush(conn);
        }
        if ((changed || switched) && onChange_) onChange_();
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
    }
    alive_ = false;
    xcb_disconnect(conn);
}

}  // namespace tessaloom
