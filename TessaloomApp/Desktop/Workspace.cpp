#include "TessaloomApp/Desktop/Workspace.hpp"

// GIO names a member "signals", which Qt defines as a keyword: GIO first.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include <filesystem>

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

    // The file manager may take its time to answer (it may first have to
    // start): its answer comes to a watcher, and where none answers the
    // file's folder opens instead.
    bool reveal(const std::string& path) override {
        const QString file = QString::fromStdString(path);
        auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                      "org.freedesktop.FileManager1", "ShowItems");
        message << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
        const std::string folder = std::filesystem::path(path).parent_path().string();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, watcher, folder] {
            if (watcher->isError()) openFolder(folder);
            watcher->deleteLater();
        });
        return true;
    }

private:
    void openFolder(const std::string& folder) {
        GFile* file = g_file_new_for_path(folder.c_str());
        char* uri = g_file_get_uri(file);
        openDefault(uri);
        g_free(uri);
        g_object_unref(file);
    }
};

}  // namespace

std::shared_ptr<Workspace> Workspace::desktop() {
    static const auto shared = std::make_shared<GioWorkspace>();
    return shared;
}

bool openWebPage(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace tessaloom
