// A keyring that cannot answer is not an empty one: the program says so in
// Korean, keeps listing the keys it could not read, never erases them, and
// takes them up once the keyring answers.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Settings/ConnectionSection.hpp"
#include "TessaloomApp/Views/Settings/ConnectionWidgets.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/SessionBus.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/HeldVault.hpp"
#include "support/MemoryVault.hpp"
#include "support/PrivateBus.hpp"
#include "support/ScreenThreadWaits.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
using testing::PrivateBus;
using testing::TempDir;

TEST(KeyringState, withoutASecretServiceTheReadFailsInKoreanAndTheKeysStayListed) {
    // The vault and the settings' blocking calls, tested directly: no screen
    // is drawn here, and the program makes them on workers.
    const testing::ScaffoldingWaits vaultCalls;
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
    EXPECT_EQ(storage.problem, "키링을 쓸 수 없어 저장해 둔 API 키를 아직 읽지 못했습니다.");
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
    vault->keep("llmAPIKey", "sk-organize");
    vault->locked = true;
    AppStateOptions options = testing::stateOptions(dir, defaults);
    options.vault = vault;
    options.collectorEnvironment.displayName = "";
    AppState state(options);
    const auto keyringDone = [&] { return QTest::qWaitFor([&] { return !state.keys().busy(); }, 15000); };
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
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(vault->item("llmAPIKey"), "sk-organize");
    EXPECT_EQ(nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"))["apiKeysSet"],
              nlohmann::json::array({"llmAPIKey"}));
    // Picking the chat's model from its menu saves the settings as well; it
    // used to list no key, so the next start never asked the keyring for it.
    state.connection().selectChatModel("gpt-chat-own");
    const auto stored = nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"));
    EXPECT_EQ(stored["chatCodexModel"], "gpt-chat-own");
    EXPECT_EQ(stored["apiKeysSet"], nlohmann::json::array({"llmAPIKey"}));
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(vault->item("llmAPIKey"), "sk-organize");
    ASSERT_TRUE(state.keyStorageProblem) << "the keyring is still locked";

    vault->locked = false;
    state.applySettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.settings.llmAPIKey == "sk-organize"; }, 15000));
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

// A state on the AI section of the settings over `vault`, the settings
// file holding `settings`.
struct KeyPage {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsView> view;

    KeyPage(std::shared_ptr<SecretVault> vault, const std::string& settings, double keyringRetry = 60) {
        defaults.setBool("tessaloom.onboardingCompleted", true);
        defaults.setJSON("tessaloom.settings.v1", settings);
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.vault = std::move(vault);
        options.keyringRetryInterval = keyringRetry;
        options.collectorEnvironment.displayName = "";
        state = std::make_unique<AppState>(std::move(options));
        state->settingsSection = SettingsSection::ai;
        view = std::make_unique<SettingsView>(*state);
        view->show();
        QCoreApplication::processEvents();
    }
    ~KeyPage() {
        view.reset();
        state->shutdown();
    }
    QLineEdit* keyField() const { return view->connection()->keyField()->field(); }
    QAbstractButton* button(const QString& name) const {
        for (auto* b : view->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(view.get())) return b;
        return nullptr;
    }
    nlohmann::json keysSet() const {
        return nlohmann::json::parse(*defaults.jsonValue("tessaloom.settings.v1"))["apiKeysSet"];
    }
    bool keyringDone() const { return QTest::qWaitFor([&] { return !state->keys().busy(); }, 30000); }
};

// A key the keyring has not given yet is a key all the same: the user may
// clear it, and the read that lands afterwards brings nothing back.
TEST(KeyringState, aKeyClearedWhileItsFirstReadIsOutStaysCleared) {
    auto vault = std::make_shared<testing::HeldVault>();
    vault->keep("llmAPIKey", "sk-organize-0001");
    vault->keep("chatAPIKey", "sk-organize-0001");
    KeyPage page(vault, R"({"llmProvider":"openai","apiKeysSet":["llmAPIKey","chatAPIKey"]})");
    ASSERT_TRUE(vault->waitForReads(1));
    EXPECT_EQ(page.keyField()->placeholderText(), QStringLiteral("저장된 키 있음"));
    QAbstractButton* clear = page.button(QStringLiteral("API 키 지우기"));
    ASSERT_NE(clear, nullptr) << "a key still being read cannot be cleared";
    clear->click();
    EXPECT_EQ(page.keysSet(), nlohmann::json::array());

    vault->release();
    ASSERT_TRUE(page.keyringDone());
    EXPECT_EQ(page.state->settings.llmAPIKey, "");
    EXPECT_EQ(page.state->settings.chatAPIKey, "");
    EXPECT_EQ(vault->item("llmAPIKey"), std::nullopt);
    EXPECT_EQ(vault->item("chatAPIKey"), std::nullopt);
    EXPECT_EQ(page.keysSet(), nlohmann::json::array());
    EXPECT_TRUE(page.keyField()->placeholderText().isEmpty());
    EXPECT_EQ(page.button(QStringLiteral("API 키 지우기")), nullptr);
}

// Keys typed while the keyring still writes an earlier one go after it, as
// the settings are then: the newest key is the one kept.
TEST(KeyringState, theNewestKeyTypedIsTheOneKept) {
    auto vault = std::make_shared<testing::HeldVault>(true);
    KeyPage page(vault, R"({"llmProvider":"openai"})");
    for (const char* key : {"sk-first-key-0001", "sk-second-key-0002", "sk-third-key-0003"}) {
        page.keyField()->insert(QString::fromLatin1(key));
        emit page.keyField()->editingFinished();
    }
    EXPECT_EQ(page.state->settings.llmAPIKey, "sk-third-key-0003");
    vault->release();
    ASSERT_TRUE(page.keyringDone());
    EXPECT_EQ(vault->item("llmAPIKey"), "sk-third-key-0003");
    EXPECT_EQ(vault->item("chatAPIKey"), "sk-third-key-0003");
    EXPECT_FALSE(page.state->keyStorageProblem);
}

// A keyring that does not answer never holds the window: the key the user
// typed serves this run, the settings say it could not be kept, and the next
// change once the keyring answers keeps it.
TEST(KeyringState, aTypedKeyOutlivesAKeyringThatDoesNotAnswer) {
    auto vault = std::make_shared<testing::HeldVault>(true, std::chrono::milliseconds(500));
    KeyPage page(vault, R"({"llmProvider":"openai"})");
    QLabel* line = page.view->connection()->keyStorageLine();
    const std::string typed = "sk-typed-key-0001";
    page.keyField()->insert(QString::fromStdString(typed));
    emit page.keyField()->editingFinished();
    EXPECT_EQ(page.state->settings.llmAPIKey, typed);
    EXPECT_EQ(line->text(), QStringLiteral("API 키를 키링에 저장하는 중이에요."));
    EXPECT_TRUE(line->isVisibleTo(page.view.get()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state->keyStorageProblem.has_value(); }, 30000));
    const QString problem = QString::fromStdString(*page.state->keyStorageProblem);
    EXPECT_EQ(problem, QStringLiteral("키링이 응답하지 않아 이번 실행 동안만 API 키를 씁니다."));
    EXPECT_EQ(line->text(), problem);
    EXPECT_EQ(page.view->keyStorage()->text(), problem) << "the general section says it as well";
    EXPECT_EQ(page.state->settings.llmAPIKey, typed) << "what the user typed is lost";
    EXPECT_EQ(page.keyField()->placeholderText(), QStringLiteral("저장된 키 ····0001"));
    EXPECT_EQ(vault->item("llmAPIKey"), std::nullopt);

    vault->release();
    page.view->switchTitled(QStringLiteral("5분마다 자동으로 정리"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vault->item("llmAPIKey") == typed; }, 30000));
    ASSERT_TRUE(page.keyringDone());
    EXPECT_EQ(vault->item("chatAPIKey"), typed);
    EXPECT_FALSE(page.state->keyStorageProblem);
    EXPECT_FALSE(line->isVisibleTo(page.view.get()));
    EXPECT_EQ(page.keysSet(), nlohmann::json::array({"llmAPIKey", "chatAPIKey"}));
}

// The texts on the tray panel's labels.
QStringList panelTexts(const TrayPanel& panel) {
    QStringList out;
    for (const auto* label : panel.findChildren<QLabel*>()) out << label->text();
    return out;
}

// A keyring that did not answer and comes back is asked again without the
// user doing anything, and what the settings and the tray panel said of it,
// in one short sentence, goes once it has given or kept the keys.
TEST(KeyringState, theKeyringsSilenceIsNoLongerSaidOnceItAnswers) {
    struct Case {
        const char* name;
        const char* settings;
        const char* typed;  // a key the user types; none: the stored one is read
        const char* said;
    };
    const Case cases[] = {
        {"a stored key it did not give", R"({"llmProvider":"openai","apiKeysSet":["llmAPIKey"]})", nullptr,
         "키링이 응답하지 않아 저장해 둔 API 키를 아직 읽지 못했습니다."},
        {"a typed key it did not keep", R"({"llmProvider":"openai"})", "sk-typed-key-0002",
         "키링이 응답하지 않아 이번 실행 동안만 API 키를 씁니다."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto vault = std::make_shared<testing::HeldVault>(true, std::chrono::milliseconds(300));
        vault->keep("llmAPIKey", "sk-kept-key-0001");
        KeyPage page(vault, c.settings, 0.2);
        const TrayPanel panel(*page.state);
        if (c.typed) {
            page.keyField()->insert(QString::fromLatin1(c.typed));
            emit page.keyField()->editingFinished();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.state->keyStorageProblem.has_value(); }, 30000));
        const QString said = QString::fromUtf8(c.said);
        EXPECT_EQ(QString::fromStdString(*page.state->keyStorageProblem), said);
        QLabel* line = page.view->connection()->keyStorageLine();
        EXPECT_EQ(line->text(), said);
        EXPECT_TRUE(line->isVisibleTo(page.view.get()));
        EXPECT_EQ(page.view->keyStorage()->text(), said) << "the general section says it as well";
        EXPECT_FALSE(page.view->keyStorage()->isHidden());
        EXPECT_TRUE(panelTexts(panel).join('\n').contains(said)) << panelTexts(panel).join('\n').toStdString();
        testing::keep(testing::render(*page.view, {900, 700}), QStringLiteral("settings-keyring-silent-") + (c.typed ? "write" : "read"));

        vault->release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.state->keyStorageProblem; }, 30000))
            << "still said: " << *page.state->keyStorageProblem;
        EXPECT_TRUE(QTest::qWaitFor([&] { return vault->item("llmAPIKey") == (c.typed ? c.typed : "sk-kept-key-0001"); },
                                    30000));
        if (!c.typed) {
            EXPECT_EQ(page.state->settings.llmAPIKey, "sk-kept-key-0001");
        }
        EXPECT_FALSE(line->isVisibleTo(page.view.get())) << line->text().toStdString();
        EXPECT_TRUE(page.view->keyStorage()->isHidden());
        EXPECT_FALSE(panelTexts(panel).join('\n').contains(QStringLiteral("키링"))) << panelTexts(panel).join('\n').toStdString();
        ASSERT_TRUE(page.keyringDone());
    }
}

}  // namespace
}  // namespace tessaloom
