#pragma once
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tessaloom {

// The rename alert of the chat screens: one field filled with the current
// name, "취소" and "저장". "저장" stays disabled while the field holds only
// white space; it hands the text as typed to `save` and closes. The dialog
// deletes itself when it closes.
QDialog* openRenameDialog(QWidget* parent, const QString& title, const QString& placeholder, const QString& name,
                          std::function<void(const QString&)> save);

}  // namespace tessaloom
