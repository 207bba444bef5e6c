#pragma once
// A session bus of a test's own that starts only the services given to it:
// `keyring` puts gnome-keyring (unlocked with a test password) among them.
// No prompter can start on it, so a locked keyring stays locked. `calendar`
// makes Evolution Data Server's registry and calendar factory activatable,
// keeping their files in the bus's own home.
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "support/ScreenThreadWaits.hpp"
#include "support/TestSupport.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tessaloom::testing {

class PrivateBus {
public:
    explicit PrivateBus(bool keyring = false, bool calendar = false) : calendar_(calendar) {
        const auto services = dir_ / "services";
        std::filesystem::create_directories(services);
        std::ofstream(dir_ / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:tmpdir=" << dir_.path().string() << "</listen>"
            << "<servicedir>" << services.string() << "</servicedir>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        if (keyring)
            std::ofstream(services / "org.freedesktop.secrets.service")
                << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh -c \"printf test-password | exec "
                   "gnome-keyring-daemon --foreground --unlock --components=secrets\"\n";
        if (calendar) {
            std::ofstream(services / "org.gnome.evolution.dataserver.Sources5.service")
                << "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Sources5\n"
                   "Exec=/usr/libexec/evolution-source-registry\n";
            std::ofstream(services / "org.gnome.evolution.dataserver.Calendar8.service")
                << "[D-BUS Service]\nName=org.gnome.evolution.dataserver.Calendar8\n"
                   "Exec=/usr/libexec/evolution-calendar-factory\n";
        }
        const std::string home = dir_.path().string();
        std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_DATA_HOME=" + home,
                                             "XDG_RUNTIME_DIR=" + home};
        if (calendar) environment.push_back("GSETTINGS_BACKEND=memory");
        daemon_.emplace(ChildProcessOptions{
            .executable = "/usr/bin/dbus-daemon",
            .arguments = {"--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address=1"},
            .environment = environment,
            .workingDirectory = {},
            .pipeInput = false});
        using namespace std::chrono_literals;
        const ScaffoldingWaits scaffolding;
        address = daemon_->readLine(std::chrono::steady_clock::now() + 30s).value_or("");
    }
    ~PrivateBus() {
        const ScaffoldingWaits scaffolding;
        endCalendar();
        daemon_.reset();
    }
    // The folder the keyring keeps its files in ("keyrings/login.keyring").
    const std::filesystem::path& home() const { return dir_.path(); }

    std::string address;

private:
    // Evolution Data Server outlives the bus it was started on: its
    // processes are ended with the bus.
    void endCalendar() {
        if (!calendar_ || address.empty()) return;
        for (const char* name : {"org.gnome.evolution.dataserver.Sources5", "org.gnome.evolution.dataserver.Calendar8"}) {
            const std::string command = "dbus-send --bus='" + address +
                                        "' --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                        "org.freedesktop.DBus.GetConnectionUnixProcessID string:" + name + " 2>/dev/null";
            if (FILE* p = ::popen(command.c_str(), "r")) {
                char line[128] = {};
                const bool read = std::fgets(line, sizeof line, p) != nullptr;
                ::pclose(p);
                unsigned pid = 0;
                if (read && std::sscanf(line, " uint32 %u", &pid) == 1 && pid > 1) ::kill(static_cast<pid_t>(pid), SIGTERM);
            }
        }
    }

    bool calendar_ = false;
    TempDir dir_;
    std::optional<ChildProcess> daemon_;
};

}  // namespace tessaloom::testing
