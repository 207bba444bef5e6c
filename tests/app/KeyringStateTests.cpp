// A keyring that cannot answer is not an empty one: the program says so in
// Korean, keeps listing the keys it could not read, never erases them, and
// takes them up once the keyring answers.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/SessionBus.hpp"
#include "support/HeldVault.hpp"
#include "support/MemoryVault.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestSupport.hpp"

#include <QLabel>
#include <QTest>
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
    testing::SessionBus session(bus.address);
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

// The program started while the keyring was locked used to erase the key at
// its next save and forget it for good.
TEST(KeyringState, aProgramStartedOnALockedKeyringKeepsItsKeysAndTakesThemOnceItOpens) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    defaults.setJSON("tessaloom.settings.v1", R"({"llmProvider":"openai","apiKeysSet":["llmAPIKey"]})");
    auto vault = std::make_shared<testing::MemoryVault>();
    vault->items["llmAPIKey"] = "sk-organize";
    vault->locked = true;
    AppStateOptions options = testing::stateOptions(dir, defaults);
    options.vault = vault;
    options.collectorEnvironment.displayName = "";
    AppState state(options);
    // The keys are read off the GUI thread, after the state is built.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.keyStorageProblem.has_value(); }, 15000));
    EXPECT_NE(state.keyStorageProblem->find("키링이 잠겨"), std::string::npos) << *state.keyStorageProblem;
    const TrayPanel panel(state);
    bool told = false;
    for (const auto* label : panel.findChildren<QLabel*>())
        told = told || label->text().contains(QString::fromStdString(*state.keyStorageProblem));
    EXPECT_TRUE(told) << "the tray panel does not say why the key is missing";

    state.settings.retentionDays = 30;
    state.applySettings();
    EXPECT_EQ(vault->items["llmAPIKey"], "sk-organize");
    EXPECT_EQ(nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"))["apiKeysSet"],
              nlohmann::json::array({"llmAPIKey"}));
    // Picking the chat's model from its menu saves the settings as well; it
    // used to list no key, so the next start never asked the keyring for it.
    state.connection().selectChatModel("gpt-chat-own");
    const auto stored = nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"));
    EXPECT_EQ(stored["chatCodexModel"], "gpt-chat-own");
    EXPECT_EQ(stored["apiKeysSet"], nlohmann::json::array({"llmAPIKey"}));
    EXPECT_EQ(vault->items["llmAPIKey"], "sk-organize");
    ASSERT_TRUE(state.keyStorageProblem) << "the keyring is still locked";

    vault->locked = false;
    state.applySettings();
    EXPECT_EQ(state.settings.llmAPIKey, "sk-organize");
    EXPECT_FALSE(state.keyStorageProblem);
    state.shutdown();
}

// A save while the keys' first read still waits for the keyring leaves the
// unread keys to that read instead of asking the keyring again on the GUI
// thread, and the key the read brings is kept.
TEST(KeyringState, aSaveWhileTheKeysAreStillReadLeavesThemToTheRead) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    defaults.setJSON("tessaloom.settings.v1", R"({"llmProvider":"openai","apiKeysSet":["llmAPIKey"]})");
    auto vault = std::make_shared<testing::HeldVault>();
    vault->keep("llmAPIKey", "sk-organize");
    AppStateOptions options = testing::stateOptions(dir, defaults);
    options.vault = vault;
    options.collectorEnvironment.displayName = "";
    AppState state(options);
    ASSERT_TRUE(vault->waitForReads(1));

    state.settings.retentionDays = 30;
    state.applySettings();
    EXPECT_FALSE(vault->gaveUp()) << "the save waited on the GUI thread for the held keyring";
    EXPECT_EQ(vault->reads(), 1);
    EXPECT_EQ(nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"))["apiKeysSet"],
              nlohmann::json::array({"llmAPIKey"}));

    vault->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.settings.llmAPIKey == "sk-organize"; }, 30000));
    EXPECT_FALSE(state.keyStorageProblem);
    state.shutdown();
}

}  // namespace
}  // namespace tessaloom
