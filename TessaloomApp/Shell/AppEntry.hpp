#pragma once

namespace tessaloom::AppEntry {

// The program: one instance per user, a tray icon, the main window and the
// services of the app state. Returns the process's exit code.
int main(int argc, char** argv);

}  // namespace tessaloom::AppEntry
