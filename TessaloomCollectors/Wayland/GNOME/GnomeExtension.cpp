#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#include "TessaloomCore/Storage/BundledResources.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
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

bool install(const std::filesystem::path& shipped, GSettingsBackend* backend) {
    const auto folder = installedFolder();
    std::error_code ec;
    if (!folder || !std::filesystem::is_regular_file(shipped / "metadata.json", ec) ||
        !std::filesystem::is_regular_file(shipped / "extension.js", ec))
        return false;
    GSettings* settings = shellSettings(backend);
    if (!settings) return false;
    // Copied beside the old copy first and put in its place only once
    // complete, so that a failed copy leaves the old one working.
    const auto parent = folder->parent_path();
    const auto staging = parent / (std::string(uuid) + ".new");
    bool ok = false;
    std::filesystem::create_directories(parent, ec);
    if (!ec) {
        std::filesystem::remove_all(staging, ec);
        std::filesystem::copy(shipped, staging, std::filesystem::copy_options::recursive, ec);
        // The extension answers this program alone.
        const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            std::ofstream(staging / "allowed-programs") << program.string() << "\n";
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
