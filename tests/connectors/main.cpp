// The connector tests' secret service: gnome-keyring, unlocked with a test
// password, on a session bus of this test program's own.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

class Keyring : public ::testing::Environment {
public:
    void SetUp() override {
        // A bus of our own that can start no service: nothing but the
        // keyring below may answer for the secret service.
        const std::string home = dir_.path().string();
        std::ofstream(dir_.path() / "bus.conf")
            << "<busconfig><type>session</type><listen>unix:tmpdir=" << home << "</listen>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        bus_ = std::make_unique<tessaloom::testing::Child>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (dir_.path() / "bus.conf").string(),
                                     "--nofork", "--print-address=1"},
            std::map<std::string, std::string>{}, true);
        const auto address = bus_->readLine(10);
        require(address && !address->empty(), "no session bus");
        address_ = *address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        daemon_ = std::make_unique<tessaloom::testing::Child>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "printf test-password | exec gnome-keyring-daemon --foreground --unlock "
                                     "--components=secrets"},
            std::map<std::string, std::string>{
                {"XDG_DATA_HOME", home}, {"HOME", home}, {"XDG_RUNTIME_DIR", home},
                {"DBUS_SESSION_BUS_ADDRESS", address_}});
        // libsecret keeps the collection list it first sees: ask nothing
        // before the login collection exists.
        require(tessaloom::testing::eventually(10, [&] {
            return std::filesystem::exists(dir_.path() / "keyrings/login.keyring");
        }), "the keyring made no login collection");
        tessaloom::SecretServiceVault probe("com.ombrik.test.probe");
        require(tessaloom::testing::eventually(10, [&] {
            try {
                probe.store("probe", "x");
                return true;
            } catch (const tessaloom::SecretVaultError&) {
                return false;
            }
        }), "the keyring does not store");
    }
    void TearDown() override {
        daemon_.reset();
        bus_.reset();
    }

private:
    // Without its secret service no connector test means anything: the
    // program fails outright rather than reporting its tests as skipped.
    void require(bool condition, const char* what) {
        if (condition) return;
        std::fprintf(stderr, "connector tests: %s\n", what);
        TearDown();
        std::exit(1);
    }

    tessaloom::testing::TempDir dir_;
    std::unique_ptr<tessaloom::testing::Child> bus_;
    std::string address_;
    std::unique_ptr<tessaloom::testing::Child> daemon_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Keyring);
    return RUN_ALL_TESTS();
}
