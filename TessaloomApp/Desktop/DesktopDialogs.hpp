#pragma once
#include <functional>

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

}  // namespace tessaloom::DesktopDialogs
