// A session bus with no secret service on it: the vault says so in Korean,
// and settings keep listing the keys they could not read.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
using testing::PrivateBus;
using testing::TempDir;

TEST(KeyringState, withoutASecretServiceTheReadFailsInKoreanAndTheKeysStayListed) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    // Before anything in this process asks for the session bus.
    testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
    SecretServiceVault vault("com.ombrik.app.test");
    try {
        vault.read("llmAPIKey");
        FAIL() << "no service read as no key";
    } catch (const SecretVaultError& e) {
        EXPECT_EQ(e.kind(), SecretVaultError::Kind::unavailable);
        EXPECT_EQ(std::string(e.what()).rfind("비밀 저장소(Secret Service)에 연결할 수 없습니다", 0), 0u) << e.what();
    }

    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    defaults.setJSON("tessaloom.settings.v1", R"({"llmProvider":"openai","apiKeysSet":["llmAPIKey","zulAPIKey"]})");
    AppSettings::KeyStorage storage;
    AppSettings loaded = AppSettings::load(defaults, &vault, &storage);
    EXPECT_EQ(storage.unread, (std::vector<std::string>{"llmAPIKey", "zulAPIKey"}));
    ASSERT_TRUE(storage.problem);
    EXPECT_NE(storage.problem->find("지우지 않고"), std::string::npos) << *storage.problem;
    loaded.retentionDays = 30;
    loaded.save(defaults, &vault, storage.unread);
    EXPECT_EQ(nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"))["apiKeysSet"],
              nlohmann::json::array({"llmAPIKey", "zulAPIKey"}));
}

}  // namespace
}  // namespace tessaloom
