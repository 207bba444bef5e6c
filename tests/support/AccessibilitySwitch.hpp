#pragma once
// The desktop's accessibility switch, as its settings turn it, for the
// length of a test: the accessibility bus still runs, so that the test (and
// a screen reader) reads the program.
#include "TessaloomCollectors/AX/Atspi.hpp"
#include "collectors_x11/X11TestSupport.hpp"

#include <gio/gio.h>

namespace tessaloom::testing {

class AccessibilitySwitch {
public:
    explicit AccessibilitySwitch(bool on) : was_(Atspi::isTrusted()) { set(on); }
    ~AccessibilitySwitch() { set(was_); }
    AccessibilitySwitch(const AccessibilitySwitch&) = delete;
    AccessibilitySwitch& operator=(const AccessibilitySwitch&) = delete;

    static void set(bool on) {
        GDBusConnection* bus = connectToBus(TestDesktop::get().bus().address());
        if (!bus) return;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
    }

private:
    bool was_;
};

}  // namespace tessaloom::testing
