#pragma once
// A test's own session bus for the whole process while it lives.
//
// The process keeps one session-bus connection, and one Secret Service proxy
// on it, for good. Left on a test's bus, they would answer the next test with
// "the connection is closed", and GLib ends a process whose session bus
// vanishes. So on the way out they are closed and let go here, and the next
// test connects to its own bus.
#include "support/TestSupport.hpp"

#include <string>

// GLib's headers use "signals" as a name, which Qt keeps as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace tessaloom::testing {

class SessionBus {
public:
    explicit SessionBus(const std::string& address) : env_("DBUS_SESSION_BUS_ADDRESS", address.c_str()) {}
    ~SessionBus() {
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        secret_service_disconnect();
        if (connection) {
            g_dbus_connection_set_exit_on_close(connection, false);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        // The closed connection is finalised once its last signal has run.
        while (g_main_context_iteration(nullptr, false)) {
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

private:
    ScopedEnv env_;
};

}  // namespace tessaloom::testing
