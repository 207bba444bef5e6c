#include "TessaloomApp/Desktop/DesktopDialogs.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

// GIO names a member "signals", which Qt defines as a keyword: GIO first.
#include <gio/gio.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTranslator>

#include <algorithm>
#include <string_view>
#include <utility>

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

// Qt's open dialog, taking the names typed into its name field as they were
// typed. Qt's own hands over the rows its list has selected, which it matches
// to the typed names keystroke by keystroke: a name that matched no file as
// it was typed (mistyped, or a file saved meanwhile) was dropped without a
// word whenever another name had matched. Here every typed name goes to the
// caller, whose import says what became of each.
class OpenFilesDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        const QStringList typed = typedPaths();
        // Nothing typed leaves the choice to Qt's list, and a folder typed
        // alone is gone into, as Qt does.
        if (typed.isEmpty() || (typed.size() == 1 && QFileInfo(typed.front()).isDir())) {
            QFileDialog::accept();
            return;
        }
        emit filesSelected(typed);
        QDialog::accept();
    }

private:
    // The name field holds one name, or several each in double quotes (as
    // Qt writes the rows picked in its list there too); a name is in the
    // folder shown unless it is a path of its own, "~" being the home folder.
    QStringList typedPaths() const {
        const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field) return {};  // the desktop's own dialog, which has none
        const QString text = field->text();
        QStringList names;
        if (!text.contains(u'"')) {
            names << text;
        } else {
            const QStringList parts = text.split(u'"');
            for (qsizetype i = 1; i < parts.size(); i += 2) names << parts[i];
        }
        const QDir folder = directory();
        QStringList paths;
        for (const QString& name : names) {
            if (name.isEmpty()) continue;
            QString path = folder.absoluteFilePath(name);
            if (!QFileInfo::exists(path) && (name == u'~' || name.startsWith(QStringLiteral("~/"))))
                path = QDir::homePath() + name.mid(1);
            paths << QDir::cleanPath(path);
        }
        paths.removeDuplicates();
        return paths;
    }
};

// Qt's own Korean texts, and the few its translation lacks. Qt 6 asks the
// file types' names (a folder, a drive) in a context of their own that Qt's
// Korean translation does not have yet, so the file dialog's type column
// read "Folder" in an otherwise Korean dialog.
class QtKorean : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool loadQt() { return qt_.load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)); }

    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        QString shown = qt_.translate(context, source, disambiguation, n);
        if (!shown.isEmpty() || !context || !source) return shown;
        static const std::pair<std::string_view, const char*> fileTypes[] = {
            {"Folder", "폴더"},      {"File Folder", "파일 폴더"}, {"Drive", "드라이브"},
            {"Shortcut", "바로 가기"}, {"Alias", "별칭"},          {"Unknown", "알 수 없음"},
        };
        if (std::string_view(context) == "QAbstractFileIconProvider")
            for (const auto& [english, korean] : fileTypes)
                if (english == source) return QString::fromUtf8(korean);
        return {};
    }
    bool isEmpty() const override { return false; }

private:
    QTranslator qt_;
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
    auto* translator = new QtKorean(&app);
    if (!translator->loadQt())
        AppLog::write("Qt 한국어 번역(qtbase_ko)을 찾지 못해 Qt 기본 대화상자가 영어로 보일 수 있음");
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
    auto* dialog = new OpenFilesDialog(asking ? asking->window() : nullptr, message);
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

void chooseFolder(QWidget* asking, const std::string& start, const QString& accept,
                  std::function<void(const std::string& folder)> chosen) {
    auto* dialog = new QFileDialog(asking ? asking->window() : nullptr, QString(), QString::fromStdString(start));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, accept);
    openOver(dialog, [chosen = std::move(chosen)](const QStringList& folders) { chosen(folders.front().toStdString()); });
}

void chooseFilesAndFolders(QWidget* asking, const QString& message,
                           std::function<void(const std::vector<std::string>& paths)> chosen) {
    auto* dialog = new FileAndFolderDialog(asking ? asking->window() : nullptr, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the desktop's would open a chosen folder. A folder
    // taken so is accepted without the dialog's word of the chosen files.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAccessibleName(message);
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        std::vector<std::string> paths;
        for (const auto& path : dialog->selectedFiles()) paths.push_back(path.toStdString());
        if (!paths.empty()) chosen(paths);
    });
    dialog->open();
}

}  // namespace tessaloom::DesktopDialogs
