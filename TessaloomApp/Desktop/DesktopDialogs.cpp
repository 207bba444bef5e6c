#include "TessaloomApp/Desktop/DesktopDialogs.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

// GIO names a member "signals", which Qt defines as a keyword: GIO first.
#include <gio/gio.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>

#include <cstdlib>

namespace tessaloom::DesktopDialogs {
namespace {

// Whether the running portal answers for its file chooser. A portal that is
// not running is not started here: the desktops that have one run it from
// login, and starting it would hold up the program's start.
bool portalFileChooser() {
    WaitCheck::mayWait("D-Bus reply");
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    bool available = false;
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.portal.Desktop"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, &error);
    gboolean running = FALSE;
    if (owner) {
        g_variant_get(owner, "(b)", &running);
        g_variant_unref(owner);
    }
    g_clear_error(&error);
    if (running) {
        GVariant* version = g_dbus_connection_call_sync(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        if (version) {
            available = true;
            g_variant_unref(version);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return available;
}

// A file dialog that takes folders as well as files: a chosen folder is
// returned instead of being opened.
class FileAndFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        const auto chosen = selectedFiles();
        if (!chosen.isEmpty() && std::ranges::all_of(chosen, [](const QString& p) { return QFileInfo::exists(p); })) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

std::future<bool> askPortal() {
    if (const char* chosen = std::getenv("QT_QPA_PLATFORMTHEME"); chosen && *chosen) {
        std::promise<bool> none;
        none.set_value(false);
        return none.get_future();
    }
    return std::async(std::launch::async, portalFileChooser);
}

void preferPortal(bool portal) {
    if (portal) ::setenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal", 1);
}

QTranslator* installKorean(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        AppLog::write("Qt 한국어 번역(qtbase_ko)을 찾지 못해 Qt 기본 대화상자가 영어로 보일 수 있음");
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

std::optional<std::string> chooseFolder(QWidget* parent, const std::string& start, const QString& accept) {
    QFileDialog dialog(parent, QString(), QString::fromStdString(start));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, accept);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<std::vector<std::string>> chooseFilesAndFolders(QWidget* parent, const QString& message) {
    FileAndFolderDialog dialog(parent, message);
    // Qt's own dialog: the desktop's would open a chosen folder.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAccessibleName(message);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& path : dialog.selectedFiles()) paths.push_back(path.toStdString());
    return paths;
}

}  // namespace tessaloom::DesktopDialogs
