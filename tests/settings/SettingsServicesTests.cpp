// The settings page over a running app state: collectors on a private X
// server, keys in gnome-keyring on a private session bus, the organizing
// server on loopback.

// GIO before Qt, whose "signals" would otherwise rename a field of GIO's.
#include <gio/gio.h>

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Settings/ConnectionSection.hpp"
#include "TessaloomApp/Views/Settings/ExcludedAppsView.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "program/Keyring.hpp"
#include "support/LoopbackServer.hpp"
#include "support/PrivateBus.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tessaloom {
namespace {
using namespace tessaloom::testing;

constexpr const char* kKey = "sk-settings-key-000111";

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the keyring holds under `name`, as the test looks it up itself. A
// look while the program replaces the item may find it gone midway: that
// is no answer yet.
std::optional<std::string> kept(const std::string& name) {
    const ScaffoldingWaits scaffolding;
    try {
        return SecretServiceVault().read(name);
    } catch (const SecretVaultError&) {
        return "(being written)";
    }
}

// A ready app state whose services run: organizing through a server, the
// collectors on the test's X server, keys in the keyring.
struct Running {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsView> view;

    // `keyring`: keys go to the session's Secret Service, else nowhere.
    explicit Running(SettingsSection section, bool keyring = true) {
        defaults.setBool("tessaloom.onboardingCompleted", true);
        defaults.setJSON("tessaloom.settings.v1", R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})");
        AppStateOptions options = stateOptions(dir, defaults);
        if (keyring) options.vault = std::make_shared<SecretServiceVault>();
        options.collectorEnvironment.displayName = TestDesktop::get().display();
        options.collectorEnvironment.home = dir.path();
        options.batchInterval = 3600;
        state = std::make_unique<AppState>(std::move(options));
        state->bootstrap();
        settle([&] { return state->servicesRunning(); }, 20000);
        state->settingsSection = section;
        view = std::make_unique<SettingsView>(*state);
        view->resize(1100, 800);
        view->show();
        QCoreApplication::processEvents();
    }
    ~Running() {
        view.reset();
        state->shutdown();
    }
};

TEST(SettingsServices, aChangedConnectionIsCheckedAndAppliedAndItsKeyGoesOnlyToTheKeyring) {
    ASSERT_TRUE(Keyring::shared().ready);
    LoopbackServer server;
    server.on("/v1/models", [](const LoopRequest&) { return LoopResponse{200, R"({"data":[{"id":"local-model"}]})"}; });
    server.on("/v1/chat/completions", [](const LoopRequest& r) {
        if (r.header("authorization") != std::string("Bearer ") + kKey)
            return LoopResponse{401, R"({"error":"Incorrect API key provided"})"};
        return LoopResponse{200, R"({"choices":[{"message":{"tool_calls":[{"function":{"arguments":"{\"ok\":true}"}}]}}],)"
                                 R"("model":"local-model","usage":{"prompt_tokens":7,"completion_tokens":2}})"};
    });
    Running r(SettingsSection::ai);
    ASSERT_TRUE(r.state->servicesRunning());
    auto* section = r.view->connection();

    QLineEdit* key = section->keyField()->field();
    key->insert(QString::fromLatin1(kKey));
    emit key->editingFinished();
    EXPECT_TRUE(key->text().isEmpty()) << "the field never holds a kept key";
    EXPECT_EQ(key->placeholderText(), QStringLiteral("저장된 키 ····0111"));
    QLineEdit* address = section->addressField()->field();
    address->clear();
    address->insert(QString::fromStdString(server.url() + "/v1"));

    // Shortly after the last edit the new connection is checked, with the
    // key from the running state, and the server's models are listed.
    ASSERT_TRUE(settle([&] {
        return r.state->connection().llmTestResult &&
               r.state->connection().llmTestResult->startsWith(QStringLiteral("연결됨"));
    }, 20000)) << (r.state->connection().llmTestResult ? r.state->connection().llmTestResult->toStdString()
                                                       : "no check");
    EXPECT_TRUE(settle([&] { return section->apiModels() == std::vector<std::string>{"local-model"}; }, 10000));
    EXPECT_FALSE(server.requests("/v1/chat/completions").empty());

    const std::string file = fileText(r.dir / "defaults.json");
    EXPECT_NE(file.find(server.url() + "/v1"), std::string::npos);
    EXPECT_EQ(file.find(kKey), std::string::npos) << "the key is in the settings file";
    // The keyring is written off the screen; the key gets there all the same.
    EXPECT_TRUE(settle([&] { return kept("llmAPIKey") == kKey && kept("chatAPIKey") == kKey; }, 20000));

    // Erasing it takes it out of the keyring too.
    for (auto* b : r.view->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("API 키 지우기")) b->click();
    EXPECT_TRUE(r.state->settings.llmAPIKey.empty());
    EXPECT_TRUE(settle([&] { return kept("llmAPIKey") == std::nullopt; }, 20000));
}

// The judgement service's key: kept in the keyring only, never shown again,
// and a check's verdict never stands beside another key or judge. No check
// reaches the service itself: its address is fixed and not on loopback.
TEST(SettingsServices, theZulKeyGoesOnlyToTheKeyringAndAVerdictNeverOutlivesItsKey) {
    ASSERT_TRUE(Keyring::shared().ready);
    Running r(SettingsSection::ai);
    auto* section = r.view->connection();
    const auto press = [&](const QString& name) {
        for (auto* b : r.view->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name) return b->click(), true;
        return false;
    };
    QLineEdit* key = section->zulKeyField();
    EXPECT_FALSE(key->isVisibleTo(r.view.get())) << "the row shows only with the Zul judge";
    ASSERT_TRUE(press(QStringLiteral("판단 모델 Zul")));
    EXPECT_EQ(r.state->settings.judgeProvider, "zul");
    EXPECT_TRUE(key->isVisibleTo(r.view.get()));

    // Without a key there is nothing to check and nothing is sent.
    section->checkZul();
    EXPECT_EQ(section->zulResult(), std::optional(QStringLiteral("Zul API 키를 먼저 넣어 주세요")));

    const std::string zulKey = "zul-settings-key-98765";
    key->insert(QString::fromStdString(zulKey));
    emit key->editingFinished();
    EXPECT_TRUE(key->text().isEmpty()) << "the field never holds a kept key";
    EXPECT_EQ(key->placeholderText(), QStringLiteral("저장된 키 ····8765"));
    EXPECT_EQ(section->zulResult(), std::nullopt) << "a new key clears the last verdict";
    EXPECT_TRUE(settle([&] { return kept("zulAPIKey") == zulKey; }, 20000));
    EXPECT_EQ(fileText(r.dir / "defaults.json").find(zulKey), std::string::npos) << "the key is in the settings file";

    // The GPT judge hides the row and keeps the key for a return to Zul.
    ASSERT_TRUE(press(QStringLiteral("판단 모델 GPT")));
    EXPECT_FALSE(key->isVisibleTo(r.view.get()));
    ASSERT_TRUE(press(QStringLiteral("판단 모델 Zul")));
    EXPECT_EQ(r.state->settings.zulAPIKey, zulKey);
    EXPECT_EQ(key->placeholderText(), QStringLiteral("저장된 키 ····8765"));
}

// A session without an accessibility bus cannot have accessibility switched
// on by any press: the settings' tile says so before one, in the first-run
// page's words, once the program has looked at the session, and keeps its
// press. Where the session would start the bus when asked, the tile says
// nothing of it, and looking started none.
TEST(SettingsServices, theAccessibilityTileSaysBeforeAnyPressThatTheSessionHasNoAccessibilityBus) {
    const QString noBus = QStringLiteral("이 데스크톱에는 접근성 버스가 없어요. at-spi2-core를 설치하고 다시 로그인하면 "
                                         "접근성을 켤 수 있어요.");
    TestDesktop::get();
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "at-spi2-core's launcher on the session bus" : "no accessibility bus");
        std::optional<PrivateBus> bare;
        std::optional<SessionBus> machine;
        if (installed) machine.emplace();
        else bare.emplace();
        const std::string address = installed ? machine->address() : bare->address;
        ASSERT_FALSE(address.empty());
        ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        Running r(SettingsSection::general, false);
        PermissionTile* tile = r.view->tile(0);
        ASSERT_TRUE(tile);
        ASSERT_TRUE(settle([&] { return r.state->permissionGrants != PermissionGrants{}; }, 60000))
            << "the session was never looked at";
        QCoreApplication::processEvents();
        EXPECT_EQ(r.state->permissionGrants.accessibilityBus, installed);
        EXPECT_FALSE(r.state->status.accessibility);
        EXPECT_EQ(tile->detail()->text().contains(noBus), !installed) << tile->detail()->text().toStdString();
        EXPECT_TRUE(tile->button()->isVisibleTo(tile)) << "the press stays, and says what it came to";
        if (installed) {
            const ScaffoldingWaits scaffolding;
            GDBusConnection* bus = connectToBus(address);
            ASSERT_TRUE(bus);
            EXPECT_FALSE(nameHasOwner(bus, "org.a11y.Bus", 5000)) << "looking started the accessibility bus";
            g_object_unref(bus);
        }
    }
}

TEST(SettingsServices, anExcludedApplicationIsRecordedByNameOnlyFromTheNextSample) {
    Running r(SettingsSection::general);
    ASSERT_TRUE(r.state->servicesRunning());
    XClient x(TestDesktop::get().display());
    Child owner({"/bin/sleep", "60"});
    const auto window = x.createWindow({.title = "비밀 메모 1", .wmClass = "ExampleNotes", .pid = owner.pid()});
    auto last = [&] { return r.state->status.lastObservation; };
    ASSERT_TRUE(settle([&] {
        x.activate(window);
        return last() && last()->windowTitle == "비밀 메모 1";
    }, 30000)) << "nothing recorded";
    const std::string bundle = last()->appBundle;
    ASSERT_FALSE(bundle.empty());

    r.view->excludedApps()->add(bundle);
    x.setTitle(window, "비밀 메모 2");
    EXPECT_TRUE(settle([&] {
        x.activate(window);
        return last() && last()->appBundle == bundle && !last()->windowTitle;
    }, 30000)) << (last() && last()->windowTitle ? *last()->windowTitle : "no title");
    EXPECT_FALSE(last()->appName.empty()) << "the name and time stay";
}

}  // namespace
}  // namespace tessaloom
