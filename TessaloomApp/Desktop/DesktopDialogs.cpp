#include "TessaloomApp/Desktop/DesktopDialogs.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"

// GIO names a member "signals", which Qt defines as a keyword: GIO first.
#include <gio/gio.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdlib>

namespace tessaloom::DesktopDialogs {
namespace {

// Whether the running portal answers for its file chooser. A portal that is
// not running is not started here: the desktops that have one run it from
// login, and starting it would hold up the program's start.
bool portalFileChooser() {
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

// Opens the dialog over its window without a loop of its own; it goes when
// it closes, and `chosen` hears what the user accepted.
void openOver(QFileDialog* dialog, std::function<void(const QStringList&)> chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen = std::move(chosen)](const QStringList& files) {
                         if (!files.isEmpty() && !files.front().isEmpty()) chosen(files);
                     });
    dialog->open();
}

}  // namespace

void preferPortal() {
    if (const char* chosen = std::getenv("QT_QPA_PLATFORMTHEME"); chosen && *chosen) return;
    if (portalFileChooser()) ::setenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal", 1);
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

// Over the asking window and opened, not run in a loop of its own: a
// parentless save dialog running its own loop came up as a window apart,
// black until the user resized it.
void askSavePath(QWidget* asking, const QString& proposedName, std::function<void(const QString& path)> chosen) {
    auto* dialog = new QFileDialog(asking ? asking->window() : nullptr, QStringLiteral("다른 이름으로 저장"));
    dialog->setAccessibleName(QStringLiteral("다른 이름으로 저장"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposedName);
    openOver(dialog, [chosen = std::move(chosen)](const QStringList& files) { chosen(files.front()); });
}

void askOpenFiles(QWidget* asking, const QString& message, const QString& accept,
                  std::function<void(const QStringList& files)> chosen) {
    auto* dialog = new QFileDialog(asking ? asking->window() : nullptr, message);
    dialog->setAccessibleName(message);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setLabelText(QFileDialog::Accept, accept);
    openOver(dialog, std::move(chosen));
}

void askFolders(QWidget* asking, const QString& message,
                std::function<void(const std::vector<std::string>& folders)> chosen) {
    auto* dialog = new QFileDialog(asking ? asking->window() : nullptr);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (grid && !message.isEmpty()) {
        dialog->setAccessibleName(message);
        auto* note = new QLabel(message, dialog);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
    openOver(dialog, [chosen = std::move(chosen)](const QStringList& folders) {
        std::vector<std::string> paths;
        for (const auto& folder : folders) paths.push_back(folder.toStdString());
        chosen(paths);
    });
}

}  // namespace tessaloom::DesktopDialogs
