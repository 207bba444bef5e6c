#pragma once
// The private X server as the window manager and the user's eyes see it:
// the program's top-level windows, their places and states, and what the
// program asks of the window manager.
#include "collectors_x11/X11TestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

namespace tessaloom::testing {

// A rectangle in root coordinates.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The mapped top-level window titled `title` on the screen of `root`, or 0.
inline xcb_window_t mappedTopLevel(xcb_connection_t* conn, xcb_window_t root, const std::string& title) {
    auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attributes = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, children[i]), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!mapped) continue;
        auto* name = xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (name) {
            if (std::string(static_cast<const char*>(xcb_get_property_value(name)),
                            xcb_get_property_value_length(name)) == title)
                found = children[i];
            free(name);
        }
    }
    free(tree);
    return found;
}

// Reads the X server's top-level windows as a window manager would.
class Screen {
public:
    explicit Screen(const std::string& display = TestDesktop::get().display())
        : conn_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~Screen() { xcb_disconnect(conn_); }

    xcb_window_t root() const { return root_; }

    bool mappedWindowTitled(const std::string& title) { return mappedWindow(title) != 0; }

    // Presses and releases the first button at a point of the root window,
    // as a user's click.
    void click(int x, int y) {
        xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // Presses the first button at a point of the root window, moves to
    // another in `steps` moves at a hand's pace and releases it there, as a
    // user's drag. With `followed`, the hand goes on moving a few pixels to
    // and fro at the end, as a user does until the view follows, before it
    // lets go: a loaded machine hands a program the moves of a quick drag
    // together, and a view may take the first of them to start the drag.
    void drag(int x, int y, int toX, int toY, const std::function<bool()>& followed = {}, int steps = 12) {
        const auto move = [&](int atX, int atY) {
            xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(atX),
                                static_cast<std::int16_t>(atY), 0);
            sync();
        };
        move(x, y);
        xcb_test_fake_input(conn_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
        for (int i = 1; i <= steps; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            move(x + (toX - x) * i / steps, y + (toY - y) * i / steps);
        }
        if (followed)
            for (int i = 0; i < 200 && !followed(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                move(toX - 4 * (i % 2), toY);
            }
        xcb_test_fake_input(conn_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // Types `text` (UTF-8; a line feed is the Return key) into the window
    // that has the keyboard, a key at a time as a user's keyboard sends it:
    // each character on the key the keyboard has for it, with Shift where it
    // takes it, and a character it has no key for (Korean) on a key that
    // carries nothing, given that character for the while.
    void type(const std::string& text) {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(conn_, xcb_get_keyboard_mapping(conn_, first, count), nullptr);
        if (!map) return;
        const int width = map->keysyms_per_keycode;
        std::vector<xcb_keysym_t> keysyms(xcb_get_keyboard_mapping_keysyms(map),
                                          xcb_get_keyboard_mapping_keysyms(map) + count * width);
        free(map);
        const auto symbolAt = [&](int key, int level) { return keysyms[(key - first) * width + level]; };
        const auto keyWith = [&](xcb_keysym_t symbol) -> std::optional<std::pair<int, bool>> {
            for (int key = first; key < first + count; ++key)
                for (int level = 0; level < std::min(width, 2); ++level)
                    if (symbolAt(key, level) == symbol) return std::pair{key, level == 1};
            return std::nullopt;
        };
        // Keys that carry nothing, or only a character an earlier call gave them.
        std::vector<int> spareKeys;
        for (int key = first; key < first + count; ++key) {
            bool spare = true;
            for (int level = 0; level < width; ++level)
                spare = spare && (symbolAt(key, level) == 0 || symbolAt(key, level) >= 0x01000100);
            if (spare) spareKeys.push_back(key);
        }
        std::vector<std::pair<int, bool>> strokes;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t point = length == 1 ? c : c & (0x3F >> (length - 1));
            for (int k = 1; k < length && i + k < text.size(); ++k) point = point << 6 | (text[i + k] & 0x3F);
            i += length;
            const xcb_keysym_t symbol = point == '\n' ? 0xFF0D : point < 0x80 ? point : 0x01000000 | point;
            auto key = keyWith(symbol);
            if (key) std::erase(spareKeys, key->first);
            if (!key) {
                if (spareKeys.empty()) throw std::runtime_error("no key left to type with");
                const int spare = spareKeys.back();
                spareKeys.pop_back();
                std::fill_n(keysyms.begin() + (spare - first) * width, width, symbol);
                xcb_change_keyboard_mapping(conn_, 1, static_cast<xcb_keycode_t>(spare), static_cast<std::uint8_t>(width),
                                            keysyms.data() + (spare - first) * width);
                key = std::pair{spare, false};
            }
            strokes.push_back(*key);
        }
        const auto shift = keyWith(0xFFE1);  // Shift_L
        const auto press = [&](std::uint8_t type, int key) {
            xcb_test_fake_input(conn_, type, static_cast<std::uint8_t>(key), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        };
        for (const auto& [key, shifted] : strokes) {
            if (shifted && shift) press(XCB_KEY_PRESS, shift->first);
            press(XCB_KEY_PRESS, key);
            press(XCB_KEY_RELEASE, key);
            if (shifted && shift) press(XCB_KEY_RELEASE, shift->first);
            sync();
        }
    }

    // The top-right corner of a mapped window, in root coordinates.
    std::optional<std::pair<int, int>> topRightOf(const std::string& title) {
        const xcb_window_t window = mappedWindow(title);
        const auto at = window ? geometryOf(window) : std::nullopt;
        if (!at) return std::nullopt;
        return std::pair<int, int>{at->x + at->width, at->y};
    }

    // How many pixels of a mapped window are within a few steps of a colour,
    // read back from the X server as the user sees them.
    int pixelsNear(const std::string& title, int red, int green, int blue) {
        const std::string data = pixelsOf(title);
        int count = 0;
        // Depth 24 in 32-bit pixels, blue first.
        for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
            const auto at = [&](std::size_t k) { return static_cast<int>(static_cast<std::uint8_t>(data[i + k])); };
            if (std::abs(at(0) - blue) <= 6 && std::abs(at(1) - green) <= 6 && std::abs(at(2) - red) <= 6) ++count;
        }
        return count;
    }

    // The pixels of a mapped window as the user sees them, read back from
    // the X server; empty when no such window is mapped.
    std::string pixelsOf(const std::string& title) {
        const xcb_window_t window = mappedWindow(title);
        if (!window) return {};
        auto* geometry = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
        if (!geometry) return {};
        const Rect whole{0, 0, geometry->width, geometry->height};
        free(geometry);
        return pixels(window, whole);
    }
    // The pixels of a part of the screen, in root coordinates.
    std::string pixelsIn(const Rect& part) { return pixels(root_, part); }

    xcb_window_t mappedWindow(const std::string& title) { return mappedTopLevel(conn_, root_, title); }

    // Under a window manager, which puts each window into a frame of its
    // own: the managed window titled `title`, or 0.
    xcb_window_t managedWindow(const std::string& title) {
        auto* list = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (!list) return 0;
        xcb_window_t found = 0;
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        for (int i = 0; i < xcb_get_property_value_length(list) / 4 && !found; ++i) {
            auto* name = xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    xcb_get_property_value_length(name)) == title)
                found = windows[i];
            free(name);
        }
        free(list);
        return found;
    }
    // Whether a window manager has taken the screen.
    bool managed() {
        auto* check = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool there = check && xcb_get_property_value_length(check) == 4;
        free(check);
        return there;
    }

    // A mapped window's place and size in root coordinates.
    std::optional<Rect> geometryOf(xcb_window_t window) {
        auto* geometry = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
        auto* origin = xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr);
        std::optional<Rect> out;
        if (geometry && origin) out = Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        free(geometry);
        free(origin);
        return out;
    }
    // Moves and sizes a top-level window, as a user dragging it would have
    // the window manager do.
    void configure(xcb_window_t window, const Rect& to) {
        const std::uint32_t values[] = {std::uint32_t(to.x), std::uint32_t(to.y), std::uint32_t(to.width),
                                        std::uint32_t(to.height)};
        xcb_configure_window(conn_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        sync();
    }
    // The window's _NET_WM_STATE, as the atoms' names.
    std::set<std::string> states(xcb_window_t window) {
        std::set<std::string> out;
        auto* reply = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
        if (!reply) return out;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) out.insert(atomName(atoms[i]));
        free(reply);
        return out;
    }
    // Sets the window's _NET_WM_STATE, as a window manager does when the
    // user maximizes the window.
    void setStates(xcb_window_t window, const std::vector<std::string>& names) {
        std::vector<xcb_atom_t> atoms;
        for (const auto& n : names) atoms.push_back(atom(n.c_str()));
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            std::uint32_t(atoms.size()), atoms.data());
        sync();
    }
    // Asks the window manager to minimize `window`, as the minimize button
    // of its frame does.
    void minimize(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_CHANGE_STATE");
        event.data.data32[0] = 3;  // IconicState
        xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        sync();
    }
    // Hears the requests that clients send the window manager through the
    // root window from now on.
    void listenToRoot() {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    // The _NET_WM_STATE requests heard so far for `window`: per request,
    // "+" (add) or "-" (remove) and the states' names.
    std::vector<std::string> stateRequests(xcb_window_t window) {
        drain();
        std::vector<std::string> out;
        for (const auto& [to, request] : requests_)
            if (to == window) out.push_back(request);
        return out;
    }
    // Hears from now on whether `window` is unmapped or destroyed, as a
    // native window made anew is.
    void watchUnmapping(xcb_window_t window) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, window, XCB_CW_EVENT_MASK, &mask);
        sync();
    }
    // Whether a watched window was unmapped or destroyed since.
    bool unmapped(xcb_window_t window) {
        drain();
        return unmapped_.contains(window);
    }
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    // Takes the tray selection, as a panel's notification area does, so that
    // the program finds a tray to dock in.
    void ownTraySelection() {
        window_ = testing::ownTraySelection(conn_, root_);
        dockOpcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    }
    // True once a client asked the tray to dock its icon.
    bool dockRequested() {
        drain();
        return docked_;
    }

private:
    std::string pixels(xcb_drawable_t drawable, const Rect& part) {
        auto* image = xcb_get_image_reply(
            conn_,
            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(part.x),
                          static_cast<std::int16_t>(part.y), static_cast<std::uint16_t>(part.width),
                          static_cast<std::uint16_t>(part.height), ~0u),
            nullptr);
        if (!image) return {};
        std::string out(reinterpret_cast<const char*>(xcb_get_image_data(image)), xcb_get_image_data_length(image));
        free(image);
        return out;
    }
    xcb_atom_t atom(const char* name) { return intern(conn_, name); }
    std::string atomName(xcb_atom_t a) {
        auto* name = xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, a), nullptr);
        std::string out = name ? std::string(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)) : "";
        free(name);
        return out;
    }
    // Takes in the client messages that reached the root window and the
    // unmapping of watched windows.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_UNMAP_NOTIFY) unmapped_.insert(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
            if (type == XCB_DESTROY_NOTIFY)
                unmapped_.insert(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            if (type == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (dockOpcode_ && message->type == dockOpcode_ && message->data.data32[1] == 0) docked_ = true;
                if (message->type == atom("_NET_WM_STATE")) {
                    std::string request = message->data.data32[0] == 1 ? "+" : "-";
                    for (int i = 1; i <= 2; ++i)
                        if (message->data.data32[i]) request += " " + atomName(message->data.data32[i]);
                    requests_.emplace_back(message->window, request);
                }
            }
            free(event);
        }
    }
    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t dockOpcode_ = 0;
    bool docked_ = false;
    std::vector<std::pair<xcb_window_t, std::string>> requests_;
    std::set<xcb_window_t> unmapped_;
};

// Openbox on the test's X server, as the desktop the program meets: it
// frames, places and focuses the program's windows. Running once the root
// window names it as the window manager.
inline std::unique_ptr<Child> startWindowManager(Screen& screen) {
    auto wm = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                      std::map<std::string, std::string>{{"DISPLAY", TestDesktop::get().display()}});
    EXPECT_TRUE(eventually(20, [&] { return screen.managed(); })) << "openbox did not start";
    return wm;
}

}  // namespace tessaloom::testing
