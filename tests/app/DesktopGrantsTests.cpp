// What the permissions page reads of the desktop, against a private bus of
// its own: a bare one, then one with gnome-keyring on it.
#include "TessaloomApp/Shell/DesktopGrants.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tessaloom {
namespace {

using testing::PrivateBus;

TEST(DesktopGrants, aBareBusOffersNeitherNotificationsNorSecrets) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    EXPECT_FALSE(DesktopGrants::notifications(QString::fromStdString(bus.address)));
    EXPECT_FALSE(DesktopGrants::secretService(QString::fromStdString(bus.address)));
    EXPECT_FALSE(DesktopGrants::startSecretService(QString::fromStdString(bus.address))) << "nothing to start is no success";
}

TEST(DesktopGrants, aKeyringTheBusCanStartIsTheSecretService) {
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address.empty());
    EXPECT_TRUE(DesktopGrants::secretService(QString::fromStdString(bus.address))) << "startable on demand counts";
    EXPECT_TRUE(DesktopGrants::startSecretService(QString::fromStdString(bus.address)));
    EXPECT_TRUE(DesktopGrants::secretService(QString::fromStdString(bus.address)));
    EXPECT_FALSE(DesktopGrants::notifications(QString::fromStdString(bus.address)));
}

TEST(DesktopGrants, noSoundServerMeansNoMicrophone) {
    testing::TempDir dir;
    EXPECT_FALSE(DesktopGrants::microphone("unix:" + (dir / "no-such-server").string()));
}

}  // namespace
}  // namespace tessaloom
