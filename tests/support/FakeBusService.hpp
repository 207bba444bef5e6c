#pragma once
#include <gio/gio.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tessaloom::testing {

// A desktop service faked on a private bus: a connection of the test's own
// that owns `name` and shows every message to `filter`, whose data is the
// state given (kept alive for as long as the filter may run).
template <class State>
class FakeBusService {
public:
    FakeBusService(const std::string& address, const char* name, GDBusMessageFilterFunction filter,
                   std::shared_ptr<State> state) {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus_) throw std::runtime_error("session bus unreachable");
        filter_ = g_dbus_connection_add_filter(bus_, filter, new std::shared_ptr<State>(std::move(state)),
                                               [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
        GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!owned) {
            close();
            throw std::runtime_error(std::string(name) + " not taken");
        }
        g_variant_unref(owned);
    }
    ~FakeBusService() { close(); }
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    GDBusConnection* bus() const { return bus_; }

private:
    void close() {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
};

// What a filter returns for a call it answers itself: `reply` goes out, and
// the bus hears no more of either message.
inline GDBusMessage* answered(GDBusConnection* bus, GDBusMessage* message, GDBusMessage* reply) {
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    g_object_unref(message);
    return nullptr;
}

}  // namespace tessaloom::testing
