#pragma once
// The process that owns a name on the process's session bus, as the bus
// itself tells it.
#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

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

// Whether one of `pids` still has a connection to the bus: a process killed
// is gone from the bus only once the bus has seen its end.
inline bool onTheBus(const std::vector<pid_t>& pids) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    std::vector<std::string> unique;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
        if (name[0] == ':') unique.emplace_back(name);
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return std::ranges::any_of(unique, [&](const std::string& connection) {
        const auto pid = busNameOwner(connection.c_str());
        return pid && std::ranges::find(pids, *pid) != pids.end();
    });
}

}  // namespace tessaloom::testing
