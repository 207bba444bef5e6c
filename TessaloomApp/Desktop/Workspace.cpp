#include "TessaloomApp/Desktop/Workspace.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace tessaloom {
namespace {

GDesktopAppInfo* installed(const std::string& desktopId) {
    if (desktopId.empty() || desktopId.find('/') != std::string::npos) return nullptr;
    const std::string file = desktopId.ends_with(".desktop") ? desktopId : desktopId + ".desktop";
    return g_desktop_app_info_new(file.c_str());
}

class GioWorkspace final : public Workspace {
public:
    std::optional<std::string> applicationName(const std::string& desktopId) override {
        GDesktopAppInfo* info = installed(desktopId);
        if (!info) return std::nullopt;
        std::optional<std::string> name;
        if (const char* n = g_app_info_get_display_name(G_APP_INFO(info))) name = n;
        g_object_unref(info);
        return name;
    }

    bool openDefault(const std::string& uri) override {
        GAppLaunchContext* context = g_app_launch_context_new();
        const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), context, nullptr);
        g_object_unref(context);
        return ok;
    }

    bool openWith(const std::string& desktopId, const std::vector<std::string>& uris) override {
        GDesktopAppInfo* info = installed(desktopId);
        if (!info) return false;
        GList* list = nullptr;
        for (const auto& uri : uris) list = g_list_append(list, const_cast<char*>(uri.c_str()));
        GAppLaunchContext* context = g_app_launch_context_new();
        const bool ok = g_app_info_launch_uris(G_APP_INFO(info), list, context, nullptr);
        g_object_unref(context);
        g_list_free(list);
        g_object_unref(info);
        return ok;
    }

    bool launch(const std::string& desktopId) override {
        GDesktopAppInfo* info = installed(desktopId);
        if (!info) return false;
        GAppLaunchContext* context = g_app_launch_context_new();
        const bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, context, nullptr);
        g_object_unref(context);
        g_object_unref(info);
        return ok;
    }

    bool reveal(const std::string& path) override {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return false;
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        const char* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        const bool ok = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_free(uri);
        g_object_unref(file);
        g_object_unref(bus);
        return ok;
    }
};

}  // namespace

std::shared_ptr<Workspace> Workspace::desktop() {
    static const auto shared = std::make_shared<GioWorkspace>();
    return shared;
}

}  // namespace tessaloom
