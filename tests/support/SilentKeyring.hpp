#pragma once
// A secret service that owns its name on a bus and never answers: a keyring
// hung or waiting on a prompt nobody sees, as a program finds it. Every call
// made to it is counted and dropped unanswered.
#include "collectors_x11/X11TestSupport.hpp"

#include <atomic>
#include <gio/gio.h>
#include <string>

namespace tessaloom::testing {

class SilentKeyring {
public:
    explicit SilentKeyring(const std::string& busAddress) : conn_(connectToBus(busAddress)) {
        if (!conn_) return;
        filter_ = g_dbus_connection_add_filter(conn_, &drop, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owned = result == 1;
    }
    ~SilentKeyring() {
        if (!conn_) return;
        g_dbus_connection_remove_filter(conn_, filter_);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

    // The service holds its name: calls for it come here.
    bool owned = false;
    int calls() const { return calls_; }

private:
    // Runs on GDBus's own thread, before anything could answer the call.
    static GDBusMessage* drop(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        ++static_cast<SilentKeyring*>(self)->calls_;
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* conn_;
    guint filter_ = 0;
    std::atomic<int> calls_ = 0;
};

}  // namespace tessaloom::testing
