// The chat controller as the app state owns it: made with the database, its
// automation loop running only while the services do, and the two ways into
// a conversation from other screens. The app state's first reads of the
// stored lists, held until the program lets them start (its window's first
// frame is on screen): nothing of them runs before, and nothing asked for
// meanwhile is lost.
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/ChatModelServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tessaloom {
namespace {

using testing::settle;

TEST(AppStateChat, theSchedulerFollowsTheServicesAndOtherScreensOpenConversations) {
    testing::ChatModelServer model([](const nlohmann::json& request) {
        if (testing::ChatModelServer::isTitleRequest(request)) return testing::say("보고서 질문");
        return testing::say("보고서를 정리했어요.");
    });
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    AppState state(testing::chatStateOptions(dir, defaults, model.server.url()));
    ChatState* chat = state.chat();
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->schedulerRunning());

    state.bootstrap();
    ASSERT_TRUE(settle([&] { return state.bootstrapped; }));
    ASSERT_EQ(state.phase, AppPhase::ready);
    EXPECT_TRUE(chat->schedulerRunning());

    state.selectTab(MainTab::graph);
    state.askInChat(" \n ");
    EXPECT_EQ(state.selectedTab, MainTab::graph);
    EXPECT_TRUE(chat->conversations().empty());

    state.askInChat("지난주 보고서 작업은?");
    EXPECT_EQ(state.selectedTab, MainTab::chat);
    EXPECT_TRUE(chat->activeMessage());
    ASSERT_TRUE(settle([&] { return !chat->hasRunTask(); }, 15000));
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[0].text, "지난주 보고서 작업은?");
    EXPECT_EQ(chat->messages()[1].text, "보고서를 정리했어요.");

    state.selectTab(MainTab::graph);
    state.tasks().openTaskDetail(7);
    TaskSummary task;
    task.id = 7;
    task.key = "task:quarterly-report";
    task.title = "분기 보고서 작성";
    state.askAbout(task);
    EXPECT_EQ(state.selectedTab, MainTab::chat);
    EXPECT_FALSE(state.tasks().taskDetailOpen());
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_EQ(chat->current().scope.focus,
              (std::vector<ChatFocus>{{ChatFocus::Kind::task, "task:quarterly-report", "분기 보고서 작성"}}));

    state.shutdown();
    EXPECT_FALSE(chat->schedulerRunning());
}

std::string answerStatus(TLDatabase& db, const std::string& id) {
    return db.read([&](Connection& c) {
        auto q = c.prepare("SELECT json_extract(payload, '$.status') FROM app_messages WHERE id = ?");
        q.bindAll(id);
        return q.step() ? q.text(0) : std::string();
    });
}

bool screenshotKept(TLDatabase& db, std::int64_t observation) {
    return db.read([&](Connection& c) {
        return c.scalarInt("SELECT screenshot_path IS NOT NULL FROM observations WHERE id = ?", observation) == 1;
    });
}

TEST(AppStateFirstReads, waitForTheStartAndKeepWhatWasAskedMeanwhile) {
    std::atomic<bool> release = false;
    testing::ChatModelServer model([&](const nlohmann::json& request) {
        if (testing::ChatModelServer::isTitleRequest(request)) return testing::say("보고서 질문");
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return testing::say("보고서를 정리했어요.");
    });
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    auto options = testing::chatStateOptions(dir, defaults, model.server.url());
    options.firstReadsWait = true;

    // An earlier run of the program left an answer marked running, and a
    // screenshot whose day folder is gone.
    ChatConversation earlier;
    ConversationMessage cutOff(earlier.id, "assistant", "절반", "running");
    std::int64_t observation = 0;
    {
        Paths::createPrivateDirectories(dir / "data");
        TLDatabase db(*options.databasePath);
        ChatStore(db).startTurn(earlier, ConversationMessage(earlier.id, "user", "질문", "complete"), cutOff);
        Observation o;
        o.ts = 1.7e9;
        o.trigger = "periodic";
        o.appBundle = "code";
        o.appName = "Code";
        observation = EventStore(db).insert(o);
        EventStore(db).attachScreen(observation, (dir / "captures/2020-01-01/gone.jpg").string(), 1);
    }

    AppState state(options);
    // A failed check lets the held answer go before the state stops its run.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseOnExit{release};
    ChatState* chat = state.chat();
    ASSERT_TRUE(chat);
    TLDatabase& db = *state.database();
    state.bootstrap();
    ASSERT_TRUE(settle([&] { return state.bootstrapped && state.servicesRunning(); }));
    // The services' first refresh asked for the task list; a screen asks
    // again. A collector tick comes every second.
    state.tasks().refreshTasks();
    settle([] { return false; }, 1500);
    EXPECT_FALSE(chat->listsRead());
    EXPECT_FALSE(chat->projects().listsRead());
    EXPECT_FALSE(chat->library().listsRead());
    EXPECT_FALSE(state.tasks().taskListRead);
    EXPECT_TRUE(state.tasks().taskListLoading());
    EXPECT_EQ(answerStatus(db, cutOff.id), "running");
    EXPECT_TRUE(screenshotKept(db, observation));

    // The user asks before the reads start; the answer is still coming when
    // they do, and is this run's own.
    state.askInChat("지난주 보고서 작업은?");
    ASSERT_TRUE(chat->activeMessage());
    const std::string live = chat->messages().back().id;
    ASSERT_EQ(answerStatus(db, live), "running");

    state.firstReads().start();
    ASSERT_TRUE(settle([&] {
        return chat->projects().listsRead() && chat->library().listsRead() && state.tasks().taskListRead &&
               answerStatus(db, cutOff.id) == "interrupted" && !screenshotKept(db, observation);
    }));
    // The earlier conversation and the one the user began.
    ASSERT_TRUE(settle([&] { return chat->conversations().size() == 2; }));
    EXPECT_TRUE(chat->listsRead());
    EXPECT_EQ(answerStatus(db, live), "running");

    release = true;
    ASSERT_TRUE(settle([&] { return !chat->hasRunTask(); }, 15000));
    EXPECT_EQ(answerStatus(db, live), "complete");
    EXPECT_EQ(chat->messages().back().text, "보고서를 정리했어요.");
    state.shutdown();
}

}  // namespace
}  // namespace tessaloom
