#pragma once
// Evolution Data Server on the test program's own session bus: the source
// registry and the calendar factory run as the test's children with their
// files in a folder of their own, so that the program under test and the
// test itself (through libecal, on the same bus) see one calendar store.
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gio/gio.h>
#include <memory>
#include <string>

namespace tessaloom::testing {

class CalendarServer {
public:
    CalendarServer() {
        auto& desktop = TestDesktop::get();
        const std::string home = dir_.path().string();
        const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()},
                                                     {"HOME", home},
                                                     {"XDG_CONFIG_HOME", home + "/.config"},
                                                     {"XDG_DATA_HOME", home + "/.local/share"},
                                                     {"XDG_CACHE_HOME", home + "/.cache"},
                                                     {"XDG_DATA_DIRS", systemDataDirs},
                                                     {"GSETTINGS_BACKEND", "memory"}};
        // The bus could activate the machine's own copies, which would keep
        // their files in the real home: each name is taken before anything
        // asks for it, the factory only once the registry it reads answers.
        registry_ = std::make_unique<Child>(std::vector<std::string>{"/usr/libexec/evolution-source-registry"}, env);
        ready = eventually(20, [&] { return owned("org.gnome.evolution.dataserver.Sources5"); });
        if (!ready) return;
        factory_ = std::make_unique<Child>(std::vector<std::string>{"/usr/libexec/evolution-calendar-factory"}, env);
        ready = eventually(20, [&] { return owned("org.gnome.evolution.dataserver.Calendar8"); });
    }

    bool ready = false;

private:
    static bool owned(const char* name) {
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            TestDesktop::get().bus().address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus) return false;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        g_object_unref(bus);
        return has == TRUE;
    }

    TempDir dir_;
    // Declared after the folder: the processes end before their files go.
    std::unique_ptr<Child> registry_;
    std::unique_ptr<Child> factory_;
};

}  // namespace tessaloom::testing
