#pragma once
#include <QtContainerFwd>

#include <functional>
#include <string>
#include <vector>

class QCoreApplication;
class QString;
class QTranslator;
class QWidget;

// The desktop's own dialogs and Qt's own texts in the program's language.
namespace tessaloom::DesktopDialogs {

// Before the application object exists: where the desktop's portal offers
// its file chooser and the user has chosen no Qt platform theme, file
// dialogs go through the portal, so the user gets the desktop's own dialog.
// Elsewhere Qt's dialog is used, in Korean.
void preferPortal();

// Qt's own Korean texts (file dialogs, the text fields' menus, message
// boxes), from Qt's translations folder: the installed translator, owned by
// the application. None when they are not installed; the program then shows
// those texts in English.
QTranslator* installKorean(QCoreApplication& app);

// Asks where to save a copy named `proposedName`, in the desktop's save
// dialog over the window of `asking` and modal to that window alone. Returns
// at once: `chosen` gets the path the user picks, and is not called when the
// user cancels. The dialog goes when it closes.
void askSavePath(QWidget* asking, const QString& proposedName, std::function<void(const QString& path)> chosen);

// Asks for files to open, several at once, in the desktop's open dialog
// titled `message`, whose accept button reads `accept`; over the window of
// `asking`, modal to that window alone. Returns at once: `chosen` gets the
// files the user picks, and is not called when the user cancels.
void askOpenFiles(QWidget* asking, const QString& message, const QString& accept,
                  std::function<void(const QStringList& files)> chosen);

// The same for folders, several at once, with `message` (when given) under
// the list; `chosen` gets their paths. The desktops' own dialogs offer one
// folder only, so this is Qt's.
void askFolders(QWidget* asking, const QString& message,
                std::function<void(const std::vector<std::string>& folders)> chosen);

}  // namespace tessaloom::DesktopDialogs
