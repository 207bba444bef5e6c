#pragma once
// A real notification server (dunst) on the test desktop's X server and
// private session bus. Its context menu is how a test presses a button: the
// menu program dunst runs is a script of ours that picks the entry naming
// the wanted action, and dunst then answers the poster with ActionInvoked,
// as it does for a user.
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace tessaloom::testing {

class NotificationServer {
public:
    // `lasting`: notifications stay until their poster or the user closes
    // them, so a test can tell a withdrawn one from one that timed out.
    explicit NotificationServer(bool lasting = false) {
        auto& desktop = TestDesktop::get();
        const auto script = dir_ / "pick.sh";
        std::ofstream(script) << "#!/bin/sh\ncat > '" << (dir_ / "menu.txt").string() << "'\n"
                              << "grep -F -- \"$(cat '" << want().string() << "')\" '"
                              << (dir_ / "menu.txt").string() << "' | head -n 1\n";
        ::chmod(script.c_str(), 0700);
        std::ofstream(dir_ / "dunstrc") << "[global]\n    markup = full\n    dmenu = " << script.string() << "\n"
                                        << (lasting ? "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                                                    : "");
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/dunst", "-config", (dir_ / "dunstrc").string()},
            std::map<std::string, std::string>{{"DISPLAY", desktop.display()},
                                               {"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()}});
        eventually(10, [] { return run("dunstctl is-paused") == "false"; });
    }
    ~NotificationServer() { server_.reset(); }

    // Presses the action `key` ("move", "default"…) of notification
    // `number`, or of the first notification that has it.
    void press(std::optional<std::uint32_t> number, const std::string& key) {
        std::ofstream(want()) << (number ? "[" + std::to_string(*number) : std::string()) << "," << key << "]";
        run("dunstctl context");
    }
    // The entries of the last context menu: "#<button> (<title>) [<number>,<action>]".
    std::string menu() const {
        std::ifstream in(dir_ / "menu.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // How many notifications the server shows.
    int displayed() const { return std::atoi(run("dunstctl count displayed").c_str()); }
    // The notification history as dunst reports it (JSON).
    std::string history() const { return run("dunstctl history"); }
    void closeAll() const { run("dunstctl close-all"); }

    static std::string run(const std::string& command) {
        std::string out;
        if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

private:
    std::filesystem::path want() const { return dir_ / "want"; }
    TempDir dir_;
    std::unique_ptr<Child> server_;
};

}  // namespace tessaloom::testing
