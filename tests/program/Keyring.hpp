#pragma once
// gnome-keyring's Secret Service, unlocked with a test password, on the test
// program's private session bus.
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace tessaloom::testing {

// One for the whole test program: libsecret keeps what it learnt of the
// service for the process, so a second daemon would not be seen.
class Keyring {
public:
    static Keyring& shared() {
        static Keyring keyring;
        return keyring;
    }

private:
    Keyring() {
        TestDesktop::get();  // the private session bus
        daemon_ = std::make_unique<Child>(std::vector<std::string>{
            "/bin/sh", "-c",
            "printf test-password | exec gnome-keyring-daemon --foreground --unlock --components=secrets"},
            std::map<std::string, std::string>{{"XDG_DATA_HOME", dir_.path().string()}, {"HOME", dir_.path().string()}});
        // The service answers before its login collection exists, and a
        // client that looked too early keeps the collection list it saw; a
        // client that asked before the daemon took its name would have the bus
        // start the machine's own keyring instead, and a locked collection
        // would wait for a prompt nobody answers.
        ready = eventually(30, [&] {
            return std::filesystem::exists(dir_ / "keyrings/login.keyring") &&
                   TestDesktop::get().bus().secretServiceReady();
        });
    }

public:
    bool ready = false;

private:
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
};

// The keyring starts before a test program's first test, whichever runs
// first: a program under test that asks the bus for a keyring before this one
// owns the name has the bus start the machine's own, in the machine's home,
// and this one could then never take the name.
struct KeyringFirst : ::testing::Environment {
    void SetUp() override { Keyring::shared(); }
};
inline ::testing::Environment* const keyringFirst = ::testing::AddGlobalTestEnvironment(new KeyringFirst);

}  // namespace tessaloom::testing
