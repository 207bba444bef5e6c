#pragma once
#include <QtContainerFwd>

#include <functional>
#include <future>
#include <string>
#include <vector>

class QCoreApplication;
class QString;
class QTranslator;
class QWidget;

// The desktop's own dialogs and Qt's own texts in the program's language.
namespace tessaloom::DesktopDialogs {

// Whether file dialogs should go through the desktop's portal: where it
// offers its file chooser and the user has chosen no Qt platform theme. The
// portal is asked over the session bus, on a thread of its own, while the
// program goes on with its start.
std::future<bool> askPortal();

// Before the application object exists, with the answer of askPortal(): file
// dialogs then go through the portal, so the user gets the desktop's own
// dialog. Elsewhere Qt's dialog is used, in Korean.
void preferPortal(bool portal);

// Qt's own Korean texts (file dialogs, the text fields' menus, message
// boxes), from Qt's translations folder, with the few it lacks supplied:
// the installed translator, owned by the application. Where Qt's
// translations are not installed, Qt's texts show in English.
QTranslator* installKorean(QCoreApplication& app);

// The dialogs the screens ask the user with. Each opens over the window of
// `asking`, modal to that window alone, and returns at once: `chosen` gets
// the answer, and is not called when the user cancels. A state never opens
// one: its screen asks, and hands the state the answer. The dialog goes when
// it closes.

// Asks where to save a copy named `proposedName`, in the desktop's save dialog.
void askSavePath(QWidget* asking, const QString& proposedName, std::function<void(const QString& path)> chosen);

// Asks for files to open, several at once, in the desktop's open dialog
// titled `message`, whose accept button reads `accept`. Names typed into
// Qt's dialog are handed over as typed, whether a file has them or not: the
// caller says what became of each.
void askOpenFiles(QWidget* asking, const QString& message, const QString& accept,
                  std::function<void(const QStringList& files)> chosen);

// The same for folders, several at once, with `message` (when given) under
// the list; `chosen` gets their paths. The desktops' own dialogs offer one
// folder only, so this is Qt's.
void askFolders(QWidget* asking, const QString& message,
                std::function<void(const std::vector<std::string>& folders)> chosen);

// Asks for one folder, starting in `start`; its accept button reads `accept`.
void chooseFolder(QWidget* asking, const std::string& start, const QString& accept,
                  std::function<void(const std::string& folder)> chosen);

// Asks for files or folders, several at once, under the title `message`: a
// chosen folder is taken, not opened (Qt's dialog, as the desktops' open it).
void chooseFilesAndFolders(QWidget* asking, const QString& message,
                           std::function<void(const std::vector<std::string>& paths)> chosen);

}  // namespace tessaloom::DesktopDialogs
