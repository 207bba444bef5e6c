#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#include "TessaloomCollectors/DBus.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace tessaloom::Wayland::GnomeExtension {
namespace {

constexpr const char* kSchema = "org.gnome.shell";
constexpr const char* kEnabledKey = "enabled-extensions";
constexpr const char* kDisabledKey = "disabled-extensions";
constexpr const char* kUserOffKey = "disable-user-extensions";
constexpr int kCallTimeoutMs = 3000;
constexpr const char* kWatch = "watch.js";
constexpr const char* kFormFiles[] = {"extension.js", "metadata.json"};

constexpr const char* kShellName = "org.gnome.Shell";
constexpr const char* kShellPath = "/org/gnome/Shell";
constexpr const char* kExtensionsInterface = "org.gnome.Shell.Extensions";

// The Shell's own numbers for an extension's state (2 is "disabled" up to
// GNOME 44, "inactive" from 45 on: switched off after it ran).
constexpr double kShellEnabled = 1, kShellOff = 2, kShellError = 3, kShellOutOfDate = 4;

// The Shell's settings, or null when its schema is not installed (asking
// GSettings for a schema it lacks ends the program).
GSettings* shellSettings(GSettingsBackend* backend) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) return nullptr;
    const bool complete = g_settings_schema_has_key(schema, kEnabledKey) && g_settings_schema_has_key(schema, kDisabledKey);
    GSettings* settings = complete ? g_settings_new_full(schema, backend, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    return settings;
}

// "43.9", "GNOME Shell 45.2", "46.beta": the leading number.
std::optional<int> majorOf(std::string_view text) {
    const auto digit = text.find_first_of("0123456789");
    if (digit == std::string_view::npos) return std::nullopt;
    int major = 0;
    const auto [end, error] = std::from_chars(text.data() + digit, text.data() + text.size(), major);
    if (error != std::errc() || major <= 0) return std::nullopt;
    return major;
}

// The running Shell's version property.
std::optional<int> runningShellVersion() {
    GDBusConnection* bus = DBus::sessionBus();
    if (!bus) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Shell", "/org/gnome/Shell",
                                                  "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<int> major;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) major = majorOf(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    g_variant_unref(reply);
    return major;
}

// The installed program's own answer, without a shell.
std::optional<int> installedShellVersion() {
    gchar* program = g_find_program_in_path("gnome-shell");
    if (!program) return std::nullopt;
    gchar* argv[] = {program, const_cast<gchar*>("--version"), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    const gboolean ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                                      nullptr, &status, nullptr);
    std::optional<int> major;
    if (ran && out && g_spawn_check_wait_status(status, nullptr)) major = majorOf(out);
    g_free(out);
    g_free(program);
    return major;
}

std::vector<std::string> list(GSettings* settings, const char* key) {
    std::vector<std::string> out;
    gchar** values = g_settings_get_strv(settings, key);
    for (gchar** v = values; v && *v; ++v) out.emplace_back(*v);
    g_strfreev(values);
    return out;
}

bool setList(GSettings* settings, const char* key, const std::vector<std::string>& values) {
    std::vector<const gchar*> pointers;
    for (const auto& v : values) pointers.push_back(v.c_str());
    pointers.push_back(nullptr);
    return g_settings_set_strv(settings, key, pointers.data());
}

bool listed(GSettings* settings, const char* key) {
    const auto values = list(settings, key);
    return std::find(values.begin(), values.end(), uuid) != values.end();
}

// Adds the extension to one list and takes it out of the other, keeping
// every other extension as it was.
bool setEnabled(GSettings* settings, bool enabled) {
    auto on = list(settings, kEnabledKey);
    auto off = list(settings, kDisabledKey);
    std::erase(on, std::string(uuid));
    std::erase(off, std::string(uuid));
    if (enabled) on.emplace_back(uuid);
    const bool ok = setList(settings, kEnabledKey, on) && setList(settings, kDisabledKey, off);
    g_settings_sync();
    return ok;
}

// This program as the extension names its callers: the executable's path,
// without the mark of one replaced since it started.
std::optional<std::string> thisProgram() {
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return std::nullopt;
    constexpr std::string_view replaced = " (deleted)";
    if (self.ends_with(replaced)) self.resize(self.size() - replaced.size());
    return self;
}

// Whether the installed copy's allowed programs name this program.
bool allowsThisProgram() {
    const auto folder = installedFolder();
    const auto self = thisProgram();
    if (!folder || !self) return false;
    std::ifstream in(*folder / "allowed-programs");
    for (std::string line; std::getline(in, line);)
        if (line == *self) return true;
    return false;
}

}  // namespace

std::optional<std::filesystem::path> installedFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return std::nullopt;
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "gnome-shell" / "extensions" / std::string(uuid);
}

std::optional<std::filesystem::path> shippedFolder() {
    return BundledResources::url(uuid, std::nullopt, "GnomeShell");
}

std::optional<int> shellVersion() {
    if (auto running = runningShellVersion()) return running;
    return installedShellVersion();
}

std::optional<std::string_view> formFor(int shellMajor) {
    if (shellMajor < 43) return std::nullopt;
    return shellMajor < 45 ? "shell-43" : "shell-45";
}

bool assemble(const std::filesystem::path& shipped, int shellMajor, const std::filesystem::path& folder) {
    const auto form = formFor(shellMajor);
    if (!form) return false;
    std::error_code ec;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files = {{shipped / kWatch, folder / kWatch}};
    for (const char* name : kFormFiles) files.emplace_back(shipped / *form / name, folder / name);
    for (const auto& [from, to] : files)
        if (!std::filesystem::is_regular_file(from, ec)) return false;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    for (const auto& [from, to] : files) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    return true;
}

State state(GSettingsBackend* backend) {
    GSettings* settings = shellSettings(backend);
    if (!settings) return State::unavailable;
    const bool enabled = listed(settings, kEnabledKey) && !listed(settings, kDisabledKey);
    g_object_unref(settings);
    const auto folder = installedFolder();
    std::error_code ec;
    if (!folder || !std::filesystem::exists(*folder / "metadata.json", ec)) return State::absent;
    return enabled ? State::enabled : State::disabled;
}

Loaded loaded() {
    GDBusConnection* bus = DBus::sessionBus();
    if (!bus) return Loaded::unknown;
    GVariant* reply = g_dbus_connection_call_sync(bus, kShellName, kShellPath, kExtensionsInterface, "GetExtensionInfo",
                                                  g_variant_new("(s)", std::string(uuid).c_str()),
                                                  G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return Loaded::unknown;
    GVariant* info = g_variant_get_child_value(reply, 0);
    double shellState = 0;
    // An extension the Shell has not seen since it started has no entry.
    const bool known = g_variant_lookup(info, "state", "d", &shellState);
    g_variant_unref(info);
    g_variant_unref(reply);
    if (!known) return Loaded::notLoaded;
    if (shellState == kShellEnabled) return Loaded::running;
    if (shellState == kShellOff) return Loaded::off;
    if (shellState == kShellError || shellState == kShellOutOfDate) return Loaded::failed;
    return Loaded::notLoaded;
}

bool userExtensionsDisabled(GSettingsBackend* backend) {
    GSettings* settings = shellSettings(backend);
    if (!settings) return false;
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool off = schema && g_settings_schema_has_key(schema, kUserOffKey) && g_settings_get_boolean(settings, kUserOffKey);
    if (schema) g_settings_schema_unref(schema);
    g_object_unref(settings);
    return off;
}

Status status(GSettingsBackend* backend) {
    Status out;
    out.state = state(backend);
    if (out.state == State::unavailable) return out;
    out.userExtensionsDisabled = userExtensionsDisabled(backend);
    out.loaded = loaded();
    out.allowsThisProgram = out.state != State::absent && allowsThisProgram();
    return out;
}

void watch(std::stop_token stop, const std::function<void()>& changed, GSettingsBackend* backend) {
    // The process's default settings store is made once, and a key file
    // store reads its file again from the context current where it was made:
    // made here, it would stop doing so when the watch ends.
    if (!backend) g_object_unref(g_settings_backend_get_default());
    // The bus's signals and the settings' changes come to the context that
    // is this thread's own while they are asked for.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        std::function<void()> tell = changed;
        std::stop_callback wake(stop, [context] { g_main_context_wakeup(context); });
        GDBusConnection* bus = DBus::sessionBus();
        guint subscription = 0;
        if (bus)
            subscription = g_dbus_connection_signal_subscribe(
                bus, kShellName, kExtensionsInterface, "ExtensionStateChanged", kShellPath, std::string(uuid).c_str(),
                G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
                    (*static_cast<std::function<void()>*>(data))();
                },
                &tell, nullptr);
        GSettings* settings = shellSettings(backend);
        if (settings) {
            GSettingsSchema* schema = nullptr;
            g_object_get(settings, "settings-schema", &schema, nullptr);
            for (const char* key : {kEnabledKey, kDisabledKey, kUserOffKey}) {
                if (!g_settings_schema_has_key(schema, key)) continue;
                g_signal_connect_swapped(settings, (std::string("changed::") + key).c_str(),
                                         G_CALLBACK(+[](std::function<void()>* call) { (*call)(); }), &tell);
                // A key tells its changes only once it has been read.
                g_variant_unref(g_settings_get_value(settings, key));
            }
            g_settings_schema_unref(schema);
        }
        // The Shell tells of a removal before it deletes the folder, which
        // was still there when its word was read: the folder tells the rest.
        GFileMonitor* folder = nullptr;
        if (const auto installed = installedFolder()) {
            GFile* metadata = g_file_new_for_path((*installed / "metadata.json").c_str());
            folder = g_file_monitor_file(metadata, G_FILE_MONITOR_NONE, nullptr, nullptr);
            g_object_unref(metadata);
            if (folder)
                g_signal_connect_swapped(folder, "changed", G_CALLBACK(+[](std::function<void()>* call) { (*call)(); }),
                                         &tell);
        }
        tell();
        while (!stop.stop_requested()) g_main_context_iteration(context, TRUE);
        if (folder) {
            g_signal_handlers_disconnect_by_data(folder, &tell);
            g_file_monitor_cancel(folder);
            g_object_unref(folder);
        }
        if (settings) {
            g_signal_handlers_disconnect_by_data(settings, &tell);
            g_object_unref(settings);
        }
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (bus) g_object_unref(bus);
        // What unsubscribing left queued runs here and finds no subscriber:
        // nothing calls `tell` once this block ends.
        while (g_main_context_iteration(context, FALSE)) {
        }
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

bool install(const std::filesystem::path& shipped, GSettingsBackend* backend) {
    const auto version = shellVersion();
    return version && install(shipped, *version, backend);
}

bool install(const std::filesystem::path& shipped, int shellMajor, GSettingsBackend* backend) {
    const auto folder = installedFolder();
    if (!folder || !formFor(shellMajor)) return false;
    GSettings* settings = shellSettings(backend);
    if (!settings) return false;
    // Copied beside the old copy first and put in its place only once
    // complete, so that a failed copy leaves the old one working.
    const auto parent = folder->parent_path();
    const auto staging = parent / (std::string(uuid) + ".new");
    bool ok = false;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (!ec) {
        std::filesystem::remove_all(staging, ec);
        if (!assemble(shipped, shellMajor, staging)) ec = std::make_error_code(std::errc::io_error);
        // The extension answers this program alone.
        const auto program = thisProgram();
        if (!ec && !program) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (!ec) {
            std::ofstream(staging / "allowed-programs") << *program << "\n";
            if (!std::filesystem::is_regular_file(staging / "allowed-programs", ec)) ec = std::make_error_code(std::errc::io_error);
        }
        if (!ec) {
            std::filesystem::remove_all(*folder, ec);
            if (!ec) std::filesystem::rename(staging, *folder, ec);
            ok = !ec;
        }
        if (!ok) std::filesystem::remove_all(staging, ec);
    }
    ok = ok && setEnabled(settings, true);
    g_object_unref(settings);
    return ok;
}

bool remove(GSettingsBackend* backend) {
    bool ok = true;
    if (GSettings* settings = shellSettings(backend)) {
        ok = setEnabled(settings, false);
        g_object_unref(settings);
    }
    if (const auto folder = installedFolder()) {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
        ok = ok && !ec;
    }
    return ok;
}

}  // namespace tessaloom::Wayland::GnomeExtension
