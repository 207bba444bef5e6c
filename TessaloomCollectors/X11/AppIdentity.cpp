#include "TessaloomCollectors/X11/AppIdentity.hpp"

#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCollectors/ProcessFile.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <sstream>

namespace tessaloom {
namespace {

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string stripDesktopSuffix(std::string id) {
    if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id;
}

// The value of one variable in a process's environment block. Only the few
// names asked for here are ever looked at.
std::optional<std::string> environValue(const std::string& environ, std::string_view name) {
    std::size_t start = 0;
    while (start < environ.size()) {
        std::size_t end = environ.find('\0', start);
        if (end == std::string::npos) end = environ.size();
        std::string_view entry(environ.data() + start, end - start);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

namespace {
// A themed icon's first name, or a file icon's path.
std::string iconName(GAppInfo* info) {
    GIcon* icon = g_app_info_get_icon(info);
    if (!icon) return {};
    if (G_IS_THEMED_ICON(icon)) {
        const char* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names && names[0] ? names[0] : "";
    }
    if (G_IS_FILE_ICON(icon)) {
        char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        std::string out = path ? path : "";
        g_free(path);
        return out;
    }
    return {};
}
}  // namespace

std::optional<AppIdentityResolver::Entry> AppIdentityResolver::entry(const std::string& desktopId) {
    if (desktopId.empty() || desktopId.find('/') != std::string::npos) return std::nullopt;
    const std::string file = desktopId + ".desktop";
    GDesktopAppInfo* info = g_desktop_app_info_new(file.c_str());
    if (!info) return std::nullopt;
    Entry e;
    e.id = desktopId;
    if (const char* name = g_app_info_get_name(G_APP_INFO(info))) e.name = name;
    if (const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info)))
        for (; *types; ++types) e.mimeTypes.emplace_back(*types);
    e.icon = iconName(G_APP_INFO(info));
    g_object_unref(info);
    return e;
}

std::vector<AppIdentityResolver::Entry> AppIdentityResolver::installed() {
    std::vector<Entry> out;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        GAppInfo* info = G_APP_INFO(item->data);
        const char* id = g_app_info_get_id(info);
        if (!id || !g_app_info_should_show(info)) continue;
        Entry e;
        e.id = stripDesktopSuffix(id);
        if (const char* name = g_app_info_get_name(info)) e.name = name;
        e.icon = iconName(info);
        out.push_back(std::move(e));
    }
    g_list_free_full(all, g_object_unref);
    return out;
}

std::optional<std::string> AppIdentityResolver::processDesktopId(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string environ = ProcessFile::read(proc + "/environ");
    if (auto flatpak = environValue(environ, "FLATPAK_ID"); flatpak && !flatpak->empty()) return flatpak;
    // A desktop file recorded by the launcher counts only for the process it
    // started: children inherit the variable.
    if (auto launched = environValue(environ, "GIO_LAUNCHED_DESKTOP_FILE")) {
        auto launchedPid = environValue(environ, "GIO_LAUNCHED_DESKTOP_FILE_PID");
        if (launchedPid && *launchedPid == std::to_string(pid))
            return stripDesktopSuffix(std::filesystem::path(*launched).filename().string());
    }
    std::istringstream cgroup(ProcessFile::read(proc + "/cgroup", 16 * 1024));
    for (std::string line; std::getline(cgroup, line);) {
        const auto slash = line.rfind('/');
        const std::string unit = slash == std::string::npos ? line : line.substr(slash + 1);
        // "app-flatpak-org.gnome.Maps-12345.scope"
        if (unit.starts_with("app-flatpak-") && unit.ends_with(".scope")) {
            std::string rest = unit.substr(12, unit.size() - 12 - 6);
            if (const auto dash = rest.rfind('-'); dash != std::string::npos) return rest.substr(0, dash);
        }
        // "snap.firefox.firefox-1234.scope": Snap names its desktop files
        // "<snap>_<app>.desktop".
        if (unit.starts_with("snap.") && unit.ends_with(".scope")) {
            std::string rest = unit.substr(5, unit.size() - 5 - 6);
            if (const auto dash = rest.rfind('-'); dash != std::string::npos) rest.resize(dash);
            if (const auto dot = rest.find('.'); dot != std::string::npos)
                return rest.substr(0, dot) + "_" + rest.substr(dot + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string> AppIdentityResolver::idForWMClass(const std::string& wmClass) {
    // The index of StartupWMClass values is built from every desktop entry
    // and refreshed at most every five minutes, when a class is not found.
    const std::string key = Text::lowercased(wmClass);
    auto found = wmClassIndex_.find(key);
    if (found != wmClassIndex_.end()) return found->second;
    if (wmClassIndexAt_ >= 0 && monotonicNow() - wmClassIndexAt_ < 300) return std::nullopt;
    wmClassIndexAt_ = monotonicNow();
    wmClassIndex_.clear();
    GList* all = g_app_info_get_all();
    for (GList* it = all; it; it = it->next) {
        auto* info = G_DESKTOP_APP_INFO(it->data);
        const char* cls = g_desktop_app_info_get_startup_wm_class(info);
        const char* id = g_app_info_get_id(G_APP_INFO(info));
        if (cls && id) wmClassIndex_.emplace(Text::lowercased(cls), stripDesktopSuffix(id));
    }
    g_list_free_full(all, g_object_unref);
    found = wmClassIndex_.find(key);
    if (found != wmClassIndex_.end()) return found->second;
    return std::nullopt;
}

AppIdentity AppIdentityResolver::resolve(const X11Display::Window& window) {
    std::lock_guard lock(mutex_);
    const auto key = std::make_tuple(window.pid, window.wmInstance.value_or(""), window.wmClass.value_or(""),
                                     window.gtkApplicationId.value_or(""));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;

    // Ids the application or its launcher declared are certain: the first of
    // them names the application even when no desktop entry is installed for
    // it. Window classes and program names are guesses, taken only with an
    // entry to back them.
    std::optional<Entry> found;
    const auto processId = processDesktopId(window.pid);
    std::optional<std::string> declared;
    for (const auto& id : {window.gtkApplicationId, processId}) {
        if (found || !id || id->empty()) continue;
        found = entry(*id);
        if (!declared) declared = id;
    }
    auto tryId = [&](const std::optional<std::string>& id) {
        if (found || declared || !id || id->empty()) return;
        found = entry(*id);
    };
    if (window.wmClass) tryId(idForWMClass(*window.wmClass));
    if (window.wmInstance) tryId(idForWMClass(*window.wmInstance));
    for (const auto& cls : {window.wmClass, window.wmInstance}) {
        if (!cls) continue;
        tryId(cls);
        tryId(Text::lowercased(*cls));
    }
    std::string comm;
    if (window.pid > 0) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(window.pid) + "/exe", ec);
        if (!ec) tryId(exe.filename().string());
        comm = ProcessFile::read("/proc/" + std::to_string(window.pid) + "/comm", 64);
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    }
    std::optional<std::string> fallbackId = declared;
    if (!fallbackId && window.wmClass) fallbackId = Text::lowercased(*window.wmClass);

    AppIdentity identity;
    if (found) {
        identity.bundle = found->id;
        identity.name = found->name.empty() ? found->id : found->name;
        identity.registersWebLinks = BrowserURL::registersWebLinks(found->mimeTypes);
    } else {
        std::string name = window.wmClass.value_or(comm);
        identity.bundle = fallbackId && !fallbackId->empty() ? *fallbackId : "unknown." + (name.empty() ? std::string("app") : name);
        identity.name = name.empty() ? identity.bundle : name;
    }
    if (cache_.size() > 512) cache_.clear();
    cache_.emplace(key, identity);
    return identity;
}

}  // namespace tessaloom
