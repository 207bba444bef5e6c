#pragma once
// GNOME Shell's extension switches in the test process's own settings, as a
// user who never touched them has them, while the object lives and after it.
// GSettings makes one default store per process, at its first use and from
// the environment of that moment: the switches one test turns would meet
// every later test, whatever folder or store that test names.
// Qt's `signals` keyword would break GIO's headers.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace tessaloom::testing {

class ShellSettings {
public:
    ShellSettings() { reset(); }
    ~ShellSettings() { reset(); }
    ShellSettings(const ShellSettings&) = delete;
    ShellSettings& operator=(const ShellSettings&) = delete;

private:
    static void reset() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
        if (!schema) return;
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        for (const char* key : {"enabled-extensions", "disabled-extensions", "disable-user-extensions"})
            if (g_settings_schema_has_key(schema, key)) g_settings_reset(settings, key);
        g_settings_sync();
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
};

}  // namespace tessaloom::testing
