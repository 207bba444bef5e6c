#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "core/ChatTestSupport.hpp"
#include "support/ChatModelServer.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using nlohmann::json;
using testing::ChatModelServer;
using testing::ModelReply;
using testing::SeededRecords;

bool has(const std::vector<std::string>& list, const std::string& item) {
    return std::ranges::find(list, item) != list.end();
}

// The controller over a seeded database file and a scripted model on
// loopback; a new controller over the same file stands for a restart.
class ChatStateTest : public ::testing::Test {
protected:
    SeededRecords seed;
    std::unique_ptr<ChatModelServer> model;
    std::unique_ptr<ChatState> chat;

    void start(ChatModelServer::Script script, ChatStateOptions options = {}) {
        model = std::make_unique<ChatModelServer>(std::move(script));
        restart(std::move(options));
    }
    void restart(ChatStateOptions options = {}) {
        chat.reset();
        chat = std::make_unique<ChatState>(
            seed.db(), [this] { return ChatBackend::ofModel(model->client()); },
            [] { return std::shared_ptr<LLMClient>(); }, std::move(options));
    }
    bool idle(int ms = 15000) {
        return QTest::qWaitFor([&] { return !chat->activeMessage() && !chat->hasRunTask(); }, ms);
    }
    std::string reportNode() const { return "node:" + std::to_string(seed.report); }
};

// The main agent searches the records once, then answers citing the task;
// a title request gets a title.
ModelReply reportScript(const json& request, const std::string& node) {
    if (ChatModelServer::isTitleRequest(request)) return testing::say("분기 보고서 정리");
    if (ChatModelServer::toolOutputs(request) == 0)
        return testing::callTool("search_context", {{"query", "보고서"}, {"from", "2025-11-28"}, {"to", "2025-12-06"}});
    return testing::say("지난주에는 분기 보고서 표를 정리했습니다 [" + node + "].");
}

TEST_F(ChatStateTest, aTurnStreamsCallsAToolCitesItsSourcesAndSurvivesARestart) {
    const auto node = reportNode();
    start([node](const json& request) { return reportScript(request, node); });
    QSignalSpy published(chat.get(), &ChatState::activeMessageChanged);

    chat->setDraft("  지난주 보고서 작업은?\n");
    ASSERT_TRUE(chat->send());
    EXPECT_EQ(chat->draft(), "");
    ASSERT_TRUE(chat->activeMessage());
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[0].text, "지난주 보고서 작업은?");
    EXPECT_EQ(chat->messages()[1].status, "running");
    const auto id = chat->current().id;
    ASSERT_TRUE(chat->conversations().size() >= 2u);
    EXPECT_EQ(chat->conversations().front().id, id);  // stored at once, listed first

    ASSERT_TRUE(idle());
    const auto& answer = chat->messages().back();
    EXPECT_EQ(answer.status, "complete");
    EXPECT_EQ(answer.text, "지난주에는 분기 보고서 표를 정리했습니다 [" + node + "].");
    EXPECT_TRUE(has(answer.steps, "답변 작성 · 기록 검색"));
    EXPECT_TRUE(std::ranges::any_of(answer.sources, [&](const ChatSource& s) { return s.id == node; }));
    EXPECT_GE(published.count(), 2);

    // The generated title replaces "새 대화".
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat->current().title == "분기 보고서 정리"; }, 10000));

    restart();
    const auto it = std::ranges::find(chat->conversations(), id, &ChatConversation::id);
    ASSERT_NE(it, chat->conversations().end());
    EXPECT_EQ(it->title, "분기 보고서 정리");
    chat->select(*it);
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[1].text, answer.text);
    EXPECT_EQ(chat->messages()[1].sources, answer.sources);
    EXPECT_EQ(chat->messages()[1].status, "complete");
}

TEST_F(ChatStateTest, constructionMarksRunsLeftByAnEarlierProcessAndLoadsTheLists) {
    ChatStore store(seed.db());
    ChatConversation conversation;
    ConversationMessage question(conversation.id, "user", "질문", "complete");
    ConversationMessage answer(conversation.id, "assistant", "절반", "running");
    store.startTurn(conversation, question, answer);
    ChatAutomation automation;
    automation.id = "A";
    automation.title = "주간 정리";
    automation.lastStatus = "실행 중";
    automation.nextRun = 2e9;
    store.save(automation);

    start([](const json&) { return testing::say("답"); });
    EXPECT_FALSE(chat->error());
    EXPECT_EQ(chat->conversations().size(), 2u);
    EXPECT_FALSE(chat->skills().empty());
    ASSERT_EQ(chat->automations().size(), 1u);
    EXPECT_EQ(chat->automations()[0].lastStatus, "앱 종료로 중단됨");
    EXPECT_EQ(chat->current().title, "새 대화");
    EXPECT_TRUE(chat->messages().empty());
    chat->select(chat->conversations().front());
    EXPECT_EQ(chat->messages().back().status, "interrupted");
}

TEST_F(ChatStateTest, sendRefusesBlankDraftsAndASecondQuestionWhileAnswering) {
    start([](const json& request) {
        if (ChatModelServer::isTitleRequest(request)) return testing::say("제목");
        return ModelReply{"생각 중", {}, true};
    });
    chat->setDraft(" \n\t ");
    EXPECT_FALSE(chat->send());
    EXPECT_FALSE(chat->activeMessage());

    chat->setDraft("첫 질문");
    chat->setDraftConnectors({"github", "notion"});
    ASSERT_TRUE(chat->send());
    EXPECT_TRUE(chat->draftConnectors().empty());
    chat->setDraft("두 번째");
    const auto before = chat->messages().size();
    EXPECT_FALSE(chat->send());
    EXPECT_EQ(chat->draft(), "두 번째");
    EXPECT_EQ(chat->messages().size(), before);
    EXPECT_FALSE(chat->error());
    // The stored conversation keeps its own scope: the chosen connectors
    // were for that question only.
    const auto stored = ChatStore(seed.db()).conversations().front();
    EXPECT_FALSE(stored.scope.useGitHub);
    EXPECT_TRUE(stored.scope.connectors.empty());
    chat->cancelRun();
    ASSERT_TRUE(idle());
}

TEST_F(ChatStateTest, newConversationAndSelect) {
    start([](const json&) { return testing::say("답"); });
    const auto past = chat->conversations().front();
    chat->setDraft("쓰던 글");
    chat->select(past);
    EXPECT_EQ(chat->current().id, seed.pastConversation);
    EXPECT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->draft(), "");

    const int requests = chat->inputFocusRequest();
    chat->newConversation(seed.openProject, {});
    EXPECT_EQ(chat->inputFocusRequest(), requests);
    EXPECT_EQ(chat->current().projectID, seed.openProject);
    EXPECT_TRUE(chat->messages().empty());
    EXPECT_NE(chat->current().id, past.id);

    const ChatFocus task{ChatFocus::Kind::task, "task:quarterly-report", "분기 보고서 작성"};
    chat->newConversation(std::nullopt, {task});
    EXPECT_EQ(chat->inputFocusRequest(), requests + 1);
    EXPECT_EQ(chat->current().scope.focus, std::vector<ChatFocus>{task});
    EXPECT_FALSE(chat->current().projectID);
}

}  // namespace
}  // namespace tessaloom
