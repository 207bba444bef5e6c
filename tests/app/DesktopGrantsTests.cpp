// What the permissions page reads of the desktop, against a private bus of
// its own: a bare one, then one with gnome-keyring on it.
#include "TessaloomApp/Shell/DesktopGrants.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "app/PrivateBus.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tessaloom {
namespace {

TEST(DesktopGrants, aBareBusOffersNeitherNotificationsNorSecrets) {
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    EXPECT_FALSE(DesktopGrants::notifications(bus.address));
    EXPECT_FALSE(DesktopGrants::secretService(bus.address));
    EXPECT_FALSE(DesktopGrants::startSecretService(bus.address)) << "nothing to start is no success";
}

TEST(DesktopGrants, aKeyringTheBusCanStartIsTheSecretService) {
    testing::PrivateBus bus(true);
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
