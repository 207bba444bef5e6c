#pragma once
#include "X11TestSupport.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace tessaloom::testing {

// The accessible GTK window of accessible_window.py, shown on the test
// desktop with accessibility on.
struct AccessibleWindow {
    AccessibleWindow(const std::string& mode, const std::string& appId, const std::string& title,
                     const std::string& address = "") {
        auto& desktop = TestDesktop::get();
        desktop.enableAccessibility();
        process = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/python3", x11TestHelpers() + "/accessible_window.py",
                                     mode, appId, title, address},
            std::map<std::string, std::string>{{"XDG_DATA_DIRS", systemDataDirs}}, true);
        auto line = process->readLine(60);
        if (!line || !line->starts_with("ready "))
            throw std::runtime_error("the accessible window did not start: " +
                                     (line ? "it said \"" + *line + "\"" : std::string("no answer")));
        xid = static_cast<std::uint32_t>(std::stoul(line->substr(6)));
    }
    void setTitle(const std::string& title) {
        process->writeLine("title " + title);
        process->readLine(30);
    }
    // A "page" window's line, replaced and drawn.
    void setLine(int number, const std::string& text) {
        process->writeLine("line " + std::to_string(number) + " " + text);
        process->readLine(30);
    }

    std::unique_ptr<Child> process;
    std::uint32_t xid = 0;
};

// Switches the test desktop's accessibility on, as the permission request does.
void enableAccessibilityForTests();

}  // namespace tessaloom::testing
