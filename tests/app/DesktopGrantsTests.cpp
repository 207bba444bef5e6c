// What the permissions page reads of the desktop, against a private bus of
// its own: a bare one, then one with gnome-keyring on it.
#include "TessaloomApp/Shell/DesktopGrants.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tessaloom {
namespace {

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
    testing::TempDir dir_;
    std::optional<ChildProcess> daemon_;
};

TEST(DesktopGrants, aBareBusOffersNeitherNotificationsNorSecrets) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    EXPECT_FALSE(DesktopGrants::notifications(bus.address));
    EXPECT_FALSE(DesktopGrants::secretService(bus.address));
    EXPECT_FALSE(DesktopGrants::startSecretService(bus.address)) << "nothing to start is no success";
}

TEST(DesktopGrants, aKeyringTheBusCanStartIsTheSecretService) {
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address.isEmpty());
    EXPECT_TRUE(DesktopGrants::secretService(bus.address)) << "startable on demand counts";
    EXPECT_TRUE(DesktopGrants::startSecretService(bus.address));
    EXPECT_TRUE(DesktopGrants::secretService(bus.address));
    EXPECT_FALSE(DesktopGrants::notifications(bus.address));
}

TEST(DesktopGrants, noSoundServerMeansNoMicrophone) {
    testing::TempDir dir;
    EXPECT_FALSE(DesktopGrants::microphone("unix:" + (dir / "no-such-server").string()));
}

}  // namespace
}  // namespace tessaloom
