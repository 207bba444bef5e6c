// The connectors page against real pieces: gnome-keyring on a private bus of
// the test's own and the services played by a loopback server at the
// connector origin.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/CatalogKit.hpp"
#include "TessaloomApp/Views/Connectors/ConnectorCatalogView.hpp"
#include "TessaloomApp/Views/Connectors/CustomizeView.hpp"
#include "TessaloomCore/Chat/ConnectorHosts.hpp"
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/SessionBus.hpp"
#include "support/PrivateBus.hpp"
#include "support/ScreenThreadWaits.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/MemoryVault.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <atomic>
#include <thread>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::settle;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A Figma folder with one file holding one text, for the token "figd_good"
// only; `broken` makes the service answer with an HTML error page.
struct Figma {
    LoopbackServer server;
    bool broken = false;
    Figma() {
        server.on("/v2/folders/f-1/files", [this](const LoopRequest& r) {
            if (broken) return LoopResponse{502, "<html><body>Bad gateway</body></html>"};
            if (r.header("x-figma-token") != "figd_good") return LoopResponse{403, R"({"err":"Invalid token"})"};
            return LoopResponse{200, R"({"files":[{"key":"k1","name":"설정 화면","last_modified":"2026-01-01"}]})"};
        });
        server.on("/v1/files/k1", [](const LoopRequest&) {
            return LoopResponse{200, R"({"name":"설정 화면","document":{"children":[{"characters":"알림 켜기"}]}})"};
        });
    }
};

struct PageFixture {
    testing::PrivateBus bus{true};
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    // Declared before the app state, so that it outlives it.
    std::unique_ptr<testing::SessionBus> session;
    std::shared_ptr<SecretServiceVault> vault = std::make_shared<SecretServiceVault>("com.ombrik.test.pages");
    std::unique_ptr<AppState> state;

    PageFixture() {
        session = std::make_unique<testing::SessionBus>(bus.address);
        AppSettings().save(defaults, nullptr);
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.vault = vault;
        state = std::make_unique<AppState>(std::move(options));
    }
    // What the keyring holds, as the test looks it up itself.
    std::string stored(const std::string& account) {
        const testing::ScaffoldingWaits scaffolding;
        return state->connectors().secrets().load(account);
    }
    // The page's read of the sign-ins answered.
    bool signInsRead() { return settle([&] { return !state->signIns().reading(); }); }
};

QAbstractButton* button(QWidget* in, const QString& name) {
    for (auto* b : in->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}
QLineEdit* field(QWidget* in, const QString& name) {
    for (auto* f : in->findChildren<QLineEdit*>())
        if (f->accessibleName() == name) return f;
    return nullptr;
}

TEST(ConnectorPages, aPastedTokenIsCheckedKeptOnlyInTheKeyringCheckedAgainAndDisconnected) {
    Figma figma;
    testing::ScopedEnv origin(ConnectorHosts::kOverrideVariable, figma.server.url().c_str());
    PageFixture f;
    ASSERT_FALSE(f.bus.address.empty());
    ConnectorCatalogView page(*f.state);
    page.show();
    const ConnectorEntry entry = *ConnectorEntry::find("figma");

    button(&page, "Figma 연결")->click();
    ASSERT_TRUE(settle([&] { return page.externalSheet() != nullptr; }));
    QDialog* sheet = page.externalSheet();
    EXPECT_EQ(page.selectedID, "figma");
    QAbstractButton* connect = button(sheet, "연결");
    field(sheet, "폴더 ID")->setText("f-1");
    testing::keep(testing::render(*sheet), "connector-pasted-sheet");
    field(sheet, "토큰 또는 API 키")->setText("  \n");
    EXPECT_FALSE(connect->isEnabled()) << "a blank secret cannot be sent";

    // A rejected token: the sheet stays with its message, nothing is kept.
    field(sheet, "토큰 또는 API 키")->setText("figd_bad");
    connect->click();
    ASSERT_TRUE(settle([&] { return !page.connecting && page.externalError; }));
    EXPECT_FALSE(page.externalError->contains("figd_bad"));
    EXPECT_EQ(f.stored("plugin-figma"), "");
    EXPECT_FALSE(page.connected.contains("figma"));

    field(sheet, "토큰 또는 API 키")->setText("figd_good\n");
    connect->click();
    ASSERT_TRUE(settle([&] { return page.connected.contains("figma"); }));
    EXPECT_FALSE(page.externalConnector);
    EXPECT_TRUE(page.externalCredential.isEmpty());
    EXPECT_EQ(f.stored("plugin-figma"), R"({"accessToken":"figd_good","resource":"f-1"})");
    // The secret is in the keyring only: neither the defaults nor the log hold it.
    for (const auto& file : fs::recursive_directory_iterator(f.dir.path())) {
        if (!file.is_regular_file()) continue;
        EXPECT_EQ(slurp(file.path()).find("figd_good"), std::string::npos) << file.path();
    }
    EXPECT_EQ(slurp(AppLog::fileURL()).find("figd_good"), std::string::npos);

    testing::keep(testing::render(page, {1100, 800}), "connector-detail");
    page.checkConnection(entry);
    ASSERT_TRUE(settle([&] { return !page.connecting; }));
    EXPECT_EQ(page.notice, "Figma에서 디자인 파일과 화면 텍스트 응답을 확인했어요.");
    ASSERT_TRUE(page.noticeBox());
    EXPECT_EQ(page.noticeBox()->title(), QStringLiteral("커넥터 연결"));
    EXPECT_EQ(page.noticeBox()->message(), *page.notice);

    figma.broken = true;
    page.checkConnection(entry);
    ASSERT_TRUE(settle([&] { return !page.connecting; }));
    ASSERT_TRUE(page.notice);
    EXPECT_TRUE(page.notice->startsWith("Figma 검사 실패 · ")) << page.notice->toStdString();
    EXPECT_FALSE(page.notice->contains("figd_good"));
    EXPECT_FALSE(page.notice->contains("<html")) << "an error page is not shown as it came";
    EXPECT_EQ(page.noticeBox()->message(), *page.notice) << "the open notice says the latest outcome";

    // Reopening shows the kept folder and an empty secret.
    ASSERT_TRUE(f.signInsRead());
    page.prepareCredentials(entry);
    EXPECT_EQ(field(page.externalSheet(), "폴더 ID")->text(), "f-1");
    EXPECT_TRUE(field(page.externalSheet(), "토큰 또는 API 키")->text().isEmpty());
    button(page.externalSheet(), "취소")->click();
    EXPECT_FALSE(page.externalConnector);

    page.disconnect("figma");
    EXPECT_TRUE(page.connecting) << "the keyring is asked off the screen";
    ASSERT_TRUE(settle([&] { return !page.connecting; }));
    EXPECT_FALSE(page.connected.contains("figma"));
    EXPECT_EQ(f.stored("plugin-figma"), "");
    EXPECT_EQ(page.selectedID, "figma") << "the detail stays open, not connected";
}

TEST(ConnectorPages, theGoogleSheetChoosesServicesAndSaysWhenThisBuildCannotSignIn) {
    PageFixture f;
    testing::ScopedEnv noClient("TESSALOOM_GOOGLE_CLIENT_ID", "");
    ConnectorCatalogView page(*f.state);
    page.show();
    page.install(*ConnectorEntry::find("drive"));
    ASSERT_TRUE(page.googleSheet());
    QDialog* sheet = page.googleSheet();
    auto* gmail = qobject_cast<QCheckBox*>(button(sheet, "Gmail"));
    auto* drive = qobject_cast<QCheckBox*>(button(sheet, "Google Drive"));
    ASSERT_TRUE(gmail && drive);
    EXPECT_FALSE(gmail->isChecked());
    EXPECT_TRUE(drive->isChecked());
    QAbstractButton* go = button(sheet, "Google에서 계속");
    drive->setChecked(false);
    EXPECT_FALSE(go->isEnabled());
    gmail->setChecked(true);
    drive->setChecked(true);
    EXPECT_EQ(page.googleSelection, (std::set<std::string>{"drive", "gmail"}));
    go->click();
    ASSERT_TRUE(settle([&] { return !page.connecting; })) << "whether this build can sign in is asked off the screen";
    EXPECT_EQ(page.notice, "이 빌드에는 Google 연결 정보가 아직 없습니다. 앱 제공자가 OAuth 앱을 등록해야 사용할 수 있습니다.");
    EXPECT_TRUE(page.connected.empty());
}

TEST(ConnectorPages, searchMatchesNamesAndSummariesAndTheFilterKeepsCatalogueOrder) {
    PageFixture f;
    ConnectorCatalogView page(*f.state);
    struct Case { const char* query; bool connectedOnly; std::vector<std::string> ids; };
    const Case cases[] = {
        {"drive", false, {"drive"}},
        {"PR", false, {"github"}},
        {"gmail", false, {"gmail"}},
        {"수정하지", false, {}},  // only in descriptions
        {"   ", true, {"figma", "slack"}},
    };
    // The clear button shows for any text, even a space, and empties it.
    QLineEdit* search = page.header()->field();
    EXPECT_TRUE(page.header()->clearButton()->isHidden());
    search->setText(" ");
    EXPECT_FALSE(page.header()->clearButton()->isHidden());
    page.header()->clearButton()->click();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(page.query.isEmpty());

    page.connected = {"slack", "figma"};
    for (const Case& c : cases) {
        page.query = QString::fromUtf8(c.query);
        page.connectedOnly = c.connectedOnly;
        std::vector<std::string> ids;
        for (const auto& e : page.filtered()) ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

TEST(ConnectorPages, theCustomizeColumnListsInstalledCatalogueConnectorsAndOpensTheirDetail) {
    PageFixture f;
    {
        const testing::ScaffoldingWaits scaffolding;
        f.state->connectors().secrets().save(R"({"accessToken":"t","resource":"f-1"})", "plugin-figma");
        f.state->connectors().secrets().save(R"({"accessToken":"t"})", "plugin-gcal");
    }
    f.state->customizeSection = CustomizeSection::skills;
    CustomizeView view(*f.state);
    view.show();
    ASSERT_TRUE(settle([&] { return view.catalog()->connected.contains("figma"); }));
    EXPECT_EQ(view.catalog()->connected, std::set<std::string>{"figma"}) << "a calendar token is no catalogue entry";
    ASSERT_TRUE(settle([&] { return button(&view, "Figma") != nullptr; }));
    button(&view, "Figma")->click();
    EXPECT_EQ(f.state->customizeSection, CustomizeSection::connectors);
    EXPECT_EQ(view.catalog()->selectedID, "figma");
    // Choosing a section returns the connector page to its list.
    button(&view, "커넥터")->click();
    EXPECT_FALSE(view.catalog()->selectedID);
}

// A service that answers the check with something other than its API: each
// check ends with a Korean message, within the read's idle limit, and the
// token goes nowhere else.
TEST(ConnectorPages, aMisbehavingServiceEndsTheCheckWithAKoreanMessageAndKeepsTheToken) {
    std::atomic<const char*> mode = "";
    std::atomic<bool> release = false;
    LoopbackServer elsewhere;
    elsewhere.on("/v2/folders/f-1/files", [](const LoopRequest&) { return LoopResponse{200, R"({"files":[]})"}; });
    LoopbackServer figma;
    figma.on("/v2/folders/f-1/files", [&](const LoopRequest&) {
        const std::string_view now = mode.load();
        if (now == "html") return LoopResponse{200, "<html><body>로그인하세요</body></html>", "text/html"};
        if (now == "huge") return LoopResponse{200, "[\"" + std::string(10u << 20, 'x') + "\"]"};
        if (now == "redirect") {
            LoopResponse moved{302, ""};
            moved.headers["Location"] = elsewhere.url() + "/v2/folders/f-1/files";
            return moved;
        }
        // A service that takes the request and never answers.
        for (int i = 0; i < 600 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return LoopResponse{200, R"({"files":[]})"};
    });
    testing::ScopedEnv origin(ConnectorHosts::kOverrideVariable, figma.url().c_str());
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppSettings().save(defaults, nullptr);
    AppStateOptions options = testing::stateOptions(dir, defaults);
    auto vault = std::make_shared<testing::MemoryVault>();
    vault->items["plugin-figma"] = R"({"accessToken":"figd_good","resource":"f-1"})";
    options.vault = vault;
    AppState state(std::move(options));
    ConnectorCatalogView page(state);
    page.show();
    ASSERT_TRUE(settle([&] { return page.connected.contains("figma"); }));

    struct Case { const char* mode; const char* message; };
    const Case cases[] = {
        {"html", "외부 서비스의 응답을 읽을 수 없습니다. 주소와 권한을 확인하세요."},
        {"huge", "외부 응답이 너무 큽니다."},
        {"redirect", "외부 서비스 HTTP 302. API 키·권한·사용량을 확인하세요."},
        {"hang", "서버가 18초 동안 응답하지 않아 요청을 중단했습니다"},
    };
    for (const Case& c : cases) {
        mode = c.mode;
        page.checkConnection(*ConnectorEntry::find("figma"));
        ASSERT_TRUE(settle([&] { return !page.connecting; }, 40000)) << c.mode;
        ASSERT_TRUE(page.notice) << c.mode;
        EXPECT_EQ(*page.notice, QStringLiteral("Figma 검사 실패 · ") + QString::fromUtf8(c.message)) << c.mode;
        EXPECT_FALSE(page.notice->contains("figd_good")) << c.mode;
    }
    release = true;
    EXPECT_TRUE(elsewhere.requests().empty()) << "a redirect to another host is not followed with the token";
    EXPECT_TRUE(page.connected.contains("figma")) << "a failed check does not disconnect";
    EXPECT_EQ(vault->item("plugin-figma"), R"({"accessToken":"figd_good","resource":"f-1"})");
}

TEST(ConnectorPages, usingAConnectorInChatOpensANewConversationThatMayReadItWithThePromptUnsent) {
    LoopbackServer model;
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppStateOptions options = testing::chatStateOptions(dir, defaults, model.url());
    auto vault = std::make_shared<testing::MemoryVault>();
    vault->items["plugin-figma"] = R"({"accessToken":"t","resource":"f-1"})";
    vault->items["plugin-github"] = R"({"accessToken":"t"})";
    options.vault = vault;
    AppState state(std::move(options));
    ASSERT_TRUE(state.chat());
    ChatState& chat = *state.chat();
    CustomizeView view(state);
    view.resize(1100, 800);
    view.show();
    ConnectorCatalogView& page = *view.catalog();
    ASSERT_TRUE(settle([&] { return page.connected == std::set<std::string>{"figma", "github"}; }));

    struct Case {
        const char* id;
        int example;  // the detail page's main button hands the first one
        std::vector<std::string> connectors;
        bool github;
    };
    for (const Case& c : {Case{"figma", 0, {"figma"}, false}, Case{"github", 1, {}, true}}) {
        const ConnectorEntry entry = *ConnectorEntry::find(c.id);
        const std::string prompt = entry.examples.at(c.example);
        state.selectTab(MainTab::connectors);
        page.select(c.id);
        QAbstractButton* pressed = c.example == 0 ? button(&page, "채팅에서 사용해 보기")
                                                  : button(&page, QString::fromStdString(prompt));
        ASSERT_TRUE(pressed) << c.id;
        pressed->click();
        ASSERT_TRUE(settle([&] { return state.selectedTab == MainTab::chat; })) << c.id;
        EXPECT_EQ(chat.draft(), prompt) << c.id;
        EXPECT_TRUE(chat.messages().empty()) << c.id << ": the prompt waits in the composer";
        EXPECT_FALSE(chat.activeMessage()) << c.id;
        // A new conversation each time: the earlier connector is not carried over.
        EXPECT_EQ(chat.current().scope.connectors, c.connectors) << c.id;
        EXPECT_EQ(chat.current().scope.useGitHub, c.github) << c.id;
    }
}

}  // namespace
}  // namespace tessaloom
