#include "TessaloomCollectors/DBus.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace tessaloom::DBus {
namespace {

// The address of the session bus: the environment's, else the per-user bus
// socket. Without either there is no session bus: GIO would otherwise try to
// start one through dbus-launch.
std::string sessionAddress() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code ec;
        if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
    }
    return {};
}

std::string systemAddress() {
    if (const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); env && *env) return env;
    return "unix:path=/run/dbus/system_bus_socket";
}

struct Cached {
    std::mutex mutex;
    GDBusConnection* connection = nullptr;
    std::string address;
};

GDBusConnection* connect(Cached& cache, const std::string& address) {
    std::lock_guard lock(cache.mutex);
    if (cache.connection && (g_dbus_connection_is_closed(cache.connection) || cache.address != address)) {
        g_object_unref(cache.connection);
        cache.connection = nullptr;
    }
    if (!cache.connection && !address.empty()) {
        GError* error = nullptr;
        cache.connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) g_error_free(error);
        if (cache.connection) {
            g_dbus_connection_set_exit_on_close(cache.connection, FALSE);
            cache.address = address;
        }
    }
    return cache.connection ? static_cast<GDBusConnection*>(g_object_ref(cache.connection)) : nullptr;
}

}  // namespace

GDBusConnection* sessionBus() {
    static Cached cache;
    return connect(cache, sessionAddress());
}

GDBusConnection* privateSessionBus() {
    const std::string address = sessionAddress();
    if (address.empty()) return nullptr;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

GDBusConnection* systemBus() {
    static Cached cache;
    const std::string address = systemAddress();
    if (address.starts_with("unix:path=")) {
        std::error_code ec;
        if (!std::filesystem::exists(address.substr(10), ec)) return nullptr;
    }
    return connect(cache, address);
}

}  // namespace tessaloom::DBus
