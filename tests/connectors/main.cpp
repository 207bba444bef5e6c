// The connector tests' secret service: gnome-keyring, unlocked with a test
// password, on a session bus of this test program's own.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class Keyring : public ::testing::Environment {
public:
    void SetUp() override {
        bus_ = std::make_unique<tessaloom::testing::SessionBus>();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        const std::string home = dir_.path().string();
        daemon_ = std::make_unique<tessaloom::testing::Child>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "printf test-password | exec gnome-keyring-daemon --foreground --unlock "
                                     "--components=secrets"},
            std::map<std::string, std::string>{
                {"XDG_DATA_HOME", home}, {"HOME", home}, {"XDG_RUNTIME_DIR", home},
                {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}});
        // libsecret keeps the collection list it first sees: ask nothing
        // before the login collection exists.
        ASSERT_TRUE(tessaloom::testing::eventually(10, [&] {
            return std::filesystem::exists(dir_.path() / "keyrings/login.keyring");
        }));
        tessaloom::SecretServiceVault probe("com.ombrik.test.probe");
        ASSERT_TRUE(tessaloom::testing::eventually(10, [&] {
            try {
                probe.store("probe", "x");
                return true;
            } catch (const tessaloom::SecretVaultError&) {
                return false;
            }
        }));
    }
    void TearDown() override {
        daemon_.reset();
        bus_.reset();
    }

private:
    tessaloom::testing::TempDir dir_;
    std::unique_ptr<tessaloom::testing::SessionBus> bus_;
    std::unique_ptr<tessaloom::testing::Child> daemon_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Keyring);
    return RUN_ALL_TESTS();
}
