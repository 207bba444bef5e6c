#pragma once
#include <string>
#include <vector>

namespace tessaloom::RunningApps {

// An application with a window open now, by its identity as the collectors
// see it: its id (the desktop-file id where one is known) and its name.
struct App {
    std::string id;
    std::string name;
};

// The applications with a window open now, without repeats. Asks the display,
// which on Wayland is the compositor: never on the screen thread.
std::vector<App> list();

}  // namespace tessaloom::RunningApps
