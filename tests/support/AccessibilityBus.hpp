#pragma once
// An application's accessibility tree read and driven as a screen reader
// does, over the private desktop's AT-SPI bus.
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <gio/gio.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

// One element of an application's AT-SPI tree, spoken to over GDBus.
struct Node {
    std::string bus, path;
};

class AccessibilityBus {
public:
    // The accessibility bus of the test program's private desktop.
    AccessibilityBus() {
        TestDesktop::get().enableAccessibility();
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) throw std::runtime_error("no session bus");
        open(session);
        g_object_unref(session);
    }
    // The accessibility bus of the session bus at that address (a
    // compositor's session), whose launcher the test has started.
    explicit AccessibilityBus(const std::string& sessionAddress) {
        GDBusConnection* session = connectToBus(sessionAddress);
        if (!session) throw std::runtime_error("no session bus");
        open(session);
        g_dbus_connection_close_sync(session, nullptr, nullptr);
        g_object_unref(session);
    }
    ~AccessibilityBus() {
        for (const guint watch : watches_)
            if (watch) g_dbus_connection_signal_unsubscribe(conn_, watch);
        g_object_unref(conn_);
    }

    // Starts noting the elements the applications show and the windows
    // they activate, as a screen reader does: a popup is no child of its
    // application in the tree, and this is how it is found.
    void watchShown() {
        for (const char* event : {"window:activate", "object:state-changed:showing"}) {
            // Newer registries take the properties wanted and the
            // application asked (none: all); older ones the event alone.
            for (const bool older : {false, true}) {
                GVariant* params = older ? g_variant_new("(s)", event)
                                         : g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), "");
                GVariant* reply = g_dbus_connection_call_sync(
                    conn_, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                    "RegisterEvent", params, nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
                if (reply) {
                    g_variant_unref(reply);
                    break;
                }
            }
        }
        const auto note = [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                             const gchar* member, GVariant* args, gpointer self) {
            if (std::string_view(member) == "StateChanged") {
                const gchar* state = nullptr;
                gint on = 0;
                g_variant_get_child(args, 0, "&s", &state);
                g_variant_get_child(args, 1, "i", &on);
                if (std::string_view(state) != "showing" || !on) return;
            } else if (std::string_view(member) != "Activate") {
                return;
            }
            static_cast<AccessibilityBus*>(self)->shown_.push_back({sender, path});
        };
        watches_[0] = g_dbus_connection_signal_subscribe(conn_, nullptr, "org.a11y.atspi.Event.Window", "Activate",
                                                         nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, note, this, nullptr);
        watches_[1] = g_dbus_connection_signal_subscribe(conn_, nullptr, "org.a11y.atspi.Event.Object", "StateChanged",
                                                         nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, note, this, nullptr);
    }
    // The elements shown and windows activated since the watch began, in
    // order. Their signals come in on the calling thread.
    std::vector<Node> shown() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return shown_;
    }
    // The element's parent; none above the application.
    std::optional<Node> parentOf(const Node& n) {
        GVariant* reply = call(n, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Parent"), "(v)");
        if (!reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::optional<Node> out;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) {
            const gchar* bus = nullptr;
            const gchar* path = nullptr;
            g_variant_get(value, "(&s&o)", &bus, &path);
            if (std::string_view(path) != "/org/a11y/atspi/null") out = Node{bus, path};
        }
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }

    // The registered application of that name.
    std::optional<Node> application(const std::string& name) {
        for (const auto& app : children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}))
            if (this->name(app) == name) return app;
        return std::nullopt;
    }

    // The first showing element below `root` with that name and one of the
    // roles (any role when none is given).
    std::optional<Node> find(const Node& root, const std::string& name, const std::vector<std::string>& roles) {
        return findWhere(root, [&](const std::string& n) { return n == name; }, roles);
    }
    std::optional<Node> findWhere(const Node& root, const std::function<bool(const std::string&)>& named,
                                  const std::vector<std::string>& roles) {
        std::vector<Node> queue{root};
        for (std::size_t i = 0; i < queue.size() && i < 4000; ++i) {
            const Node n = queue[i];
            if (i > 0 && !showing(n)) continue;
            if (named(this->name(n)) && (roles.empty() || std::ranges::find(roles, roleName(n)) != roles.end()))
                return n;
            for (auto& c : children(n)) queue.push_back(std::move(c));
        }
        return std::nullopt;
    }

    bool press(const Node& n) { return callBool(n, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0)); }
    // Waits for a showing, enabled button of that name below `root` and
    // presses it.
    bool pressWhenEnabled(const Node& root, const std::string& name) {
        std::optional<Node> n;
        if (!eventually(20, [&] { return (n = find(root, name, {"push button"})) && enabled(*n); })) return false;
        return press(*n);
    }
    bool setText(const Node& n, const std::string& text) {
        return callBool(n, "org.a11y.atspi.EditableText", "SetTextContents", g_variant_new("(s)", text.c_str()));
    }
    bool enabled(const Node& n) { return state(n, 8); }
    bool checked(const Node& n) { return state(n, 4); }
    bool focused(const Node& n) { return state(n, 12); }
    // Whether the element is the window in front (or within it).
    bool active(const Node& n) { return state(n, 1); }
    // Where the element is on the screen: x, y, width, height.
    std::optional<std::array<int, 4>> extents(const Node& n) {
        GVariant* reply = call(n, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u), "((iiii))");
        if (!reply) return std::nullopt;
        std::array<int, 4> box{};
        g_variant_get(reply, "((iiii))", &box[0], &box[1], &box[2], &box[3]);
        g_variant_unref(reply);
        return box;
    }
    // The text the element shows (a label's, a field's), as a screen reader
    // reads it out.
    std::string textOf(const Node& n) {
        return callString(n, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1));
    }
    // Where the accessibility bus is, for a program given it by address.
    const std::string& address() const { return address_; }
    // The element's children.
    std::vector<Node> childNodes(const Node& n) { return children(n); }
    std::string nameOf(const Node& n) { return name(n); }
    // What the element's description says, read out after its name.
    std::string descriptionOf(const Node& n) { return property(n, "Description"); }
    // The names of the element's children, in order.
    std::vector<std::string> childNames(const Node& n) {
        std::vector<std::string> out;
        for (const auto& c : children(n)) out.push_back(name(c));
        return out;
    }

private:
    // Asks the session bus where the accessibility bus is, and connects to
    // it.
    void open(GDBusConnection* session) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) throw std::runtime_error("no accessibility bus");
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        address_ = address;
        conn_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_variant_unref(reply);
        if (!conn_) throw std::runtime_error("accessibility bus unreachable");
    }

    GVariant* call(const Node& n, const char* iface, const char* method, GVariant* args, const char* type) {
        return g_dbus_connection_call_sync(conn_, n.bus.c_str(), n.path.c_str(), iface, method, args,
                                           G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    }
    bool callBool(const Node& n, const char* iface, const char* method, GVariant* args) {
        GVariant* reply = call(n, iface, method, args, "(b)");
        if (!reply) return false;
        gboolean ok = FALSE;
        g_variant_get(reply, "(b)", &ok);
        g_variant_unref(reply);
        return ok == TRUE;
    }
    std::string callString(const Node& n, const char* iface, const char* method, GVariant* args) {
        GVariant* reply = call(n, iface, method, args, "(s)");
        if (!reply) return {};
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        std::string out = text;
        g_variant_unref(reply);
        return out;
    }
    std::vector<Node> children(const Node& n) {
        std::vector<Node> out;
        GVariant* reply = call(n, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
        if (!reply) return out;
        GVariantIter* it = nullptr;
        g_variant_get(reply, "(a(so))", &it);
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        while (g_variant_iter_next(it, "(&s&o)", &bus, &path)) out.push_back({bus, path});
        g_variant_iter_free(it);
        g_variant_unref(reply);
        return out;
    }
    std::string name(const Node& n) { return property(n, "Name"); }
    std::string property(const Node& n, const char* which) {
        GVariant* reply = call(n, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.a11y.atspi.Accessible", which), "(v)");
        if (!reply) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }
    std::string roleName(const Node& n) {
        return callString(n, "org.a11y.atspi.Accessible", "GetRoleName", nullptr);
    }
    bool state(const Node& n, int bit) {
        GVariant* reply = call(n, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)");
        if (!reply) return false;
        GVariantIter* it = nullptr;
        g_variant_get(reply, "(au)", &it);
        guint32 words[2] = {0, 0};
        guint32 word = 0;
        for (int i = 0; i < 2 && g_variant_iter_next(it, "u", &word); ++i) words[i] = word;
        g_variant_iter_free(it);
        g_variant_unref(reply);
        return (words[bit / 32] >> (bit % 32)) & 1u;
    }
    bool showing(const Node& n) { return state(n, 25); }

    std::string address_;
    GDBusConnection* conn_ = nullptr;
    guint watches_[2] = {0, 0};
    std::vector<Node> shown_;
};

}  // namespace tessaloom::testing
