#pragma once

class QApplication;

namespace tessaloom::AppEntry {

// The program: one instance per user, a tray icon, the main window and the
// services of the app state. Returns the process's exit code.
int main(int argc, char** argv);

// One light look whatever the desktop theme: the screens are drawn for it.
void applyLightLook(QApplication& app);

}  // namespace tessaloom::AppEntry
