// A new user's first run of the real program, driven through its
// accessibility tree as a screen reader would: API key against a loopback
// chat-completions server, judge model skipped, permissions, then a program
// that records, and the choices still there after a restart.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "program/Keyring.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/ProgramSupport.hpp"
#include "support/LoopbackServer.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

constexpr const char* kKey = "sk-first-run-0001";

// The organizing server the user's key belongs to.
struct CompletionsServer {
    LoopbackServer server;
    CompletionsServer() {
        server.on("/v1/models", [](const LoopRequest&) { return LoopResponse{200, R"({"data":[]})"}; });
        server.on("/v1/chat/completions", [](const LoopRequest& r) {
            if (r.header("authorization") != std::string("Bearer ") + kKey)
                return LoopResponse{401, R"({"error":"Incorrect API key provided"})"};
            const json body = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", R"({"ok":true})"}}}}}}}}}}},
                               {"model", "local-model"},
                               {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 2}}}};
            return LoopResponse{200, body.dump()};
        });
    }
};

// Rows of observations whose window title is `title`.
int observationsTitled(const fs::path& database, const std::string& title) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_busy_timeout(db, 1000);
    int count = 0;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM observations WHERE window_title = ?", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(statement, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FirstRun, apiKeyJudgeAndPermissionsToARecordingProgramThatKeepsItsChoices) {
    Keyring& keyring = Keyring::shared();
    ASSERT_TRUE(keyring.ready);
    CompletionsServer completions;
    AccessibilityBus a11y;
    Home home;
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    fs::create_directories(home.home / "Downloads");
    auto program = std::make_unique<Program>(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: login") != std::string::npos; }));

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << "not on the accessibility bus";
    // Waits for a showing element and presses it.
    auto press = [&](const std::string& name) {
        std::optional<Node> n;
        if (!eventually(20, [&] { return (n = a11y.find(*app, name, {"push button"})) && a11y.enabled(*n); }))
            return false;
        return a11y.press(*n);
    };
    auto type = [&](const std::string& field, const std::string& text) {
        std::optional<Node> n;
        if (!eventually(10, [&] { return (n = a11y.find(*app, field, {"text", "password text"})).has_value(); }))
            return false;
        return a11y.setText(*n, text);
    };

    // Connect with an API key.
    ASSERT_TRUE(press("API 키"));
    ASSERT_TRUE(type("서버 주소", completions.server.url() + "/v1"));
    ASSERT_TRUE(type("모델", "local-model"));
    ASSERT_TRUE(type("API 키", kKey));
    ASSERT_TRUE(press("연결 확인"));
    EXPECT_TRUE(eventually(20, [&] { return !completions.server.requests("/v1/chat/completions").empty(); }));
    // The judge model is optional; then the permissions, and start.
    ASSERT_TRUE(press("건너뛰기"));
    // A tile asks the desktop: the Downloads folder can be listed.
    std::optional<Node> downloads, allow;
    ASSERT_TRUE(eventually(20, [&] {
        return (downloads = a11y.find(*app, "다운로드 폴더", {})) && (allow = a11y.find(*downloads, "허용하기", {"push button"}));
    }));
    ASSERT_TRUE(a11y.press(*allow));
    EXPECT_TRUE(eventually(10, [&] {
        return (downloads = a11y.find(*app, "다운로드 폴더", {})) && a11y.find(*downloads, "허용됨", {});
    })) << "the Downloads tile did not turn granted";
    ASSERT_TRUE(press("시작"));
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.logText();

    // It records: a window the user turns to becomes an observation.
    XClient x(TestDesktop::get().display());
    Child owner({"/bin/sleep", "60"});
    const auto window = x.createWindow({.title = "분기 보고서 검토", .wmClass = "ExampleNotes", .pid = owner.pid()});
    EXPECT_TRUE(eventually(30, [&] {
        x.activate(window);
        return observationsTitled(home.database(), "분기 보고서 검토") > 0;
    })) << "nothing recorded";

    // The choices are kept: the connection in the settings file, the key only
    // in the keyring.
    const std::string defaults = fileText(home.config / "Tessaloom/defaults.json");
    EXPECT_NE(defaults.find(completions.server.url() + "/v1"), std::string::npos) << defaults;
    EXPECT_EQ(json::parse(defaults, nullptr, false).value("tessaloom.onboardingCompleted", false), true) << defaults;
    EXPECT_EQ(defaults.find(kKey), std::string::npos) << "the key is in the settings file";
    EXPECT_EQ(SecretServiceVault().read("llmAPIKey"), kKey);

    program->signal(SIGTERM);
    ASSERT_EQ(program->waitExit(15), 0);
    const auto stoppedAt = home.logText().size();
    program = std::make_unique<Program>(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready", stoppedAt) != std::string::npos; }))
        << "a restart asks again";
    EXPECT_EQ(home.logText().find("단계: login", stoppedAt), std::string::npos);
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
