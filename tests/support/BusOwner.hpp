#pragma once
// The process that owns a name on the process's session bus, as the bus
// itself tells it.
#include <gio/gio.h>

#include <optional>
#include <sys/types.h>

namespace tessaloom::testing {

// None when nobody owns `name` or the bus did not answer.
inline std::optional<pid_t> busNameOwner(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    if (pid <= 1) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace tessaloom::testing
