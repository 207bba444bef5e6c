// The chat controller as the app state owns it: made with the database, its
// automation loop running only while the services do, and the two ways into
// a conversation from other screens.
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/ChatModelServer.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessaloom
