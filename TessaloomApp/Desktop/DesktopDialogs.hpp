#pragma once
#include <future>
#include <optional>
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
// boxes), from Qt's translations folder: the installed translator, owned by
// the application. None when they are not installed; the program then shows
// those texts in English.
QTranslator* installKorean(QCoreApplication& app);

// The dialogs the screens ask the user with, over `parent`'s window; each
// runs its own event loop until the user answers, and gives none when the
// user cancelled. A state never opens one: its screen asks, and hands the
// state the answer.

// A folder, starting in `start`; its accept button reads `accept`.
std::optional<std::string> chooseFolder(QWidget* parent, const std::string& start, const QString& accept);

// Files or folders, several at once, under the title `message`: a chosen
// folder is taken, not opened.
std::optional<std::vector<std::string>> chooseFilesAndFolders(QWidget* parent, const QString& message);

}  // namespace tessaloom::DesktopDialogs
