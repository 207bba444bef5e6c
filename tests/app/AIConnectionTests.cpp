// GIO before Qt, whose "signals" would otherwise rename a field of GIO's.
#include <gio/gio.h>

#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomApp/Model/ModelErrorText.hpp"
#include "TessaloomApp/Model/ModelListCache.hpp"
#include "TessaloomApp/Shell/AccountPopover.hpp"
#include "TessaloomApp/State/GnomeExtensionAccess.hpp"
#include "TessaloomApp/Desktop/SpeechModelDownload.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Shell/OnboardingSheet.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/RecordingDesktops.hpp"
#include "support/FakeKWin.hpp"
#include "support/HeldVault.hpp"
#include "support/LoopbackServer.hpp"
#include "support/PrivateBus.hpp"
#include "support/ShellSettings.hpp"
#include "support/TestSupport.hpp"
#include "support/TestTokens.hpp"
#include "WidgetTestSupport.hpp"

#include <QAccessible>
#include <QCoreApplication>
#include <QAbstractButton>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <QLineEdit>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace tessaloom {
namespace {
using namespace tessaloom::testing;
using json = nlohmann::json;

TEST(ModelErrorText, friendlyLines) {
    const std::string line81(81, 'x');
    const std::string line80(80, 'x');
    struct Case {
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"(HTTP 429: {"error":{"type":"usage_limit_reached","resets_in_seconds": 90000}})",
         "사용량 한도에 도달했어요. 1일 1시간 뒤 다시 쓸 수 있어요"},
        {R"(HTTP 429: {"resets_in_seconds":1800})", "사용량 한도에 도달했어요. 0시간 뒤 다시 쓸 수 있어요"},
        {R"(HTTP 429: {"resets_in_seconds":5399})", "사용량 한도에 도달했어요. 1시간 뒤 다시 쓸 수 있어요"},
        {R"(HTTP 429: {"resets_in_seconds":172800})", "사용량 한도에 도달했어요. 2일 0시간 뒤 다시 쓸 수 있어요"},
        {"HTTP 429: slow down", "사용량 한도에 도달했어요"},
        {R"(HTTP 429: {"resets_in_seconds":99999999999999999999999})", "사용량 한도에 도달했어요"},
        {"HTTP 401: usage_limit_reached", "사용량 한도에 도달했어요"},
        {"HTTP 403: forbidden", "다시 로그인해야 해요"},
        {"HTTP 502: bad gateway", "서버가 잠시 응답하지 않아요"},
        {"HTTP 404: not here\nmore", "HTTP 404: not here"},
        {"\n\nthird\nfourth", "third"},
        {line81, line80 + "…"},
        {line80, line80},
        {std::string(79, 'x') + "한글", std::string(79, 'x') + "한…"},
        {"", ""},
        // Keys and tokens a server quotes back never reach the screen.
        {"HTTP 400: Incorrect API key provided: sk-live1234567890", "HTTP 400: Incorrect API key provided: sk-***"},
        {"rejected Authorization: Bearer abc.def.ghi", "rejected Authorization: ***"},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelErrorText::friendly(c.message), c.expected) << c.message;
}

TEST(ModelErrorText, verificationLines) {
    const CodexModel a{"a", "A", {}}, b{"b", "B", {}}, c{"c", "C", {}};
    EXPECT_EQ(ModelErrorText::verification({}, "없음"), "없음");
    EXPECT_EQ(ModelErrorText::verification({{a}, {}, true}, "없음"), std::nullopt);
    CodexModelVerification v{{a}, {{b, "HTTP 503: down"}, {c, "HTTP 403: no"}}, true};
    EXPECT_EQ(ModelErrorText::verification(v, "없음"), "B: 서버가 잠시 응답하지 않아요\nC: 다시 로그인해야 해요");
}

TEST(ModelListCache, freshForItsAccountOnly) {
    TempDir dir;
    UserDefaults defaults(dir / "d.json");
    const std::vector<CodexModel> models{{"m", "M", "low"}};
    ModelListCache::write(defaults, "me@example.com", 1000, {models, std::nullopt});
    const auto hit = ModelListCache::read(defaults, "me@example.com", 1000 + 3599, 3600);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->organize, models);
    EXPECT_FALSE(hit->chat);
    EXPECT_FALSE(ModelListCache::read(defaults, "me@example.com", 1000 + 3600, 3600)) << "expired";
    EXPECT_FALSE(ModelListCache::read(defaults, "me@example.com", 999, 3600)) << "saved in the future";
    EXPECT_FALSE(ModelListCache::read(defaults, "other@example.com", 1001, 3600)) << "another account";
    defaults.setJSON(ModelListCache::kKey, R"({"account":"me@example.com","savedAt":"x"})");
    EXPECT_FALSE(ModelListCache::read(defaults, "me@example.com", 1001, 3600));
}

// The widget shown (layouts built later settle only in a shown widget) and
// rendered as the event loop leaves it.
QImage settled(QWidget& w, QSize size) {
    w.resize(size);
    w.show();
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    return render(w, size);
}

std::string pongEvents() {
    const json done = {{"type", "response.output_item.done"},
                       {"item", {{"type", "function_call"}, {"arguments", R"({"ok":true})"}}}};
    const json completed = {{"type", "response.completed"}, {"response", {{"status", "completed"}}}};
    return "event: x\ndata: " + done.dump() + "\n\nevent: x\ndata: " + completed.dump() + "\n\n";
}

// The ChatGPT backend: the model list, the usage and one responses endpoint
// whose answer depends on the model asked for.
struct FakeChatGPT {
    LoopbackServer server;
    std::string models = R"({"models":[{"slug":"a","display_name":"A"},{"slug":"b","display_name":"B"},
                                       {"slug":"c","display_name":"C"}]})";
    FakeChatGPT() {
        server.on("/backend-api/codex/models", [this](const LoopRequest&) { return LoopResponse{200, models}; });
        server.on("/backend-api/codex/responses", [](const LoopRequest& r) {
            const std::string model = json::parse(r.body).value("model", "");
            if (model == "b") return LoopResponse{400, R"({"detail":"The 'b' model is not supported"})"};
            if (model == "c") return LoopResponse{502, "bad gateway"};
            return LoopResponse{200, pongEvents(), "text/event-stream"};
        });
        server.on("/backend-api/wham/usage", [](const LoopRequest&) {
            return LoopResponse{200, R"({"rate_limit":{"primary_window":{"used_percent":"x"},
                "secondary_window":{"used_percent":12.5,"limit_window_seconds":604800}}})"};
        });
    }
};

struct Fixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    FakeChatGPT chatgpt;
    std::filesystem::path authFile = dir / "codex-auth.json";
    std::unique_ptr<AppState> state;

    std::string issuer = "http://127.0.0.1:9";

    std::shared_ptr<SecretVault> vault;

    explicit Fixture(const std::string& settingsJSON, bool firstRun = false, std::string issuerURL = {},
                     std::shared_ptr<SecretVault> keyring = {})
        : vault(std::move(keyring)) {
        if (!issuerURL.empty()) issuer = issuerURL;
        defaults.setBool("tessaloom.onboardingCompleted", !firstRun);
        defaults.setJSON("tessaloom.settings.v1", settingsJSON);
        if (!firstRun)
            CodexAuthStore(authFile).save(
                CodexTokens{idToken(), accessToken(4'000'000'000, "acct-1"), "r1", 1'900'000'000});
        start();
    }
    void start() {
        state.reset();
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.collectorEnvironment.displayName = "";
        options.batchInterval = 3600;
        options.codexAuth = std::make_shared<CodexAuthManager>(
            CodexAuthStore(authFile), CodexOAuthClient(issuer), systemClock(),
            [](double, std::stop_token stop) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); throwIfCancelled(stop); });
        options.codexHost = chatgpt.server.url();
        if (vault) options.vault = vault;
        state = std::make_unique<AppState>(std::move(options));
    }
    void signedIn() {
        state->connection().refreshCodexStatus();
        ASSERT_TRUE(settle(
            [&] { return state->connection().codexStatus.loggedIn && !state->connection().codexModelsLoading; }));
    }
    std::size_t listings() const { return chatgpt.server.requests("/backend-api/codex/models").size(); }
};

constexpr const char* kCodexOrganizing =
    R"({"llmProvider":"codex","codexModel":"gone","chatSameAsOrganize":false,"chatProvider":"openai"})";

TEST(AIConnection, modelListsKeepUsableModelsReplaceAMissingChoiceAndAreReusedWhileFresh) {
    Fixture f(kCodexOrganizing);
    f.signedIn();
    ASSERT_TRUE(settle(
        [&] { return !f.state->connection().codexModels.empty() && !f.state->connection().codexModelsLoading; }));
    ASSERT_EQ(f.state->connection().codexModels.size(), 1u);
    EXPECT_EQ(f.state->connection().codexModels[0].slug, "a") << "b is not offered, c failed";
    EXPECT_EQ(f.state->connection().codexModelsError, QStringLiteral("C: 서버가 잠시 응답하지 않아요"));
    EXPECT_EQ(f.state->settings.codexModel, "a");
    EXPECT_NE(f.defaults.jsonValue("tessaloom.settings.v1")->find(R"("codexModel":"a")"), std::string::npos)
        << "the correction is saved";
    ASSERT_TRUE(settle([&] { return f.state->connection().codexUsage.has_value(); }));
    EXPECT_FALSE(f.state->connection().codexUsage->primary) << "a share that is no number";
    ASSERT_TRUE(f.state->connection().codexUsage->secondary);

    // A list with a failure is not trusted for the next launch; a clean one is.
    f.chatgpt.models = R"({"models":[{"slug":"a","display_name":"A"}]})";
    f.start();
    f.signedIn();
    EXPECT_EQ(f.listings(), 2u);
    ASSERT_EQ(f.state->connection().codexModels.size(), 1u);
    EXPECT_FALSE(f.state->connection().codexModelsError);
    f.start();
    f.signedIn();
    EXPECT_EQ(f.listings(), 2u) << "the verified list of this account is reused";
    ASSERT_EQ(f.state->connection().codexModels.size(), 1u);
    f.state->connection().loadCodexModels(true);
    EXPECT_TRUE(f.state->connection().codexModelsLoading);
    ASSERT_TRUE(settle([&] { return !f.state->connection().codexModelsLoading; }));
    EXPECT_EQ(f.listings(), 3u) << "a forced load always asks";
}

TEST(AIConnection, modelListFailuresAndStaleRequests) {
    Fixture f(kCodexOrganizing);
    f.chatgpt.models = R"({"models":[]})";
    f.signedIn();
    EXPECT_EQ(f.state->connection().codexModelsError,
              QStringLiteral("모델 확인 실패: 서버가 응답을 만들지 못함: 모델 후보 목록이 비어 있습니다."));
    EXPECT_TRUE(f.state->connection().codexModels.empty());
    EXPECT_EQ(f.state->settings.codexModel, "gone") << "no setting changes without usable models";

    // A stopped request writes nothing, even when its answer comes later.
    f.chatgpt.models = R"({"models":[{"slug":"a","display_name":"A"}]})";
    f.state->connection().loadCodexModels(true);
    f.state->connection().cancelCodexModelLoading(true);
    EXPECT_FALSE(f.state->connection().codexModelsLoading);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_TRUE(settle(
        [&] { return f.state->connection().codexModels.empty() && !f.state->connection().codexModelsError; }, 30000));
}

// The settings ask for the sign-in each time they are shown: a second ask
// while the keyring holds the first read back must not wait for it on the
// GUI thread, and is answered by a read made after it asked.
TEST(AIConnection, aSignInReadHeldByTheKeyringNeverHoldsTheNextAsk) {
    TempDir dir;
    auto keyring = std::make_shared<testing::HeldVault>();
    ConnectionStateOptions options;
    options.codexAuth = std::make_shared<CodexAuthManager>(CodexAuthStore(keyring, dir / "codex-auth.json"),
                                                           CodexOAuthClient("http://127.0.0.1:9"));
    ConnectionState connection(std::move(options));
    std::vector<std::string> answered;
    connection.readSignInStatus([&](std::optional<CodexAuthStatus>) { answered.push_back("first"); });
    ASSERT_TRUE(keyring->waitForReads(1));
    connection.readSignInStatus([&](std::optional<CodexAuthStatus>) { answered.push_back("second"); });
    connection.readSignInStatus([&](std::optional<CodexAuthStatus>) { answered.push_back("third"); });
    EXPECT_FALSE(keyring->gaveUp()) << "the second ask waited on the GUI thread for the held read";
    EXPECT_EQ(keyring->reads(), 1);

    keyring->release();
    ASSERT_TRUE(settle([&] { return answered.size() == 3; }));
    EXPECT_EQ(answered, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(keyring->reads(), 2) << "the later asks share one read made after they asked";
}

TEST(AIConnection, signOutThatCannotDeleteTheSignInTellsTheUser) {
    Fixture f(kCodexOrganizing);
    f.signedIn();
    // The sign-in stands where a file cannot simply be removed.
    std::filesystem::remove(f.authFile);
    std::filesystem::create_directories(f.authFile / "keep");
    f.state->connection().logoutCodex();
    ASSERT_TRUE(settle([&] { return f.state->connection().codexMessage.has_value(); }));
    EXPECT_TRUE(f.state->connection().codexMessage->startsWith(QStringLiteral("로그아웃하지 못했어요")))
        << f.state->connection().codexMessage->toStdString();
    EXPECT_TRUE(f.state->connection().codexModels.empty());
}

// Counts its runs; stands in for the organizer the program builds.
struct CountingOrganizer : Organizer {
    std::shared_ptr<std::atomic<int>> runs;
    explicit CountingOrganizer(std::shared_ptr<std::atomic<int>> r) : runs(std::move(r)) {}
    OrganizerOutcome runIfDue(bool, std::stop_token) override {
        ++*runs;
        return {};
    }
    void setModels(std::shared_ptr<LLMClient>, ActivityJudging) override {}
    void setScreenCards(bool) override {}
};

// The model lists load in the ready phase only, finishing the first run waits
// for them before its batch, and a lost sign-in takes them along.
TEST(AIConnection, modelListsFollowThePhasesAndTheSignIn) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    organizerFactory() = [runs](const OrganizerSetup&) { return std::make_unique<CountingOrganizer>(runs); };
    Fixture f(R"({"llmProvider":"codex","codexModel":"a"})", true);
    CodexAuthStore(f.authFile).save(CodexTokens{idToken(), accessToken(4'000'000'000, "acct-1"), "r1", 1'900'000'000});
    f.start();
    organizerFactory() = {};
    f.state->selectedTab = MainTab::chat;
    f.state->bootstrap();
    ASSERT_TRUE(settle([&] { return f.state->bootstrapped; }));
    EXPECT_EQ(f.state->phase, AppPhase::permissions);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.listings(), 0u) << "no lists before the first run is finished";

    f.state->completeOnboarding();
    EXPECT_EQ(f.state->phase, AppPhase::ready);
    EXPECT_EQ(f.state->selectedTab, MainTab::graph) << "finishing the first run shows the graph";
    bool early = false;
    ASSERT_TRUE(settle([&] {
        early = early || (*runs > 0 && f.state->connection().codexModels.empty());
        return *runs > 0;
    }));
    EXPECT_FALSE(early) << "the first batch ran before the lists were there";
    EXPECT_EQ(f.listings(), 1u);
    ASSERT_FALSE(f.state->connection().codexModels.empty());

    std::filesystem::remove(f.authFile);
    f.state->handleAuthLossIfNeeded();
    ASSERT_TRUE(settle([&] { return f.state->phase == AppPhase::login; }));
    EXPECT_TRUE(f.state->connection().codexModels.empty());
    EXPECT_TRUE(f.state->connection().chatCodexModels.empty());
    EXPECT_FALSE(f.state->connection().codexModelsError);
}

TEST(AIConnection, choosingAChatModelSplitsTheChatFromOrganizing) {
    Fixture f(R"({"llmProvider":"codex","codexModel":"a"})");
    const AppSettings before = f.state->settings;
    f.state->connection().selectChatModel("");
    f.state->connection().selectChatModel("a");  // the chat's model already
    EXPECT_EQ(f.state->settings, before);
    EXPECT_FALSE(f.defaults.jsonValue("tessaloom.settings.v1")->contains(R"("chatCodexModel":"b")"));

    f.state->connection().selectChatModel("b");
    EXPECT_FALSE(f.state->settings.chatSameAsOrganize);
    EXPECT_EQ(f.state->settings.chatProvider, "codex");
    EXPECT_EQ(f.state->settings.chatCodexModel, "b");
    EXPECT_EQ(f.state->settings.codexModel, "a") << "organizing keeps its model";
    EXPECT_TRUE(f.defaults.jsonValue("tessaloom.settings.v1")->contains(R"("chatCodexModel":"b")")) << "saved";
    f.state->connection().selectChatModel("b");
    EXPECT_EQ(f.state->settings.chatCodexModel, "b");
}

// An OpenAI-compatible server that takes one key.
struct CompletionsServer {
    LoopbackServer server;
    std::atomic<int> delayMs{0};
    // While set, a check waits for the test to let it go.
    std::atomic<bool> held{false};
    CompletionsServer() {
        server.on("/v1/models", [](const LoopRequest&) { return LoopResponse{200, R"({"data":[]})"}; });
        server.on("/v1/chat/completions", [this](const LoopRequest& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            for (int i = 0; i < 1200 && held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (r.header("authorization") != "Bearer sk-good-key-0001")
                return LoopResponse{401, R"({"error":"Incorrect API key provided: )" +
                                             r.header("authorization").substr(7) + R"("})"};
            const json body = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", R"({"ok":true})"}}}}}}}}}}},
                               {"model", "local-model"},
                               {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 2}}}};
            return LoopResponse{200, body.dump()};
        });
    }
};

TEST(AIConnection, apiKeyTestRunsOnADraftAndTheNewestTestWins) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1","llmModel":"saved"})");
    CompletionsServer server;
    const std::string saved = *f.defaults.jsonValue("tessaloom.settings.v1");
    auto draft = [&](const std::string& url, const std::string& key) {
        AppSettings s = f.state->settings;
        s.llmBaseURL = url;
        s.llmModel = "local-model";
        s.llmAPIKey = key;
        return s;
    };
    struct Case {
        std::string url, key;
        bool passed;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {server.server.url() + "/v1", "sk-good-key-0001", true, "연결됨. local-model 응답 정상"},
        {server.server.url() + "/v1", "sk-wrong-key-0002", false, "서버는 응답하지만 호출에 실패했습니다.\n"},
        {"http://127.0.0.1:9/v1", "sk-good-key-0001", false, "서버에 연결할 수 없습니다. 서버가 켜져 있는지 확인하세요.\n"},
    };
    for (const auto& c : cases) {
        f.state->connection().testLLM(draft(c.url, c.key));
        EXPECT_EQ(f.state->connection().llmTestResult, QStringLiteral("확인 중…"));
        ASSERT_TRUE(settle([&] { return !f.state->connection().llmTesting; })) << c.url;
        EXPECT_EQ(f.state->connection().llmTestPassed, c.passed) << c.key;
        const std::string text = f.state->connection().llmTestResult->toStdString();
        EXPECT_TRUE(text.starts_with(c.starts)) << text;
        EXPECT_EQ(text.find("wrong-key"), std::string::npos) << "a key never shows: " << text;
    }
    EXPECT_EQ(f.state->settings.llmModel, "saved") << "a draft under test is not applied";
    EXPECT_EQ(*f.defaults.jsonValue("tessaloom.settings.v1"), saved) << "nor saved";

    // The first test is slow; the second ends first and its answer stands.
    server.delayMs = 800;
    f.state->connection().testLLM(draft(server.server.url() + "/v1", "sk-good-key-0001"));
    f.state->connection().testLLM(draft("http://127.0.0.1:9/v1", "sk-good-key-0001"));
    ASSERT_TRUE(settle([&] { return !f.state->connection().llmTesting; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.state->connection().llmTestPassed, false);
    EXPECT_TRUE(f.state->connection().llmTestResult->startsWith(QStringLiteral("서버에 연결할 수 없습니다")));
}

// The sign-in issuer: one device code that stays pending until approved.
struct FakeIssuer {
    LoopbackServer server;
    std::atomic<bool> approved{false};
    FakeIssuer() {
        server.on("/api/accounts/deviceauth/usercode", [](const LoopRequest&) {
            return LoopResponse{200, R"({"device_auth_id":"dev-1","user_code":"ABCD-EFGH","interval":"1"})"};
        });
        server.on("/api/accounts/deviceauth/token", [this](const LoopRequest&) {
            if (!approved) return LoopResponse{403, R"({"error":"authorization_pending"})"};
            return LoopResponse{200, R"({"authorization_code":"code-1","code_verifier":"ver-1"})"};
        });
        server.on("/oauth/token", [](const LoopRequest&) {
            return LoopResponse{200, json{{"id_token", idToken()},
                                          {"access_token", accessToken(4'000'000'000, "acct-1")},
                                          {"refresh_token", "r1"}}
                                         .dump()};
        });
    }
};

void bootstrapped(Fixture& f) {
    f.state->bootstrap();
    ASSERT_TRUE(settle([&] { return f.state->bootstrapped; }));
}

TEST(OnboardingSheet, initialPageFollowsTheExactWord) {
    using M = OnboardingSheet::Method;
    const std::vector<std::pair<const char*, M>> cases = {
        {"chatgpt", M::chatgpt}, {"apikey", M::apiKey}, {"judge", M::judge}, {"zul", M::judgeZul},
        {"ChatGPT", M::choose},  {"", M::choose},       {nullptr, M::choose}};
    for (const auto& [raw, method] : cases) EXPECT_EQ(OnboardingSheet::methodFromRaw(raw), method) << (raw ? raw : "unset");
}

TEST(OnboardingSheet, everyPageIsDrawn) {
    Fixture f(R"({"llmProvider":"codex"})", true);
    bootstrapped(f);
    ASSERT_EQ(f.state->onboardingStep, OnboardingStep::login);
    OnboardingSheet sheet(*f.state);
    using M = OnboardingSheet::Method;
    const std::vector<std::pair<M, const char*>> pages = {{M::choose, "onboarding-choose"},
                                                          {M::chatgpt, "onboarding-chatgpt"},
                                                          {M::apiKey, "onboarding-apikey"},
                                                          {M::judge, "onboarding-judge"},
                                                          {M::judgeZul, "onboarding-zul"}};
    for (const auto& [method, name] : pages) {
        sheet.setMethod(method);
        keep(settled(sheet, QSize(1180, 760)), name);
    }
    f.state->connection().deviceCode = DeviceCode{"https://auth.example/codex/device", "WXYZ-1234", "dev", 5, 0};
    f.state->connection().codexMessage = QStringLiteral("기기 코드 로그인이 꺼져 있어요");
    sheet.setMethod(M::chatgpt);
    keep(settled(sheet, QSize(1180, 760)), "onboarding-chatgpt-code");
    f.state->onboardingStep = OnboardingStep::permissions;
    emit f.state->changed();
    keep(settled(sheet, QSize(1180, 760)), "onboarding-permissions");
}

// A first run by API key, from the key page to a recording program whose
// choices survive a restart.
TEST(OnboardingSheet, apiKeyPathKeepsOnlyATestedKey) {
    CompletionsServer server;
    Fixture f(R"({"llmProvider":"codex"})", true);
    bootstrapped(f);
    ASSERT_EQ(f.state->phase, AppPhase::login);
    {
    OnboardingSheet sheet(*f.state);
    sheet.setMethod(OnboardingSheet::Method::apiKey);
    sheet.apiURLField()->setText("   ");
    sheet.apiModelField()->setText("local-model");
    EXPECT_FALSE(sheet.apiKeyReady()) << "an address of spaces only";

    struct Case {
        std::string url, key, notice;
    };
    const std::vector<Case> failures = {
        {server.server.url() + "/v1", "sk-wrong-key-0002", "서버는 응답하지만 호출에 실패했습니다."},
        {"http://127.0.0.1:9/v1", "sk-good-key-0001", "서버에 연결할 수 없습니다."},
    };
    for (const auto& c : failures) {
        sheet.apiURLField()->setText(QString::fromStdString(" " + c.url + "\t"));
        sheet.apiKeyField()->setText(QString::fromStdString(c.key + "\n"));
        sheet.connectAPI();
        EXPECT_TRUE(sheet.testing());
        ASSERT_TRUE(settle([&] { return !sheet.testing(); }));
        ASSERT_TRUE(sheet.notice());
        EXPECT_TRUE(sheet.notice()->startsWith(QString::fromStdString(c.notice))) << sheet.notice()->toStdString();
        EXPECT_EQ(f.state->settings.llmProvider, "codex") << "a failed test leaves the settings";
        EXPECT_EQ(f.state->phase, AppPhase::login);
        EXPECT_EQ(sheet.method(), OnboardingSheet::Method::apiKey);
    }
    keep(render(sheet, QSize(1180, 760)), "onboarding-apikey-failed");

    sheet.apiURLField()->setText(QString::fromStdString(server.server.url() + "/v1"));
    sheet.apiKeyField()->setText("sk-good-key-0001\n");
    sheet.connectAPI();
    ASSERT_TRUE(settle([&] { return !sheet.testing(); }));
    EXPECT_EQ(f.state->settings.llmProvider, "openai");
    EXPECT_EQ(f.state->settings.chatProvider, "openai");
    EXPECT_EQ(f.state->settings.chatBaseURL, server.server.url() + "/v1");
    EXPECT_EQ(f.state->settings.chatAPIKey, "sk-good-key-0001");
    EXPECT_EQ(f.state->phase, AppPhase::permissions);
    EXPECT_EQ(sheet.method(), OnboardingSheet::Method::judge);

    f.state->advanceOnboarding();  // "건너뛰기"
    EXPECT_EQ(f.state->onboardingStep, OnboardingStep::permissions);
    sheet.finish();
    EXPECT_EQ(f.state->phase, AppPhase::ready);
    EXPECT_FALSE(f.state->onboardingStep);
    EXPECT_TRUE(f.state->servicesRunning());
    }

    f.start();
    bootstrapped(f);
    EXPECT_EQ(f.state->phase, AppPhase::ready) << "the choices survive a restart";
    EXPECT_EQ(f.state->settings.llmBaseURL, server.server.url() + "/v1");
    EXPECT_FALSE(f.state->onboardingStep);
}

// A key the keyring gives while the typed connection is tested stays: the
// tested draft, taken whole, used to put back the empty field of the test's
// start, and the save then erased the key from the keyring.
TEST(OnboardingSheet, aKeyReadWhileTheConnectionIsTestedIsKept) {
    CompletionsServer server;
    auto keyring = std::make_shared<HeldVault>();
    keyring->keep("zulAPIKey", "zul-kept-key");
    Fixture f(R"({"llmProvider":"codex","judgeProvider":"zul","apiKeysSet":["zulAPIKey"]})", true, {}, keyring);
    bootstrapped(f);
    OnboardingSheet sheet(*f.state);
    sheet.setMethod(OnboardingSheet::Method::apiKey);
    sheet.apiURLField()->setText(QString::fromStdString(server.server.url() + "/v1"));
    sheet.apiModelField()->setText("local-model");
    sheet.apiKeyField()->setText("sk-good-key-0001");
    server.held = true;
    sheet.connectAPI();
    ASSERT_TRUE(sheet.testing());
    keyring->release();
    ASSERT_TRUE(settle([&] { return f.state->settings.zulAPIKey == "zul-kept-key"; }));
    server.held = false;
    ASSERT_TRUE(settle([&] { return !sheet.testing(); }));
    EXPECT_EQ(f.state->settings.llmAPIKey, "sk-good-key-0001");
    EXPECT_EQ(f.state->settings.zulAPIKey, "zul-kept-key");
    ASSERT_TRUE(settle([&] { return !f.state->keys().busy(); }));
    EXPECT_EQ(keyring->item("zulAPIKey"), "zul-kept-key");
    EXPECT_EQ(keyring->item("llmAPIKey"), "sk-good-key-0001");
}

TEST(OnboardingSheet, deviceCodeSignInMovesOnOnceApproved) {
    FakeIssuer issuer;
    Fixture f(R"({"llmProvider":"openai","chatProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true,
              issuer.server.url());
    bootstrapped(f);
    ASSERT_EQ(f.state->phase, AppPhase::permissions) << "organizing elsewhere passes the sign-in step";
    f.state->onboardingStep = OnboardingStep::login;
    OnboardingSheet sheet(*f.state);
    sheet.chooseChatGPT();
    EXPECT_EQ(sheet.method(), OnboardingSheet::Method::chatgpt);
    ASSERT_TRUE(settle([&] { return f.state->connection().deviceCode.has_value(); }));
    EXPECT_EQ(f.state->connection().deviceCode->userCode, "ABCD-EFGH");
    sheet.confirmChatGPT();
    EXPECT_EQ(sheet.notice(), QStringLiteral("아직 승인 전이에요. ChatGPT에서 코드를 넣어 주세요."));
    keep(render(sheet, QSize(1180, 760)), "onboarding-chatgpt-pending");

    issuer.approved = true;
    ASSERT_TRUE(settle([&] { return f.state->connection().codexStatus.loggedIn; }));
    EXPECT_EQ(f.state->connection().codexMessage, QStringLiteral("로그인했습니다"));
    EXPECT_FALSE(f.state->connection().deviceCode);
    EXPECT_EQ(sheet.method(), OnboardingSheet::Method::judge);
    EXPECT_EQ(f.state->settings.llmProvider, "codex");
    EXPECT_EQ(f.state->settings.chatProvider, "codex");
}

TEST(OnboardingSheet, leavingTheChatGPTPageStopsThePendingSignIn) {
    FakeIssuer issuer;
    Fixture f(R"({"llmProvider":"codex"})", true, issuer.server.url());
    bootstrapped(f);
    OnboardingSheet sheet(*f.state);
    sheet.chooseChatGPT();
    ASSERT_TRUE(settle([&] { return f.state->connection().deviceCode.has_value(); }));
    sheet.goBack();
    EXPECT_EQ(sheet.method(), OnboardingSheet::Method::choose);
    ASSERT_TRUE(settle([&] { return !f.state->connection().deviceCode; }));
    EXPECT_FALSE(f.state->connection().codexMessage) << "a cancelled sign-in says nothing";
    EXPECT_FALSE(f.state->connection().codexStatus.loggedIn);
}

TEST(AccountPopover, textsFromTheSettingsAndUsage) {
    AppSettings s;
    s.llmProvider = "openai";
    s.llmModel = "local";
    s.chatProvider = "codex";
    s.chatCodexModel = "gpt-chat";
    s.codexModel = "gpt-org";
    s.chatSameAsOrganize = false;
    EXPECT_EQ(AccountPopover::connection(s), QStringLiteral("정리 API, 채팅 ChatGPT 구독"));
    EXPECT_EQ(AccountPopover::chatModel(s), QStringLiteral("gpt-chat"));
    EXPECT_EQ(AccountPopover::cleanupModel(s), QStringLiteral("local"));
    s.chatSameAsOrganize = true;
    EXPECT_EQ(AccountPopover::connection(s), QStringLiteral("API"));
    EXPECT_EQ(AccountPopover::chatModel(s), QStringLiteral("local"));

    using W = CodexUsage::Window;
    struct Case {
        std::optional<CodexUsage> usage;
        QString text;
    };
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {CodexUsage{}, ""},
        {CodexUsage{"plus", W{12.5, 18000, 0}, std::nullopt}, "5시간 13%"},
        {CodexUsage{"plus", W{99.4, 18000, 0}, W{3, 604800, 0}}, "5시간 99%  7일 3%"},
        {CodexUsage{"plus", std::nullopt, W{std::nan(""), 604800, 0}}, "7일 –"},
    };
    for (const auto& c : cases) EXPECT_EQ(AccountPopover::usageText(c.usage), c.text) << c.text.toStdString();
}

TEST(AccountPopover, bothFormsAndTheWayToTheSettings) {
    Fixture f(kCodexOrganizing);
    f.signedIn();
    AccountPopover popover(*f.state);
    EXPECT_EQ(AccountPopover::initials(*f.state), QStringLiteral("ME"));
    EXPECT_EQ(AccountPopover::name(*f.state), QStringLiteral("me"));
    f.state->connection().codexUsage = CodexUsage{"plus", CodexUsage::Window{37.5, 18000, 0}, std::nullopt};
    popover.apply();
    keep(render(popover), "account-popover-signed-in");

    f.state->connection().codexStatus = CodexAuthStatus{true, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(AccountPopover::initials(*f.state), QStringLiteral("?"));
    EXPECT_EQ(AccountPopover::name(*f.state), QString());

    f.state->connection().codexStatus = CodexAuthStatus::loggedOut();
    emit f.state->changed();
    keep(render(popover), "account-popover-signed-out");
    // The signed-in form's widgets go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto buttons = popover.findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    QSignalSpy asked(&popover, &AccountPopover::connectRequested);
    buttons[0]->click();
    EXPECT_EQ(asked.count(), 1);
}

// Organizing and chat through an API key work without a ChatGPT sign-in:
// the panel shows that connection and its models, not "로그인되지 않음".
TEST(AccountPopover, anAPIConnectionIsShownAsConnected) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1","llmModel":"local-m"})");
    bootstrapped(f);
    f.state->connection().codexStatus = CodexAuthStatus::loggedOut();
    AccountPopover popover(*f.state);
    popover.apply();
    QStringList texts;
    for (auto* label : popover.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("API로 연결됨"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("local-m"))) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("로그인되지 않음")));
    EXPECT_TRUE(popover.findChildren<QAbstractButton*>().isEmpty()) << "no sign-in or sign-out button";
    keep(render(popover), "account-popover-api");
}

// "설정에서 연결" in the window opens the settings on their AI section; the
// first-run sheet stays closed.
TEST(AccountPopover, connectingLandsOnTheSettingsAISection) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1","llmModel":"m"})");
    bootstrapped(f);
    ASSERT_EQ(f.state->phase, AppPhase::ready);
    MainWindow window(*f.state);
    auto* rail = window.findChild<NavRail*>();
    ASSERT_TRUE(rail);
    emit rail->popover()->connectRequested();
    EXPECT_EQ(f.state->selectedTab, MainTab::settings);
    EXPECT_EQ(f.state->settingsSection, SettingsSection::ai);
    EXPECT_FALSE(f.state->onboardingStep);
    keep(settled(window, QSize(1280, 820)), "account-connect-settings");
}

QAbstractButton* allowButton(QWidget& sheet, const char* tile) {
    for (auto* t : sheet.findChildren<QWidget*>(QString::fromLatin1(tile)))
        for (auto* b : t->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("허용하기")) return b;
    return nullptr;
}

bool showsGranted(QWidget& sheet, const char* tile) {
    for (auto* t : sheet.findChildren<QWidget*>(QString::fromLatin1(tile)))
        for (auto* w : t->findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("허용됨")) return true;
    return false;
}

// Whether the sheet shows a label with the text. A page rebuilt hides its
// old content at once and deletes it only once back in the event loop: its
// labels are not shown, though none of them is hidden itself.
bool shows(QWidget& sheet, const QString& text) {
    for (auto* l : sheet.findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(&sheet)) return true;
    return false;
}

// The small tiles follow the grants model: a fixed answer shows its items
// granted and keeps every other button inert; the screen tile says why
// there is no capture instead of offering a button that cannot help.
TEST(OnboardingSheet, permissionTilesFollowTheGrants) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    bootstrapped(f);
    ASSERT_EQ(f.state->onboardingStep, OnboardingStep::permissions);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    auto* perms = new OnboardingPermissions(std::set{OnboardingPermissions::Item::loginItem,
                                                     OnboardingPermissions::Item::microphone},
                                            OnboardingPermissions::linuxDesktop());
    OnboardingSheet sheet(*f.state, nullptr, perms);
    perms->setParent(&sheet);
    // The screen tile says why only once the collectors' grants are read,
    // off the window's thread.
    settled(sheet, QSize(1180, 860));
    ASSERT_TRUE(settle([&] { return perms->collectorGrants().has_value(); }));
    keep(settled(sheet, QSize(1180, 860)), "onboarding-permissions-fixed");
    EXPECT_TRUE(showsGranted(sheet, "loginItem"));
    EXPECT_TRUE(showsGranted(sheet, "microphone"));
    EXPECT_FALSE(showsGranted(sheet, "downloads"));
    EXPECT_TRUE(shows(sheet, QStringLiteral("X 디스플레이가 없어요")));
    EXPECT_FALSE(f.state->permissionGrants.screenRecording);
    // Without a display nothing names the windows, and accessibility would
    // not either.
    EXPECT_EQ(f.state->permissionGrants.windowsNamedBy, RecordingReach::Namer::nobody);
    EXPECT_FALSE(f.state->permissionGrants.accessibilityStandsIn);

    auto* downloads = allowButton(sheet, "downloads");
    ASSERT_TRUE(downloads);
    downloads->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(perms->granted().contains(OnboardingPermissions::Item::downloads));

    sheet.goBack();
    EXPECT_EQ(f.state->onboardingStep, OnboardingStep::login);
    EXPECT_EQ(sheet.method(), OnboardingSheet::Method::judge) << "back from permissions leads to the judge page";
}

// The first-run page's big tile with that title, as shown.
QWidget* bigTile(QWidget& sheet, const QString& title) {
    for (auto* w : sheet.findChildren<QWidget*>())
        if (w->accessibleName() == title && w->isVisibleTo(&sheet) && w->findChild<QLabel*>(QStringLiteral("reads")))
            return w;
    return nullptr;
}

// A press on accessibility is answered on its tile: while the desktop is
// asked it says so and offers no second press; when it did not take, what
// happened and what the user can do, for each way it fails (no
// accessibility bus at all: the desktop's settings would not help either),
// with the button back to try again. A press that took leaves no word.
TEST(OnboardingSheet, aPressOnAccessibilityThatDidNotTakeSaysWhatToDo) {
    using Enabled = CollectorAccess::Enabled;
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    f.state->phase = AppPhase::permissions;
    f.state->onboardingStep = OnboardingStep::permissions;
    struct Case {
        Enabled answer;
        const char* says;
    };
    const Case cases[] = {
        {Enabled::noBus, "접근성 버스가 없어 켜지 못했어요. at-spi2-core를 설치하고 다시 로그인한 뒤 켜 주세요."},
        {Enabled::settingsOpened, "바로 켜지 못해 데스크톱 설정의 접근성을 열었어요. 거기서 켜 주세요."},
        {Enabled::off, "접근성을 켜지 못했어요. 데스크톱 설정의 접근성에서 켜 주세요."},
        {Enabled::on, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says ? c.says : "it took");
        std::vector<bool> asked;
        OnboardingPermissions::Desktop desktop;
        desktop.enableAccessibility = [&asked, answer = c.answer](bool openSettings) {
            asked.push_back(openSettings);
            return answer;
        };
        auto* perms = new OnboardingPermissions(std::set<OnboardingPermissions::Item>{}, desktop);
        OnboardingSheet sheet(*f.state, nullptr, perms);
        perms->setParent(&sheet);
        f.state->permissionGrants = {false, true, RecordingReach::Namer::desktop, false, true,
                                     c.answer != Enabled::noBus};
        emit f.state->changed();
        settled(sheet, QSize(1180, 860));
        const auto allow = [&] {
            QWidget* tile = bigTile(sheet, QStringLiteral("접근성"));
            for (auto* b : tile ? tile->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
                if (b->accessibleName() == QStringLiteral("접근성 허용하기") && b->isVisibleTo(&sheet)) return b;
            return static_cast<QAbstractButton*>(nullptr);
        };
        const auto failure = [&]() -> std::optional<std::string> {
            QWidget* tile = bigTile(sheet, QStringLiteral("접근성"));
            auto* label = tile ? tile->findChild<QLabel*>(QStringLiteral("failure")) : nullptr;
            return label && label->isVisibleTo(&sheet) ? std::optional(label->text().toStdString()) : std::nullopt;
        };
        ASSERT_TRUE(allow());
        allow()->click();
        // The answer comes back through the event loop, which has not run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shows(sheet, QStringLiteral("접근성을 켜는 중…")));
        EXPECT_FALSE(allow());
        ASSERT_TRUE(settle([&] { return !perms->askingAccessibility(); }));
        settled(sheet, QSize(1180, 860));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(asked, std::vector{true}) << "the tile's press may open the desktop's settings";
        EXPECT_EQ(failure(), c.says ? std::optional<std::string>(c.says) : std::nullopt);
        EXPECT_FALSE(shows(sheet, QStringLiteral("접근성을 켜는 중…")));
        EXPECT_TRUE(allow());
        if (c.answer == Enabled::noBus) keep(settled(sheet, QSize(1180, 860)), "onboarding-accessibility-no-bus");
    }
}

// A big tile's red warning says what is lost without its access, and goes
// as soon as the access is granted.
TEST(OnboardingSheet, aWarningGoesOnceItsAccessIsGranted) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    // The page as the permissions phase shows it, without the phase's own
    // reading of the desktop; a fixed answer without a reader of the
    // collectors' grants: the test sets them, an X display's.
    f.state->phase = AppPhase::permissions;
    f.state->onboardingStep = OnboardingStep::permissions;
    auto* perms = new OnboardingPermissions(std::set<OnboardingPermissions::Item>{}, OnboardingPermissions::Desktop{});
    OnboardingSheet sheet(*f.state, nullptr, perms);
    perms->setParent(&sheet);
    const QString warning = QStringLiteral("켜지 않으면 주소와 창의 글자는 남지 않아요. 앱, 창 제목, 문서 경로는 계속 "
                                           "기록하고, 화면 글자는 스크린샷에서 OCR로 읽어요.");
    f.state->permissionGrants = {false, true, RecordingReach::Namer::desktop, false, true};
    emit f.state->changed();
    settled(sheet, QSize(1180, 860));
    EXPECT_TRUE(shows(sheet, warning));
    f.state->permissionGrants.accessibility = true;
    emit f.state->changed();
    settled(sheet, QSize(1180, 860));
    // The page built before goes at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shows(sheet, warning));
}


// The first-run page says what the collectors will store on this desktop,
// read as they read it, before they run. What the accessibility tile says
// accessibility reads is what the desktop keeps only with it (never the
// titles and documents the desktop names itself); while it is off, the
// warning below says what is lost without it and what is kept all the same.
// Every word of the screen tile holds against the same rows, and so does
// the foot below the tiles, which says how the two are had here: at a press
// only where the session has an accessibility bus, and pictures without one
// only where windows are pictured. Each desktop as in the settings' table
// (RecordingDesktops), and X without an accessibility bus, with "화면 텍스트
// 읽기" on and off, the Shell's word on the program's extension given as it
// reaches the page.
TEST(OnboardingSheet, thePermissionTilesSayWhatThisDesktopKeeps) {
    using Item = RecordingReach::Item;
    namespace Extension = Wayland::GnomeExtension;
    std::vector<RecordingDesktop> desktops = recordingDesktops();
    RecordingDesktop bare = desktops.front();
    bare.name = "X11 without an accessibility bus";
    bare.accessibilityBus = false;
    desktops.push_back(bare);
    for (const bool text : {true, false}) {
        Fixture f(text ? R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})"
                       : R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1","captureText":false})",
                  true);
        // The page as the permissions phase shows it, without the phase's
        // own reading of the desktop.
        f.state->phase = AppPhase::permissions;
        f.state->onboardingStep = OnboardingStep::permissions;
        for (const RecordingDesktop& d : desktops)
            for (const bool accessibility : {false, true}) {
                if (accessibility && !d.accessibilityBus) continue;
                SCOPED_TRACE(std::string(d.name) + (accessibility ? ", accessibility on" : ", accessibility off") +
                             (text ? "" : ", screen text off"));
                const std::set<Item> stored = d.stored(accessibility, true, text), once = d.stored(true, true, text);
                TempDir runtime;
                ScopedEnv type("XDG_SESSION_TYPE", d.current ? "wayland" : "x11");
                ScopedEnv wayland("WAYLAND_DISPLAY", d.current ? (runtime / "wayland-9").c_str() : nullptr);
                ScopedEnv desktop("XDG_CURRENT_DESKTOP", d.current);
                // What the page's reader finds, as the collectors report it.
                const PermissionGrants grants{accessibility,          d.pictured, d.namer(accessibility),
                                              d.current != nullptr,   d.idle(accessibility), d.accessibilityBus};
                OnboardingPermissions::Desktop reader;
                reader.collectors = [grants] { return grants; };
                auto* perms = new OnboardingPermissions(std::set<OnboardingPermissions::Item>{}, reader);
                OnboardingSheet sheet(*f.state, nullptr, perms);
                perms->setParent(&sheet);
                sheet.gnomeExtension().setFixed(d.shell.has_value(), d.shell.value_or(Extension::Status{}));
                settled(sheet, QSize(1180, 860));
                ASSERT_TRUE(settle([&] { return perms->collectorGrants() && f.state->permissionGrants == grants; }));
                QCoreApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QWidget* access = bigTile(sheet, QStringLiteral("접근성"));
                QWidget* screen = bigTile(sheet, QStringLiteral("화면 기록"));
                ASSERT_TRUE(access && screen);

                const QString reads = access->findChild<QLabel*>(QStringLiteral("reads"))->text();
                std::set<Item> read;
                for (const auto& [item, claims] : claimsOf(reads.toStdString())) {
                    EXPECT_EQ(claims, std::set{Claim::kept}) << nameOf(item) << ": " << reads.toStdString();
                    read.insert(item);
                }
                EXPECT_EQ(namesOf(read), namesOf(d.brings(text))) << reads.toStdString();
                const QString warn = access->findChild<QLabel*>(QStringLiteral("warn"))->text();
                EXPECT_EQ(!warn.isEmpty(), !accessibility && !d.brings(text).empty()) << warn.toStdString();
                expectTrue(warn, stored, once);
                if (!accessibility) {
                    for (const Item item : d.brings(text))
                        EXPECT_TRUE(says(warn, item, Claim::lost)) << nameOf(item) << ": " << warn.toStdString();
                    for (const Item item : {Item::title, Item::document}) {
                        if (stored.contains(item)) {
                            EXPECT_TRUE(says(warn, item, Claim::kept)) << nameOf(item) << ": " << warn.toStdString();
                        }
                    }
                }

                bool picturesLost = false;
                for (auto* label : screen->findChildren<QLabel*>()) {
                    if (!label->isVisibleTo(screen)) continue;
                    expectTrue(label->text(), stored, once);
                    picturesLost |= says(label->text(), Item::screenshots, Claim::lost);
                }
                // Where nothing is pictured, the tile says so (but where the
                // extension runs and is about to answer).
                EXPECT_EQ(picturesLost, !d.pictured && !d.helperAway);

                const QString foot = sheet.findChild<QLabel*>(QStringLiteral("foot"))->text();
                SCOPED_TRACE(foot.toStdString());
                expectTrue(foot, stored, once);
                EXPECT_EQ(foot.contains(QStringLiteral("누르면 바로 켜져요")), !accessibility && d.accessibilityBus);
                EXPECT_EQ(foot.contains(QStringLiteral("at-spi2-core를 설치하고 다시 로그인하면")), !d.accessibilityBus);
                // Screen recording is said to need nothing only where windows
                // are pictured; on GNOME the foot says how the extension comes.
                EXPECT_EQ(foot.contains(QStringLiteral("따로 허용하지 않아도")), d.pictured && !d.shell);
                EXPECT_EQ(foot.contains(QStringLiteral("GNOME 확장은 설치한 뒤")), d.shell.has_value());
                // Where windows are not pictured, the desktops it names as
                // picturing them are not this kind.
                if (!d.pictured && d.current && std::string_view(d.current) == "KDE") {
                    EXPECT_FALSE(foot.contains(QStringLiteral("KDE Plasma")));
                }
                // The longest words are another Wayland desktop's.
                if (text && !accessibility && (!d.current || d.current == std::string_view("sway") || !*d.current))
                    keep(settled(sheet, QSize(1180, 860)),
                         QStringLiteral("onboarding-permissions-accessibility-off-") +
                             (!d.accessibilityBus ? "x11-without-bus"
                              : !d.current        ? "x11"
                              : *d.current        ? d.current
                                                  : "wayland"));
            }
    }
}

// "허용하기" on speech fetches the model, whose size the tile says before
// the press: without a network the tile says so in Korean, says what works
// without it, and offers to try again.
TEST(OnboardingSheet, aFailedSpeechModelDownloadSaysWhatStillWorks) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    bootstrapped(f);
    TempDir data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().c_str());
    // Nothing answers there: the download fails at once.
    ScopedEnv proxy("https_proxy", "http://127.0.0.1:9");
    ScopedEnv upperProxy("HTTPS_PROXY", "http://127.0.0.1:9");
    auto* perms = new OnboardingPermissions(std::nullopt, OnboardingPermissions::linuxDesktop());
    OnboardingSheet sheet(*f.state, nullptr, perms);
    perms->setParent(&sheet);
    settled(sheet, QSize(1180, 860));
    const auto retry = [&]() -> QAbstractButton* {
        for (auto* t : sheet.findChildren<QWidget*>(QStringLiteral("speech")))
            for (auto* b : t->findChildren<QAbstractButton*>())
                if (b->text() == QStringLiteral("다시 시도")) return b;
        return nullptr;
    };
    // The download is the program's one: a failure it met before (this
    // test's earlier run in the process) stays on the tile with its retry.
    QAbstractButton* press = nullptr;
    if (SpeechModelDownload::shared().status().failure) {
        EXPECT_TRUE(shows(sheet, SpeechModelDownload::failureText()));
        press = retry();
    } else {
        EXPECT_TRUE(shows(sheet, QStringLiteral("녹음을 이 컴퓨터 안에서 받아써요\n받아쓰기 모델 약 488MB를 내려받아요")));
        press = allowButton(sheet, "speech");
    }
    ASSERT_TRUE(press);
    EXPECT_EQ(SpeechModelDownload::sizeText(), QStringLiteral("약 488MB"));
    press->click();
    ASSERT_TRUE(settle([&] { return shows(sheet, SpeechModelDownload::failureText()); }, 30000));
    EXPECT_NE(SpeechModelDownload::failureText().indexOf(QStringLiteral("녹음은 지금도 돼요")), -1);
    EXPECT_TRUE(retry());
    EXPECT_FALSE(showsGranted(sheet, "speech"));
    keep(settled(sheet, QSize(1180, 860)), "onboarding-speech-failed");
}

// "허용하기" on the coding assistants says what it found: their records, or
// that there are none yet.
TEST(OnboardingSheet, theCodingAssistantsTileSaysWhatItFound) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    bootstrapped(f);
    for (const bool codex : {false, true}) {
        TempDir home;
        ScopedEnv homeEnv("HOME", home.path().c_str());
        if (codex) std::filesystem::create_directories(home / ".codex/sessions");
        auto* perms = new OnboardingPermissions(std::nullopt, OnboardingPermissions::linuxDesktop());
        OnboardingSheet sheet(*f.state, nullptr, perms);
        perms->setParent(&sheet);
        settled(sheet, QSize(1180, 860));
        auto* allow = allowButton(sheet, "codingLogs");
        ASSERT_TRUE(allow) << codex;
        allow->click();
        const QString said = codex ? QStringLiteral("찾은 기록: Codex") : QStringLiteral("Claude Code나 Codex 기록이 아직 없어요");
        // The words come at once, the grant when the folder has been listed.
        EXPECT_TRUE(settle([&] { return shows(sheet, said) && showsGranted(sheet, "codingLogs") == codex; }, 30000))
            << codex;
        EXPECT_EQ(showsGranted(sheet, "codingLogs"), codex);
    }
}

// With the desktop's own answers a tile's button does the asking: a
// Downloads folder that can be listed turns its tile granted.
TEST(OnboardingSheet, aTileButtonAsksTheDesktop) {
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    bootstrapped(f);
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").c_str());
    std::filesystem::create_directories(home / "Downloads");
    auto* perms = new OnboardingPermissions(std::nullopt, OnboardingPermissions::linuxDesktop());
    OnboardingSheet sheet(*f.state, nullptr, perms);
    perms->setParent(&sheet);
    settled(sheet, QSize(1180, 860));
    auto* downloads = allowButton(sheet, "downloads");
    ASSERT_TRUE(downloads);
    downloads->click();
    ASSERT_TRUE(settle([&] { return showsGranted(sheet, "downloads"); }));
    EXPECT_FALSE(showsGranted(sheet, "documents"));
}

// A Plasma session whose KWin is a fake on a bus of the test's own, with a
// Wayland socket nobody serves (so no idle time, which is not asked here).
struct PlasmaHome {
    PrivateBus bus;
    TempDir runtime;
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address.c_str()};
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", (runtime.path() / "wayland-9").c_str()};
    ScopedEnv type{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "KDE"};
};

// The collectors' two grants are read off the window's thread: a KWin that
// runs the program's script but never hears from it holds a connection for
// seconds, the first one at start-up included. The page says meanwhile that
// it is checking, then what it found. A KWin that answers is connected to
// once for all of the page's readings: its script is not loaded again for
// each look.
TEST(OnboardingSheet, theCollectorsGrantsAreReadOffTheWindowWithOneConnection) {
    for (const bool reports : {false, true}) {
        SCOPED_TRACE(reports ? "a KWin whose script reports" : "a KWin whose script never reports");
        PlasmaHome plasma;
        ASSERT_FALSE(plasma.bus.address.empty());
        FakeKWin kwin(plasma.bus.address, reports ? std::optional<std::string>("{}") : std::nullopt);
        Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
        bootstrapped(f);
        auto* perms = new OnboardingPermissions(std::set<OnboardingPermissions::Item>{},
                                                OnboardingPermissions::linuxDesktop());
        OnboardingSheet sheet(*f.state, nullptr, perms);
        perms->setParent(&sheet);
        // As built, before any answer can have come back.
        EXPECT_TRUE(shows(sheet, QStringLiteral("확인하는 중…")));
        const auto loads = [&] {
            const auto calls = kwin.calls();
            return std::ranges::count_if(calls, [](const std::string& c) { return c.starts_with("loadScript"); });
        };
        if (!reports) {
            ASSERT_TRUE(settle([&] { return shows(sheet, QStringLiteral("KWin이 OMBRIK의 창 스크립트에 답하지 않아요")); },
                               60000));
            EXPECT_FALSE(shows(sheet, QStringLiteral("확인하는 중…")));
            EXPECT_FALSE(f.state->permissionGrants.screenRecording);
            // Nor does KWin name the windows, and with accessibility off
            // nothing stands in: as the collectors would find it.
            EXPECT_EQ(f.state->permissionGrants.windowsNamedBy, RecordingReach::Namer::nobody);
            EXPECT_TRUE(f.state->permissionGrants.accessibilityStandsIn);
            EXPECT_GE(loads(), 1) << "KWin was asked";
            continue;
        }
        ASSERT_TRUE(settle(
            [&] { return perms->collectorGrants() && !shows(sheet, QStringLiteral("확인하는 중…")); }, 60000));
        EXPECT_TRUE(f.state->permissionGrants.screenRecording);
        EXPECT_EQ(f.state->permissionGrants.windowsNamedBy, RecordingReach::Namer::desktop);
        // The page goes on reading every second: KWin is only asked whether
        // the script still runs, never given it again.
        const auto asked = [&] { return kwin.looks() + loads(); };
        const auto loaded = loads();
        const auto before = asked();
        ASSERT_TRUE(settle([&] { return asked() >= before + 3; }, 60000));
        EXPECT_EQ(loads(), loaded);
    }
}

// A GNOME session under Wayland whose Shell runs elsewhere: the extension
// goes into a home of the test's own, and the Shell's settings start and end
// as a new user's.
struct GnomeHome {
    ShellSettings shell;
    TempDir home;
    ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", (home / "wayland-9").c_str()};
    ScopedEnv type{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "GNOME"};

    std::filesystem::path folder() const {
        return home / "data/gnome-shell/extensions" / std::string(Wayland::GnomeExtension::uuid);
    }
    void setUserExtensionsOff(bool off) const {
        GSettings* settings = g_settings_new("org.gnome.shell");
        g_settings_set_boolean(settings, "disable-user-extensions", off);
        g_settings_sync();
        g_object_unref(settings);
    }
};

QAbstractButton* buttonTitled(QWidget& w, const QString& text) {
    for (auto* b : w.findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisibleTo(&w)) return b;
    return nullptr;
}

bool showsText(QWidget& w, const QString& part) {
    for (auto* l : w.findChildren<QLabel*>())
        if (l->text().contains(part) && l->isVisibleTo(&w)) return true;
    return false;
}

// Installing the extension changes the user's desktop: the screen tile asks
// for it in words, "모두 허용" leaves it alone, the tile's own button
// installs it, and the tile then says that GNOME loads it at the next login.
// A user whose extensions are all switched off is told so.
TEST(OnboardingSheet, onGnomeTheScreenTileInstallsTheExtensionOnTheUsersPressAlone) {
    GnomeHome gnome;
    Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
    bootstrapped(f);
    auto* perms = new OnboardingPermissions(std::set<OnboardingPermissions::Item>{}, OnboardingPermissions::Desktop{});
    OnboardingSheet sheet(*f.state, nullptr, perms);
    perms->setParent(&sheet);
    sheet.resize(1180, 860);
    sheet.show();
    ASSERT_TRUE(settle([&] { return buttonTitled(sheet, QStringLiteral("확장 설치하기")) != nullptr; }));
    EXPECT_TRUE(showsText(sheet, QStringLiteral("다음 로그인부터")));
    EXPECT_FALSE(buttonTitled(sheet, QStringLiteral("확장 설치하기"))->accessibleName().isEmpty());
    keep(settled(sheet, QSize(1180, 860)), "onboarding-gnome-ask");

    sheet.allowAll();
    settle(500);
    EXPECT_FALSE(std::filesystem::exists(gnome.folder())) << "allowing all never installs the extension";

    buttonTitled(sheet, QStringLiteral("확장 설치하기"))->click();
    ASSERT_TRUE(settle([&] { return showsText(sheet, QStringLiteral("설치됨 · 다음 로그인부터 켜져요")); }));
    EXPECT_TRUE(std::filesystem::exists(gnome.folder() / "extension.js"));
    EXPECT_TRUE(std::filesystem::exists(gnome.folder() / "allowed-programs"));
    EXPECT_EQ(Wayland::GnomeExtension::state(), Wayland::GnomeExtension::State::enabled);
    EXPECT_FALSE(buttonTitled(sheet, QStringLiteral("확장 설치하기")));
    keep(settled(sheet, QSize(1180, 860)), "onboarding-gnome-waiting");

    gnome.setUserExtensionsOff(true);
    EXPECT_TRUE(settle([&] { return showsText(sheet, QStringLiteral("사용자 확장이 모두 꺼져 있어요")); }));
}

// A press on the extension's button installs it however the page is drawn
// anew meanwhile. Accessibility coming on from its tile changes what the
// page says; made anew between the start of a press and its end (a screen
// reader's press is a click held 100 ms, a hand lets go later), the page
// took the pressed button with it and the press did nothing at all. Each
// way a button is pressed, the change published while it is held down.
TEST(OnboardingSheet, onGnomeAPressOnTheExtensionInstallsItThoughThePageChangesUnderIt) {
    enum class Press { accessibility, mouse, keyboard };
    for (const Press press : {Press::accessibility, Press::mouse, Press::keyboard}) {
        SCOPED_TRACE(press == Press::accessibility ? "a screen reader's press"
                     : press == Press::mouse       ? "a click"
                                                   : "the space bar");
        GnomeHome gnome;
        Fixture f(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", true);
        f.state->phase = AppPhase::permissions;
        f.state->onboardingStep = OnboardingStep::permissions;
        const PermissionGrants off{false, false, RecordingReach::Namer::nobody, true, true, true};
        PermissionGrants on = off;
        on.accessibility = true;
        on.windowsNamedBy = RecordingReach::Namer::accessibility;
        f.state->permissionGrants = off;
        auto* perms = new OnboardingPermissions(std::set<OnboardingPermissions::Item>{}, OnboardingPermissions::Desktop{});
        OnboardingSheet sheet(*f.state, nullptr, perms);
        perms->setParent(&sheet);
        sheet.resize(1180, 860);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, 60000));
        ASSERT_TRUE(settle([&] { return buttonTitled(sheet, QStringLiteral("확장 설치하기")) != nullptr; }));
        QAbstractButton* install = buttonTitled(sheet, QStringLiteral("확장 설치하기"));
        QWindow* window = sheet.windowHandle();
        const QPoint at = install->mapTo(&sheet, install->rect().center());
        switch (press) {
        case Press::accessibility:
            QAccessible::queryAccessibleInterface(install)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
            break;
        case Press::mouse: QTest::mousePress(window, Qt::LeftButton, {}, at); break;
        case Press::keyboard:
            install->setFocus();
            QTest::keyPress(window, Qt::Key_Space);
            break;
        }
        ASSERT_TRUE(install->isDown());
        f.state->permissionGrants = on;
        emit f.state->changed();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (press == Press::mouse) QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        if (press == Press::keyboard) QTest::keyRelease(window, Qt::Key_Space);
        EXPECT_TRUE(settle([&] { return showsText(sheet, QStringLiteral("설치됨 · 다음 로그인부터 켜져요")); }));
        EXPECT_TRUE(std::filesystem::exists(gnome.folder() / "extension.js"));
        // The page then says what the change brought.
        EXPECT_TRUE(settle([&] { return showsText(sheet, QStringLiteral("접근성으로 읽고")); }));
    }
}

// What the screens say for each state of the extension, and when they offer
// to install it. What the Shell says now comes before what the collectors
// last heard: they notice a switch turned in GNOME's Extensions only at
// their next look. Meanwhile accessibility reads the windows where it is on,
// their text only while "화면 텍스트 읽기" is on.
TEST(GnomeExtensionAccess, eachStateHasItsWordsAndItsOffer) {
    using Extension = Wayland::GnomeExtension::State;
    using Loaded = Wayland::GnomeExtension::Loaded;
    struct Case {
        const char* name;
        Wayland::GnomeExtension::Status status;
        bool seen, accessibility;
        bool offer, waiting;
        const char* says;
        bool away = false;  // the collectors have not been answered for longer than a restart takes
        bool text = true;   // the user's "화면 텍스트 읽기"
    };
    const Case cases[] = {
        {"absent", {Extension::absent, Loaded::notLoaded, false}, false, false, true, false, "앱, 창 제목, 스크린샷이 남지 않아요"},
        // Accessibility names the windows without the extension; it is
        // offered all the same, for the pictures.
        {"absent, accessibility on", {Extension::absent, Loaded::notLoaded, false}, false, true, true, false,
         "설치하지 않으면 스크린샷과 화면 글자가 남지 않아요. 앱, 창 제목, 창의 글자는 접근성으로 읽고, 자리 비움은 GNOME이 "
         "알려 줘요."},
        // Without "화면 텍스트 읽기" accessibility reads no window's text.
        {"absent, accessibility on, screen text off", {Extension::absent, Loaded::notLoaded, false}, false, true, true,
         false, "설치하지 않으면 스크린샷과 화면 글자가 남지 않아요. 앱과 창 제목은 접근성으로 읽고, 자리 비움은 GNOME이 알려 "
         "줘요.", false, false},
        {"installed, before the next login", {Extension::enabled, Loaded::notLoaded, false}, false, false, false, true, "다음 로그인부터"},
        {"no Shell answers", {Extension::enabled, Loaded::unknown, false}, false, false, false, true, "다음 로그인부터"},
        // Switched off in GNOME's Extensions, as the settings or the Shell
        // tell it first: said so, and never offered again.
        {"turned off in the Shell's tool", {Extension::disabled, Loaded::off, false}, false, true, false, false,
         "OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요. 그곳에서 다시 켜면 창이 보여요. 그때까지 스크린샷과 화면 글자가 "
         "남지 않아요."},
        {"turned off before the Shell ran it", {Extension::disabled, Loaded::notLoaded, false}, false, false, false, false,
         "‘확장’ 앱에서 꺼져 있어요"},
        {"turned off, the settings not yet read again", {Extension::enabled, Loaded::off, false}, false, false, false,
         false, "‘확장’ 앱에서 꺼져 있어요"},
        {"every user extension off", {Extension::enabled, Loaded::notLoaded, true}, false, false, false, false, "사용자 확장이 모두 꺼져"},
        {"refused by the Shell", {Extension::enabled, Loaded::failed, false}, false, false, false, false, "불러오지 못했어요"},
        {"running for another copy", {Extension::enabled, Loaded::running, false}, false, false, true, false, "다른 위치의 OMBRIK"},
        {"switched on again, not yet reached", {Extension::enabled, Loaded::running, false, true}, false, true, false, false,
         "OMBRIK 확장이 켜져 있어요. 곧 맨 앞의 창을 알려 줘요."},
        {"seen", {Extension::enabled, Loaded::running, false, true}, true, true, false, false, "OMBRIK에만 알려 줘요"},
        {"switched off, still pictured a moment ago", {Extension::disabled, Loaded::off, false, true}, true, false, false,
         false, "OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요. 그곳에서 다시 켜면 창이 보여요. 그때까지 앱, 창 제목, "
         "스크린샷이 남지 않아요."},
        {"removed in the Shell's tool, still pictured a moment ago", {Extension::absent, Loaded::notLoaded, false}, true,
         false, true, false, "설치하면 GNOME이 다음 로그인부터 확장을 켜요. 설치하지 않으면 앱, 창 제목, 스크린샷이 남지 않아요."},
        {"every user extension off, still pictured a moment ago", {Extension::enabled, Loaded::off, true, true}, true,
         false, false, false, "사용자 확장이 모두 꺼져"},
        {"running and not answering for long", {Extension::enabled, Loaded::running, false, true}, false, false, false,
         false, "OMBRIK 확장이 켜져 있지만 답하지 않아요. ‘확장’ 앱에서 껐다가 다시 켜거나 다시 로그인하면 창이 보여요. "
         "그때까지 앱, 창 제목, 스크린샷이 남지 않아요.", true},
        {"running and not answering for long, accessibility on", {Extension::enabled, Loaded::running, false, true}, false,
         true, false, false, "그때까지 스크린샷과 화면 글자가 남지 않아요. 앱, 창 제목, 창의 글자는 접근성으로 읽고", true},
        {"switched off, accessibility on, screen text off", {Extension::disabled, Loaded::off, false}, false, true, false,
         false, "그때까지 스크린샷과 화면 글자가 남지 않아요. 앱과 창 제목은 접근성으로 읽고, 자리 비움은 GNOME이 알려 줘요.",
         false, false},
    };
    for (const auto& c : cases) {
        GnomeExtensionAccess access(GnomeExtensionAccess::Desktop{});
        access.setFixed(true, c.status);
        RecordingReach::Facts facts;
        facts.pictured = c.seen;
        facts.accessibility = c.accessibility;
        facts.captureText = c.text;
        const auto face = access.face(facts, c.away);
        EXPECT_EQ(face.offerInstall, c.offer) << c.name;
        EXPECT_EQ(face.waiting, c.waiting) << c.name;
        EXPECT_TRUE((face.detail + face.warn).contains(QString::fromUtf8(c.says))) << c.name;
    }
}

// The pointer over a method tile lifts its shadow in a short animation;
// leaving sets it down again.
TEST(OnboardingSheet, methodTileShadowFollowsThePointer) {
    Fixture f(R"({"llmProvider":"codex"})", true);
    bootstrapped(f);
    OnboardingSheet sheet(*f.state);
    settled(sheet, QSize(1180, 760));
    QAbstractButton* tile = nullptr;
    for (auto* b : sheet.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("ChatGPT 계정")) tile = b;
    ASSERT_TRUE(tile);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(tile->graphicsEffect());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->blurRadius(), 12);
    EXPECT_EQ(shadow->offset(), QPointF(0, 4));
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(settle([&] { return shadow->blurRadius() == 18; }, 30000));
    EXPECT_EQ(shadow->offset(), QPointF(0, 8));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tile, &leave);
    EXPECT_TRUE(settle([&] { return shadow->blurRadius() == 12; }, 30000));
    EXPECT_EQ(shadow->offset(), QPointF(0, 4));
}

// Each page scrolls on its own: a short page shows no scroll bar even when
// a taller page exists, and a page taller than the window still scrolls.
TEST(OnboardingSheet, onlyATallPageScrolls) {
    Fixture f(R"({"llmProvider":"codex"})", true);
    bootstrapped(f);
    OnboardingSheet sheet(*f.state);
    auto barShown = [&] {
        auto* pages = sheet.findChild<QStackedWidget*>();
        auto* scroll = qobject_cast<QScrollArea*>(pages->currentWidget());
        return scroll && scroll->verticalScrollBar()->isVisibleTo(scroll);
    };
    f.state->connection().deviceCode = DeviceCode{"https://auth.example/codex/device", "WXYZ-1234", "dev", 5, 0};
    for (auto method : {OnboardingSheet::Method::choose, OnboardingSheet::Method::chatgpt,
                        OnboardingSheet::Method::apiKey, OnboardingSheet::Method::judge}) {
        sheet.setMethod(method);
        settled(sheet, QSize(1180, 760));
        EXPECT_FALSE(barShown()) << static_cast<int>(method);
    }
    f.state->onboardingStep = OnboardingStep::permissions;
    emit f.state->changed();
    settled(sheet, QSize(1180, 760));
    EXPECT_FALSE(barShown());
    keep(settled(sheet, QSize(1180, 480)), "onboarding-permissions-short-window");
    EXPECT_TRUE(barShown());
}

}  // namespace
}  // namespace tessaloom
