#pragma once
// A private session bus for app tests that talk to desktop services.
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "support/TestSupport.hpp"

#include <QString>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tessaloom::testing {

// A session bus that starts only the services given to it: `keyring` puts
// gnome-keyring (unlocked with a test password) among them.
class PrivateBus {
public:
    explicit PrivateBus(bool keyring = false) {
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
        const std::string home = dir_.path().string();
        daemon_.emplace(ChildProcessOptions{
            .executable = "/usr/bin/dbus-daemon",
            .arguments = {"--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address=1"},
            .environment = {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_DATA_HOME=" + home, "XDG_RUNTIME_DIR=" + home},
            .workingDirectory = {},
            .pipeInput = false});
        using namespace std::chrono_literals;
        address = QString::fromStdString(daemon_->readLine(std::chrono::steady_clock::now() + 5s).value_or(""));
    }
    QString address;

private:
    TempDir dir_;
    std::optional<ChildProcess> daemon_;
};

}  // namespace tessaloom::testing
