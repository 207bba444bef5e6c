#pragma once
// Evolution Data Server on the test program's own session bus: the source
// registry and the calendar factory run as the test's children with their
// files in a folder of their own, so that the program under test and the
// test itself (through libecal, on the same bus) see one calendar store.
#include "collectors_x11/X11TestSupport.hpp"
#include "support/CalendarServices.hpp"
#include "support/TestSupport.hpp"

#include <gio/gio.h>
#include <memory>
#include <string>

namespace tessaloom::testing {

class CalendarServer {
public:
    CalendarServer() { start(); }

    // The service goes away with every calendar it had open, as a crash or
    // the desktop's own stop takes it; `start` brings it back over the same
    // files, as the desktop starts it again.
    void stop() {
        std::vector<pid_t> backends;
        if (factory_) {
            for (const pid_t pid : serviceProcesses(kCalendarFactory))
                if (pid != factory_->pid()) backends.push_back(pid);
        }
        factory_.reset();
        registry_.reset();
        for (const pid_t pid : backends) ::kill(pid, SIGKILL);
        ready = false;
    }
    void start() {
        auto& desktop = TestDesktop::get();
        const std::string home = dir_.path().string();
        const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()},
                                                     {"HOME", home},
                                                     {"XDG_CONFIG_HOME", home + "/.config"},
                                                     {"XDG_DATA_HOME", home + "/.local/share"},
                                                     {"XDG_CACHE_HOME", home + "/.cache"},
                                                     {"XDG_DATA_DIRS", systemDataDirs},
                                                     {"GSETTINGS_BACKEND", "memory"}};
        // The test's bus starts no copy of the service (see SessionBus):
        // these are the only ones, the factory started once the registry it
        // reads answers.
        registry_ = take(kSourceRegistry, {"/usr/libexec/evolution-source-registry"}, env);
        ready = registry_ != nullptr;
        if (!ready) return;
        // Kept running when no calendar is open: nothing would start it
        // again in the middle of a test.
        factory_ = take(kCalendarFactory, {"/usr/libexec/evolution-calendar-factory", "--keep-running"}, env);
        ready = factory_ != nullptr;
    }
    ~CalendarServer() { stop(); }

    bool ready = false;

private:
    static std::unique_ptr<Child> take(const char* name, const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& env) {
        auto child = std::make_unique<Child>(argv, env);
        if (eventually(60, [&] { return ours(name, *child); })) return child;
        return nullptr;
    }
    // The name is held by the process started here.
    static bool ours(const char* name, const Child& child) {
        if (!owned(name)) return false;
        const auto holders = serviceProcesses(name);
        return !holders.empty() && holders.front() == child.pid();
    }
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
