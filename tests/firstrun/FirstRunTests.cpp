// A new user's first run of the real program, driven through its
// accessibility tree as a screen reader would: API key against a loopback
// chat-completions server, judge model skipped, permissions, then a program
// that records ordinary work in two windows and organises it into a task,
// and the choices still there after a restart; with the desktop's
// accessibility off, the permissions page says what the rows then hold, and
// without an accessibility bus, what the user can do.
#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "collectors_x11/AccessibleWindow.hpp"
#include "program/Keyring.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilitySwitch.hpp"
#include "support/RecordingScreens.hpp"
#include "support/ChatGPTServer.hpp"
#include "support/FakeBusService.hpp"
#include "support/PrivateBus.hpp"
#include "support/ProgramSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"

#include <functional>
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
        server.on("/v1/chat/completions", [this](const LoopRequest& r) {
            if (r.header("authorization") != std::string("Bearer ") + kKey)
                return LoopResponse{401, R"({"error":"Incorrect API key provided"})"};
            const json body = json::parse(r.body, nullptr, false);
            // A new download goes to the folder the test names.
            if (body.contains("tools") && body["tools"][0]["function"].value("name", "") == "suggest_folder") {
                const std::lock_guard lock(mutex);
                return LoopResponse{200, toolCallReply(json{{"folder", filingFolder}, {"confidence", 0.9}, {"reason", "강의 자료"}})};
            }
            const auto args = organizingArguments(body);
            return LoopResponse{200, toolCallReply(args.value_or(json{{"ok", true}}))};
        });
    }
    std::mutex mutex;
    std::string filingFolder;
    // Requests that called this tool.
    std::size_t calls(const std::string& tool) const {
        std::size_t n = 0;
        for (const auto& r : server.requests("/v1/chat/completions"))
            n += r.body.find("\"name\":\"" + tool + "\"") != std::string::npos;
        return n;
    }
};

// The count a query with one bound window title gives; 0 while the database
// cannot be read.
int countTitled(const fs::path& database, const char* sql, const std::string& title) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_busy_timeout(db, 1000);
    int count = 0;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// Rows of observations whose window title is `title`.
int observationsTitled(const fs::path& database, const std::string& title) {
    return countTitled(database, "SELECT count(*) FROM observations WHERE window_title = ?", title);
}

// How many of these window titles a batch put under a task.
int organisedIntoTasks(const fs::path& database, const std::vector<std::string>& titles) {
    int organised = 0;
    for (const auto& title : titles)
        organised += countTitled(database,
                                 "SELECT count(*) FROM observations o JOIN nodes n ON n.id = o.task_id "
                                 "WHERE n.label = 'Task' AND o.batch_id IS NOT NULL AND o.window_title = ?",
                                 title) > 0;
    return organised;
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ordinary work in two windows of a real X client, each recorded; then the
// organize button runs a batch that puts both under a task.
void workIsOrganisedIntoATask(AccessibilityBus& a11y, const Node& app, const Home& home) {
    XClient x(TestDesktop::get().display());
    Child owner({"/bin/sleep", "60"});
    const std::pair<const char*, const char*> windows[] = {{"분기 보고서 검토", "ExampleNotes"},
                                                           {"예산 시트 정리", "ExampleSheets"}};
    for (const auto& [title, wmClass] : windows) {
        const auto window = x.createWindow({.title = title, .wmClass = wmClass, .pid = owner.pid()});
        EXPECT_TRUE(eventually(30, [&] {
            x.activate(window);
            return observationsTitled(home.database(), title) > 0;
        })) << title << " was not recorded";
    }
    std::optional<Node> organize;
    ASSERT_TRUE(eventually(20, [&] {
        return (organize = a11y.findWhere(app, [](const std::string& n) { return n.ends_with("지금 정리"); },
                                          {"push button"})) && a11y.enabled(*organize);
    }));
    ASSERT_TRUE(a11y.press(*organize));
    EXPECT_TRUE(eventually(60, [&] {
        return organisedIntoTasks(home.database(), {"분기 보고서 검토", "예산 시트 정리"}) == 2;
    })) << home.logText();
    EXPECT_EQ(home.logText().find("정리 실패"), std::string::npos) << home.logText();
}

TEST(FirstRun, apiKeyJudgeSkippedAndPermissionsToAProgramThatOrganisesWorkIntoATask) {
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
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << "not on the accessibility bus";
    auto press = [&](const std::string& name) { return a11y.pressWhenEnabled(*app, name); };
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
    // Starting at login waits for the user's word.
    std::optional<Node> login;
    ASSERT_TRUE(eventually(20, [&] {
        return (login = a11y.find(*app, "로그인할 때 열기", {})) && a11y.find(*login, "허용하기", {"push button"});
    })) << "the login tile shows granted on a fresh home";
    EXPECT_FALSE(fs::exists(home.config / "autostart/ombrik.desktop"));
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

    workIsOrganisedIntoATask(a11y, *app, home);
    EXPECT_GE(completions.calls("choose_activity"), 1u) << "the judge did not run on the chosen connection";
    EXPECT_GE(completions.calls("name_new_tasks"), 1u);

    // A download gets its suggestion card on the records tab, and the user
    // moves it from there.
    const fs::path course = home.home / "Documents/Course";
    fs::create_directories(course);
    {
        const std::lock_guard lock(completions.mutex);
        completions.filingFolder = course.string();
    }
    std::ofstream(home.home / "Downloads/Course_syllabus.pdf") << "%PDF-1.4 syllabus";
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("파일 제안: Course_syllabus.pdf") != std::string::npos; }))
        << home.logText();
    ASSERT_TRUE(press("정리"));
    ASSERT_TRUE(eventually(20, [&] { return a11y.find(*app, "Course_syllabus.pdf", {}).has_value(); }));
    ASSERT_TRUE(press("옮기기"));
    EXPECT_TRUE(eventually(20, [&] { return fs::exists(course / "Course_syllabus.pdf"); })) << home.logText();
    EXPECT_FALSE(fs::exists(home.home / "Downloads/Course_syllabus.pdf"));

    // The user opens the activity log from the settings and finds the window
    // among the recorded observations.
    ASSERT_TRUE(press("설정"));
    ASSERT_TRUE(press("활동 로그"));
    EXPECT_TRUE(eventually(20, [&] {
        return a11y.findWhere(*app, [](const std::string& n) { return n.find("분기 보고서 검토") != std::string::npos; },
                              {"list item"}).has_value();
    }))
        << "the activity log does not show the recorded window";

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

// The same first run with the ChatGPT account, against a stand-in for its
// sign-in issuer and model host on this machine: the device code, its
// approval, the judge skipped, permissions, every role on the account, and
// ordinary work organised into a task through it.
TEST(FirstRun, chatGPTSignInJudgeSkippedAndPermissionsToAProgramThatOrganisesWorkIntoATask) {
    Keyring& keyring = Keyring::shared();
    ASSERT_TRUE(keyring.ready);
    ChatGPTServer chatgpt;
    AccessibilityBus a11y;
    Home home;
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    home.extra["TESSALOOM_CHATGPT_LOOPBACK"] = chatgpt.server.url();
    // The verification page opens in no browser.
    home.extra["BROWSER"] = "/bin/true";
    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: login") != std::string::npos; }));

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    auto press = [&](const std::string& name) { return a11y.pressWhenEnabled(*app, name); };

    ASSERT_TRUE(press("ChatGPT 계정"));
    // The code the user types into ChatGPT shows; approving it there signs in.
    EXPECT_TRUE(eventually(20, [&] { return a11y.find(*app, ChatGPTServer::kUserCode, {}).has_value(); }))
        << "the device code is not on screen";
    chatgpt.approved = true;
    ASSERT_TRUE(press("건너뛰기")) << home.logText();
    ASSERT_TRUE(press("시작"));
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.logText();

    // Organizing, the chat and the judge are all on the account, as the
    // program reads its settings (never stored when nothing changed them).
    const json stored = json::parse(fileText(home.config / "Tessaloom/defaults.json"), nullptr, false)
                            .value("tessaloom.settings.v1", json());
    const AppSettings settings = stored.is_null() ? AppSettings() : AppSettings::decode(stored.dump());
    EXPECT_EQ(ClientFactory::organizing(settings).provider, "codex") << stored.dump();
    EXPECT_EQ(ClientFactory::chat(settings).provider, "codex");
    EXPECT_EQ(settings.judgeProvider, "gpt");
    EXPECT_EQ(settings.judgeGPTProvider, "codex");
    // The account's models were listed with the signed-in token.
    EXPECT_TRUE(eventually(20, [&] {
        for (const auto& r : chatgpt.server.requests("/backend-api/codex/models"))
            if (r.header("authorization").starts_with("Bearer ey")) return true;
        return false;
    }));

    workIsOrganisedIntoATask(a11y, *app, home);
    std::size_t judged = 0;
    for (const auto& r : chatgpt.server.requests("/backend-api/codex/responses"))
        judged += r.body.find("\"name\":\"choose_activity\"") != std::string::npos;
    EXPECT_GE(judged, 1u) << "the judge did not run on the account";

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// On X with accessibility off, as most desktops leave it, a new user's
// permissions page says what accessibility reads here and what is kept
// without it; once started, the program stores just that: the X server
// names the document's window and its process, so its title, its file and
// its picture are kept, and the text read from the picture; no address, no
// text of the window's own. The accessibility tile is read as a screen
// reader reads it, and held against the rows.
TEST(FirstRun, withAccessibilityOffThePermissionsPageSaysWhatTheRowsThenHold) {
    using Item = RecordingReach::Item;
    AccessibilityBus a11y;
    AccessibilitySwitch off(false);
    ASSERT_FALSE(Atspi::isTrusted());
    Home home;
    home.showWindowToAssistiveTools();
    const fs::path document = home.home / "회의록.txt";
    std::ofstream(document) << "3분기 회의록";
    // Organizing through a server of the user's own: the sheet opens on its
    // permissions page.
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json")
        << R"({"tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    // A window that shows large text, titled with the file it shows, in front.
    AccessibleWindow notes("ocr", "org.example.Notes", document.string() + " — 메모");
    XClient x(TestDesktop::get().display());
    x.activate(notes.xid);
    Program program(home);
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: permissions") != std::string::npos; }))
        << home.report();

    // The tile's title, what accessibility reads, and what is lost without
    // it, once the desktop has been read.
    std::optional<Node> app;
    ASSERT_TRUE(eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    std::vector<std::string> tile;
    ASSERT_TRUE(eventually(30, [&] {
        const auto node = a11y.find(*app, "접근성", {"panel", "filler", "grouping", "unknown"});
        tile = node ? a11y.childNames(*node) : std::vector<std::string>{};
        return tile.size() >= 3 && tile[0] == "접근성" && !tile[2].empty();
    })) << "the accessibility tile did not say what is lost without it\n" << home.report();
    const std::string reads = tile[1], warning = tile[2];
    // The session has an accessibility bus: a press turns it on.
    EXPECT_TRUE(a11y.findWhere(*app, [](const std::string& n) {
        return n.starts_with("접근성은 허용하기를 누르면 바로 켜져요.");
    }, {"label"})) << home.report();

    // The program's own window opened over the document's, which the user
    // brings back to the top before starting (with no compositor, a covered
    // window has no picture, nor text read from one).
    x.raise(notes.xid);
    x.sync();
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "시작"));
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    TLDatabase db(home.database().string());
    ASSERT_TRUE(eventually(30, [&] {
        x.raise(notes.xid);
        x.sync();
        const auto stored = storedItems(db);
        return stored.contains(Item::title) && stored.contains(Item::document) && stored.contains(Item::screenshots);
    })) << home.report();

    // What the tile said, against the rows (the text read from the picture
    // comes a moment after its row).
    std::vector<std::string> wrong;
    const bool agreed = eventually(20, [&] {
        const auto stored = storedItems(db);
        wrong.clear();
        const Claims read = claimsOf(reads);
        if (!read.contains(Item::address)) wrong.push_back("the address is not said to need accessibility: " + reads);
        for (const auto& [item, claims] : read)
            if (stored.contains(item))
                wrong.push_back(std::string(nameOf(item)) + " is kept without accessibility and said to need it: " + reads);
        const Claims warned = claimsOf(warning);
        for (const auto& [item, claims] : warned) {
            if (claims.contains(Claim::kept) && !stored.contains(item))
                wrong.push_back(std::string(nameOf(item)) + " is said to be kept and is not: " + warning);
            if (claims.contains(Claim::lost) && stored.contains(item))
                wrong.push_back(std::string(nameOf(item)) + " is said not to be kept and is: " + warning);
        }
        for (const auto& [item, claim] : {std::pair{Item::title, Claim::kept}, std::pair{Item::document, Claim::kept},
                                          std::pair{Item::address, Claim::lost}})
            if (!warned.contains(item) || !warned.at(item).contains(claim))
                wrong.push_back(std::string(nameOf(item)) + (claim == Claim::kept ? " is not said to be kept: "
                                                                                  : " is not said to be lost: ") +
                                warning);
        return wrong.empty();
    });
    std::string said;
    for (const auto& line : wrong) said += line + "\n";
    EXPECT_TRUE(agreed) << said << home.report();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(30), 0);
}

// Where the accessibility bus is, told to whoever asks the session bus for
// it; any other call to it fails at once.
struct AccessibilityBusAddress {
    static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        const char* path = g_dbus_message_get_path(message);
        if (!path || std::string_view(path) != "/org/a11y/bus") return message;
        GDBusMessage* reply = nullptr;
        if (std::string_view(g_dbus_message_get_member(message)) == "GetAddress") {
            const std::string& address = **static_cast<std::shared_ptr<std::string>*>(data);
            reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(s)", address.c_str()));
        } else {
            reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod", "none here");
        }
        return answered(bus, message, reply);
    }
};

// On X without an accessibility bus (at-spi2-core not installed, as on a
// bare X desktop), a new user's permissions page says before any press how
// accessibility comes on here, and a press on it says that it did not take
// and what to do. The test reads and presses through an accessibility bus of
// its own, which a stand-in on the program's session bus tells the
// program's toolkit of as it starts and then leaves: from then on the
// session bus has none, and the program finds none.
TEST(FirstRun, withoutAnAccessibilityBusThePermissionsPageSaysWhatToDo) {
    AccessibilityBus a11y;
    PrivateBus bare;
    ASSERT_FALSE(bare.address.empty());
    auto standIn = std::make_unique<FakeBusService<std::string>>(bare.address, "org.a11y.Bus",
                                                                  AccessibilityBusAddress::filter,
                                                                  std::make_shared<std::string>(a11y.address()));
    Home home;
    home.showWindowToAssistiveTools();
    home.extra["DBUS_SESSION_BUS_ADDRESS"] = bare.address;
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json")
        << R"({"tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    Program program(home);
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    standIn.reset();
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: permissions") != std::string::npos; }))
        << home.report();
    const auto shows = [&](const std::string& part) {
        return eventually(30, [&] {
            return a11y.findWhere(*app, [&](const std::string& n) { return n.find(part) != std::string::npos; },
                                  {"label"}).has_value();
        });
    };
    EXPECT_TRUE(shows("이 데스크톱에는 접근성 버스가 없어요. at-spi2-core를 설치하고 다시 로그인하면 접근성을 켤 수 있어요."))
        << home.report();
    EXPECT_FALSE(a11y.findWhere(*app, [](const std::string& n) { return n.find("바로 켜져요") != std::string::npos; },
                                {"label"}));
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "접근성 허용하기"));
    EXPECT_TRUE(shows("접근성 버스가 없어 켜지 못했어요. at-spi2-core를 설치하고 다시 로그인한 뒤 켜 주세요."))
        << home.report();
    EXPECT_NE(home.logText().find("접근성 요청 -> 아직 허용 안 됨"), std::string::npos) << home.report();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(30), 0);
}

}  // namespace
}  // namespace tessaloom
