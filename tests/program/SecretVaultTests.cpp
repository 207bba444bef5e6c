// API keys through the desktop's secret service: gnome-keyring, unlocked with
// a test password, on the test program's private session bus.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "program/Keyring.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::Keyring;
using testing::TempDir;

TEST(SecretServiceVault, keysLiveInTheKeyringAndSettingsReadThemBack) {
    Keyring& keyring = Keyring::shared();
    ASSERT_TRUE(keyring.ready);
    SecretServiceVault vault("com.ombrik.app.test");
    std::string lastError;
    // The daemon takes its bus name a moment after it starts (longer on a busy machine).
    ASSERT_TRUE(testing::eventually(30, [&] {
        try {
            vault.store("probe", "x");
            return true;
        } catch (const SecretVaultError& e) {
            lastError = e.what();
            return false;
        }
    })) << lastError;
    EXPECT_EQ(vault.read("probe"), "x");
    vault.erase("probe");
    EXPECT_EQ(vault.read("probe"), std::nullopt);

    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    AppSettings s;
    s.llmProvider = "openai";
    s.llmAPIKey = "sk-live-123";
    EXPECT_FALSE(s.save(defaults, &vault).problem);
    EXPECT_EQ(defaults.jsonValue("tessaloom.settings.v1")->find("sk-live-123"), std::string::npos);
    EXPECT_EQ(vault.read("llmAPIKey"), "sk-live-123");
    AppSettings::KeyStorage storage;
    EXPECT_EQ(AppSettings::load(defaults, &vault, &storage).llmAPIKey, "sk-live-123");
    EXPECT_FALSE(storage.problem);
}

}  // namespace
}  // namespace tessaloom
