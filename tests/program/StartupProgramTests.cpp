// The running program's start: its window comes up before the stored lists
// are read and fills them in after; a keyring that does not answer is named
// in the AI settings once its wait is over.
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "program/Keyring.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/BigramIndexCheck.hpp"
#include "support/BusOwner.hpp"
#include "support/EarlierStore.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <signal.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

// Settings that organise through a server on this machine, with the first
// run done; `extra` is merged over them.
void writeDefaults(const Home& home, const std::string& server, const json& extra = json::object()) {
    json defaults = json::parse(organizingDefaults(server));
    defaults.update(extra, true);
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << defaults.dump();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// A store with tasks and more conversations than the first read shows, the
// oldest of them pinned: the window opens, then its task list and its chat
// sidebar fill in, every conversation and the pinned one included.
TEST(StartupProgram, theWindowOpensAndItsListsFillInFromTheStore) {
    LoopbackServer server;
    server.on("/v1/chat/completions",
              [](const LoopRequest&) { return LoopResponse{400, R"({"error":{"message":"not here"}})"}; });
    AccessibilityBus a11y;
    Home home;
    constexpr int kTasks = 40;
    constexpr int kConversations = 260;
    std::vector<std::string> taskTitles;
    std::vector<std::string> conversationTitles;
    {
        TLDatabase db = home.openDatabase();
        const double now = systemNow();
        db.write([&](Connection& c) {
            GraphTx tx(c);
            for (int i = 0; i < kTasks; ++i) {
                const auto title = fmt::format("저장된 업무 {:03}", i);
                const auto task = tx.upsertNode("Task", fmt::format("task-{}", i), std::nullopt, title, {}, now - i);
                const auto session =
                    tx.upsertNode("Session", fmt::format("s-{}", i), std::nullopt, title, {}, now - i);
                tx.upsertEdge(session, task, "PART_OF", {}, 0, now - i, false);
                taskTitles.push_back(title);
            }
        });
        ChatStore chats(db);
        for (int i = 0; i < kConversations; ++i) {
            ChatConversation conversation;
            conversation.title = fmt::format("저장된 대화 {:03}", i);
            conversation.updatedAt = now - 1000 - i;
            ConversationMessage question(conversation.id, "user", "질문", "complete");
            question.createdAt = conversation.updatedAt;
            ConversationMessage answer(conversation.id, "assistant", "답", "complete");
            answer.createdAt = conversation.updatedAt;
            chats.startTurn(conversation, question, answer);
            if (i == kConversations - 1) chats.setPinned(conversation.id, true, now - 5000);
            conversationTitles.push_back(conversation.title);
        }
    }
    writeDefaults(home, server.url());
    home.showWindowToAssistiveTools();

    Program program(home);
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    std::optional<Node> tasks;
    ASSERT_TRUE(eventually(30, [&] { return (tasks = a11y.find(*app, "업무 목록", {"list"})).has_value(); }))
        << home.report();
    std::vector<std::string> rows;
    const bool tasksShown = eventually(30, [&] {
        rows = a11y.childNames(*tasks);
        return std::ranges::all_of(taskTitles, [&](const std::string& title) {
            return std::ranges::any_of(rows, [&](const std::string& row) { return row.starts_with(title + ", "); });
        });
    });
    EXPECT_TRUE(tasksShown) << joined(rows);

    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "채팅"));
    std::optional<Node> sidebar;
    ASSERT_TRUE(eventually(30, [&] { return (sidebar = a11y.find(*app, "채팅 목록", {})).has_value(); }));
    const bool conversationsShown = eventually(30, [&] {
        rows = a11y.childNames(*sidebar);
        return std::ranges::all_of(conversationTitles, [&](const std::string& title) {
            return std::ranges::find(rows, title) != rows.end();
        });
    });
    EXPECT_TRUE(conversationsShown) << joined(rows);
    // The oldest conversation is pinned: it stands first, in the pinned
    // section, though the first read did not reach it by age.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "고정됨 접기") << joined(rows);
    EXPECT_EQ(rows[1], conversationTitles.back()) << joined(rows);
    EXPECT_TRUE(std::ranges::find(rows, "채팅을 불러오는 중…") == rows.end()) << joined(rows);

    // How long the GUI thread is held while the lists fill in is a figure of
    // the program benchmarks (framesWhileTheYearFillsIn): a crowded machine
    // stretches any bound a test could set.
}

// A store from the release before the short-word search indexes: the update
// runs as the program starts, the window opens, and the indexes are filled
// after it, naming every stored row a two-character word is in.
TEST(StartupProgram, aStoreFromBeforeTheShortWordIndexesOpensAndIsIndexedAfter) {
    LoopbackServer server;
    AccessibilityBus a11y;
    Home home;
    fs::create_directories(home.database().parent_path());
    ::chmod(home.database().parent_path().c_str(), 0700);
    makeStoreBeforeShortWordIndexes(home.database().string(), [](Connection& c) {
        for (int i = 0; i < 40; ++i) {
            Observation o;
            o.ts = 1.7e9 + i * 10.0;
            o.trigger = "periodic";
            o.appBundle = "org.example.Notes";
            o.appName = "Notes";
            o.windowTitle = i % 4 ? fmt::format("문서 {}", i) : fmt::format("주간 회의 {}", i);
            o.insert(c);
        }
        GraphTx(c).upsertNode("Task", "task-meeting", std::nullopt, "회의 준비", {}, 1.7e9);
    });
    writeDefaults(home, server.url());
    home.showWindowToAssistiveTools();

    Program program(home);
    ASSERT_TRUE(eventually(60, [&] { return a11y.application("OMBRIK").has_value(); })) << home.report();
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("짧은 단어 검색 색인 완료") != std::string::npos; }))
        << home.report();
    TLDatabase db(home.database().string());
    EXPECT_EQ(db.read([](Connection& c) { return Migrations::pendingShortWordIndexes(c); }), std::vector<std::string>{});
    EXPECT_EQ(bigramIndexDifferences(db, {"회의"}), "");
    // Updated, it is the store a new user gets, every later step included.
    TempDir fresh;
    EXPECT_EQ(schemaOf(db), schemaOf(TLDatabase((fresh / "new.sqlite").string())));
}

// A first start with nothing organised yet says when records become tasks.
TEST(StartupProgram, aFreshHomeSaysWhenItsRecordsBecomeTasks) {
    LoopbackServer server;
    AccessibilityBus a11y;
    Home home;
    writeDefaults(home, server.url());
    home.showWindowToAssistiveTools();

    Program program(home);
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    std::optional<Node> when;
    EXPECT_TRUE(eventually(30, [&] {
        return (when = a11y.findWhere(
                    *app, [](const std::string& n) { return n.starts_with("기록은 생기고 5~6분 뒤에 정리돼요"); }, {}))
            .has_value();
    })) << home.report();
}

// The process id that owns the keyring's bus name.
std::optional<pid_t> keyringProcess() { return busNameOwner("org.freedesktop.secrets"); }

// The settings name a key kept in the keyring.
json keyInKeyring(const std::string& server) {
    json settings = json::parse(organizingDefaults(server))["tessaloom.settings.v1"];
    settings["apiKeysSet"] = {"llmAPIKey"};
    return {{"tessaloom.settings.v1", settings}};
}

// A keyring that does not answer: the program starts, its window comes up,
// and once the keyring's wait is over the AI settings say it is not
// answering.
TEST(StartupProgram, aKeyringThatDoesNotAnswerIsNamedInTheAISettings) {
    ASSERT_TRUE(Keyring::shared().ready);
    SecretServiceVault vault(SecretServiceVault::kServiceName);
    ASSERT_TRUE(eventually(30, [&] {
        try {
            vault.store("llmAPIKey", "sk-kept");
            return true;
        } catch (const SecretVaultError&) {
            return false;
        }
    }));
    const auto keyring = keyringProcess();
    ASSERT_TRUE(keyring);
    LoopbackServer server;
    AccessibilityBus a11y;
    Home home;
    writeDefaults(home, server.url(), keyInKeyring(server.url()));
    home.extra["TESSALOOM_TAB"] = "ai";
    home.showWindowToAssistiveTools();

    ASSERT_EQ(::kill(*keyring, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{*keyring};
    const auto silent = [](const std::string& n) { return n.find("키링이 응답하지 않아") != std::string::npos; };

    Program program(home);
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    std::optional<Node> provider;
    ASSERT_TRUE(eventually(60, [&] { return (provider = a11y.find(*app, "연결 방식", {})).has_value(); }))
        << home.report();
    // The vault's wait is half a minute.
    EXPECT_TRUE(eventually(90, [&] { return a11y.findWhere(*app, silent, {}).has_value(); })) << home.report();
    EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace tessaloom
