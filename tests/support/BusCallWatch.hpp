#pragma once
// A monitor of the process's session bus that tells whether any process has
// called a method of a given name. The bus shows it the call as it routes
// it: a call to a service that does not answer (stopped) is seen while its
// caller still waits.
#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessaloom::testing {

class BusCallWatch {
public:
    explicit BusCallWatch(const std::string& member) : state_(std::make_shared<State>(member)) {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address)
            bus_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        if (!bus_) throw std::runtime_error("session bus unreachable");
        filter_ = g_dbus_connection_add_filter(bus_, &BusCallWatch::filter, new std::shared_ptr<State>(state_),
                                               [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
        const std::string rule = "type='method_call',member='" + member + "'";
        const gchar* rules[] = {rule.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                      g_variant_new("(^asu)", rules, 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (!reply) throw std::runtime_error("the bus takes no monitor");
        g_variant_unref(reply);
    }
    ~BusCallWatch() {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    BusCallWatch(const BusCallWatch&) = delete;
    BusCallWatch& operator=(const BusCallWatch&) = delete;

    bool seen() const { return state_->seen; }

private:
    struct State {
        explicit State(std::string member) : member(std::move(member)) {}
        const std::string member;
        std::atomic<bool> seen{false};
    };
    // The bus's own answers pass; whatever is shown to the monitor is taken
    // here and dropped, since a monitor never answers.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        const auto type = g_dbus_message_get_message_type(message);
        if (!incoming || type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) return message;
        auto& state = **static_cast<std::shared_ptr<State>*>(data);
        const char* member = g_dbus_message_get_member(message);
        if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && member && state.member == member) state.seen = true;
        g_object_unref(message);
        return nullptr;
    }

    std::shared_ptr<State> state_;
    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
};

}  // namespace tessaloom::testing
