#pragma once
#include "collectors_x11/X11TestSupport.hpp"
#include "support/CalendarStore.hpp"
#include "support/PrivateBus.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tessaloom::testing {

class CalendarTestDesktop {
public:
    static CalendarTestDesktop& get() {
        static CalendarTestDesktop desktop;
        return desktop;
    }
    const PrivateBus& bus() const { return bus_; }
    const std::string& display() const { return display_; }

private:
    CalendarTestDesktop() : bus_(false, true) {
        display_ = xvfb_.name();
        const std::string home = bus_.home().string();
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("TZ", "Asia/Seoul", 1);
        ::tzset();
        // The program's own switch for the calendar feature, read once.
        std::filesystem::create_directories(home + "/.config/Tessaloom");
        std::ofstream(home + "/.config/Tessaloom/defaults.json") << R"({"calendar": true})";
    }
    Xvfb xvfb_;
    PrivateBus bus_;
    std::string display_;
};

}  // namespace tessaloom::testing
