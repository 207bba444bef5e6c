#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "core/ChatTestSupport.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/ChatModelServer.hpp"

#include "support/TestSupport.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QObject>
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

// An answer that starts and never ends until the run is stopped.
ModelReply answersForever(const json& request) {
    if (ChatModelServer::isTitleRequest(request)) return testing::say("제목");
    return ModelReply{"생각 중", {}, true};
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
    const auto answer = chat->messages().back();  // a copy: the restart below ends this controller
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

// Hundreds of pieces that arrive together reach the screen as a few
// publications of the live answer, and none of them is written to the store.
TEST_F(ChatStateTest, streamedPiecesAreCoalescedAndNotStored) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "조각" + std::to_string(i) + " ";
    start([&](const json& request) {
        if (ChatModelServer::isTitleRequest(request)) return testing::say("제목");
        return ModelReply{text, {}, false, 400};
    });
    int publications = 0;
    std::vector<std::string> storedWhileRunning;
    QObject::connect(chat.get(), &ChatState::activeMessageChanged, [&] {
        if (!chat->activeMessage()) return;
        ++publications;
        storedWhileRunning.push_back(ChatStore(seed.db()).messages(chat->activeMessage()->conversationID).back().text);
    });
    chat->setDraft("길게 답해줘");
    ASSERT_TRUE(chat->send());
    ASSERT_TRUE(idle());
    EXPECT_EQ(chat->messages().back().text, text);
    EXPECT_LT(publications, 100);
    for (const auto& stored : storedWhileRunning) EXPECT_EQ(stored, "");
}

// The OpenAI key is lent to web search only on the OpenAI API's own host.
TEST(ChatStateWebSearch, onlyTheOpenAIHostLendsItsKey) {
    struct Case {
        const char* baseURL;
        bool web;
        const char* key;
    };
    const Case cases[] = {
        {"https://api.openai.com/v1", true, "sk-test"},
        {"https://api.openai.com/v1", false, ""},
        {"http://127.0.0.1:1234/v1", true, ""},
        {"https://api.openai.com.example.net/v1", true, ""},
    };
    for (const auto& c : cases) {
        ChatScope scope;
        scope.useWeb = c.web;
        const auto backend = ChatBackend::ofModel(
            std::make_shared<OpenAICompatClient>(c.baseURL, "gpt-test", std::string("sk-test"), 30));
        const auto [key, model] = ChatState::webSearchAccess(backend, scope);
        EXPECT_EQ(key, c.key) << c.baseURL;
        EXPECT_EQ(model, *c.key ? "gpt-test" : "") << c.baseURL;
    }
}

// Both ways of the first read: before the constructor returns, and on a
// worker after it (the program's), whose lists arrive afterwards.
TEST_F(ChatStateTest, constructionMarksRunsLeftByAnEarlierProcessAndLoadsTheLists) {
    for (const FirstRead firstRead : {FirstRead::now, FirstRead::onWorker}) {
        SCOPED_TRACE(firstRead == FirstRead::now ? "now" : "on a worker");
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
        const auto stored = store.conversations().size();

        ChatStateOptions options;
        options.firstRead = firstRead;
        start([](const json&) { return testing::say("답"); }, options);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat->listsRead(); }, 15000));
        EXPECT_FALSE(chat->error());
        EXPECT_EQ(chat->conversations().size(), stored);
        EXPECT_FALSE(chat->skills().empty());
        ASSERT_EQ(chat->automations().size(), 1u);
        EXPECT_EQ(chat->automations()[0].lastStatus, "앱 종료로 중단됨");
        EXPECT_EQ(chat->current().title, "새 대화");
        EXPECT_TRUE(chat->messages().empty());
        chat->select(*std::ranges::find(chat->conversations(), conversation.id, &ChatConversation::id));
        EXPECT_EQ(chat->messages().back().status, "interrupted");
    }
}

// Read on a worker, the newest conversations and every pinned one come
// first, then all of them; the projects and the library come too.
TEST_F(ChatStateTest, listsReadOnAWorkerComeNewestFirstThenWhole) {
    ChatStore store(seed.db());
    std::vector<std::string> ids;
    for (int i = 0; i < 650; ++i) {
        ChatConversation c;
        c.title = "대화 " + std::to_string(i);
        c.updatedAt = 2e9 - i;  // newer than the seeded ones
        ConversationMessage q(c.id, "user", "질문", "complete");
        q.createdAt = c.updatedAt;
        ConversationMessage a(c.id, "assistant", "답 " + std::to_string(i), "complete");
        a.createdAt = c.updatedAt + 0.5;
        store.startTurn(c, q, a);
        ids.push_back(c.id);
    }
    store.setPinned(ids.back(), true, 1e9);
    const auto stored = store.conversations().size();

    ChatStateOptions options;
    options.firstRead = FirstRead::onWorker;
    model = std::make_unique<ChatModelServer>([](const json&) { return testing::say("답"); });
    std::vector<std::size_t> published;
    chat = std::make_unique<ChatState>(
        seed.db(), [this] { return ChatBackend::ofModel(model->client()); },
        [] { return std::shared_ptr<LLMClient>(); }, options);
    QObject::connect(chat.get(), &ChatState::conversationsChanged, [&] { published.push_back(chat->conversations().size()); });
    EXPECT_FALSE(chat->listsRead());
    EXPECT_FALSE(chat->projects().listsRead());
    EXPECT_FALSE(chat->library().listsRead());
    EXPECT_TRUE(chat->conversations().empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->conversations().size() == stored; }, 30000));
    ASSERT_EQ(published.size(), 2u) << "the first page, then the whole list";
    EXPECT_LT(published[0], stored);
    EXPECT_EQ(chat->pinnedConversations().size(), 1u);
    EXPECT_EQ(chat->conversations().front().id, ids.front());
    EXPECT_EQ(chat->conversationPreviews().at(ids.back()), "답 649");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat->projects().listsRead() && chat->library().listsRead(); }, 15000));
    for (const auto& id : ids)
        EXPECT_TRUE(std::ranges::any_of(chat->projects().items(), [&](const ProjectItem& item) {
            return item.id == "conversation:" + id;
        })) << id;
}

// A change the user makes while the first read runs is not undone by it.
TEST_F(ChatStateTest, aReloadDuringTheFirstReadWins) {
    ChatStore store(seed.db());
    for (int i = 0; i < 300; ++i) {
        ChatConversation c;
        c.updatedAt = 1e9 - i;
        store.startTurn(c, ConversationMessage(c.id, "user", "질문", "complete"),
                        ConversationMessage(c.id, "assistant", "답", "complete"));
    }
    ChatStateOptions options;
    options.firstRead = FirstRead::onWorker;
    start([](const json&) { return testing::say("답"); }, options);
    ChatConversation renamed = store.conversations().front();
    chat->rename(renamed, "새 이름");
    ASSERT_TRUE(chat->listsRead());
    QTest::qWait(1500);  // whatever the first read still had to hand over
    ASSERT_EQ(chat->conversations().size(), store.conversations().size());
    const auto it = std::ranges::find(chat->conversations(), renamed.id, &ChatConversation::id);
    ASSERT_NE(it, chat->conversations().end());
    EXPECT_EQ(it->title, "새 이름");
}

TEST_F(ChatStateTest, sendRefusesBlankDraftsAndASecondQuestionWhileAnswering) {
    start(answersForever);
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

    // Away and back while it answers: the live answer is shown, not the
    // stored copy, which has no text yet.
    const auto answering = chat->current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->activeMessage()->text == "생각 중"; }, 10000));
    chat->select(chat->conversations().back());
    EXPECT_NE(chat->messages().back().text, "생각 중");
    chat->select(answering);
    EXPECT_EQ(chat->messages().back().text, "생각 중");
    EXPECT_EQ(ChatStore(seed.db()).messages(answering.id).back().text, "");
    chat->cancelRun();
    ASSERT_TRUE(idle());
}

TEST_F(ChatStateTest, aFailedRunKeepsItsTextAndSaysWhy) {
    start([](const json&) { return testing::say(""); });
    chat->setDraft("질문");
    ASSERT_TRUE(chat->send());
    ASSERT_TRUE(idle());
    const auto answer = chat->messages().back();
    EXPECT_EQ(answer.status, "failed");
    EXPECT_EQ(answer.text, "\n\n응답을 완료하지 못했습니다: 모델이 빈 응답을 반환했습니다.");
    EXPECT_EQ(ChatStore(seed.db()).messages(answer.conversationID).back().text, answer.text);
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

// A run stopped while a connector read hangs ends at once as "cancelled",
// keeps what it had streamed and gets no title.
TEST_F(ChatStateTest, stoppingDuringAToolCallCancelsTheReadAndKeepsTheAnswer) {
    testing::LoopbackServer services;
    std::atomic<bool> released = false;
    services.on("/v2/folders/F1/files", [&](const testing::LoopRequest&) {
        for (int i = 0; i < 300 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return testing::LoopResponse{200, R"({"files":[]})"};
    });
    testing::ScopedEnv origin("TESSALOOM_CONNECTOR_ORIGIN", services.url().c_str());
    std::atomic<int> titles = 0;
    ChatStateOptions options;
    options.prepareAccess = [](ChatToolAccess& access) {
        access.connectorToken = [](const std::string&) { return std::string("figma-token"); };
        access.connectorResource = [](const std::string&) { return std::string("F1"); };
    };
    start(
        [&](const json& request) {
            if (ChatModelServer::isTitleRequest(request)) {
                ++titles;
                return testing::say("제목");
            }
            if (ChatModelServer::toolOutputs(request) == 0)
                return ModelReply{"Figma에서 찾아볼게요.", {{"figma_search", {{"query", "시안"}}}}, false};
            return testing::say("찾지 못했어요.");
        },
        options);

    chat->setDraft("시안 파일 찾아줘");
    chat->setDraftConnectors({"figma"});
    ASSERT_TRUE(chat->send());
    ASSERT_TRUE(QTest::qWaitFor([&] { return services.count("/v2/folders/F1/files") == 1; }, 10000));
    chat->stop();
    ASSERT_TRUE(idle(5000));
    released = true;

    const auto& answer = chat->messages().back();
    EXPECT_EQ(answer.status, "cancelled");
    EXPECT_EQ(answer.text, "Figma에서 찾아볼게요.");
    EXPECT_TRUE(has(answer.steps, "답변 작성 · Figma 검색"));
    const auto stored = ChatStore(seed.db()).messages(chat->current().id);
    EXPECT_EQ(stored.back().status, "cancelled");
    EXPECT_EQ(stored.back().text, answer.text);
    QTest::qWait(100);  // nor is one asked for afterwards
    EXPECT_EQ(titles, 0);
    EXPECT_EQ(chat->current().title, "새 대화");
}

// Every run gets a list of readable web addresses of its own: an address the
// user gave in one conversation is not readable from another.
TEST_F(ChatStateTest, aWebAddressAllowedInOneConversationIsRefusedInAnother) {
    const std::string address = "https://docs.example.com/guide";
    std::vector<std::string> outputs;
    std::mutex mutex;
    ChatStateOptions options;
    options.prepareAccess = [](ChatToolAccess& access) {
        access.webNetwork.resolve = [](const std::string&) { return std::vector<std::string>{}; };
    };
    start(
        [&](const json& request) {
            if (ChatModelServer::isTitleRequest(request)) return testing::say("제목");
            if (ChatModelServer::toolOutputs(request) == 0) return testing::callTool("web_read", {{"url", address}});
            std::lock_guard lock(mutex);
            outputs.push_back(ChatModelServer::last(request)["content"].get<std::string>());
            return testing::say("읽었어요.");
        },
        options);

    for (const auto& question : {address + " 요약해줘", std::string("아까 그 주소 다시 요약해줘")}) {
        chat->newConversation(std::nullopt, {});
        auto current = chat->current();
        current.scope.useWeb = true;
        chat->setCurrent(current);
        chat->setDraft(question);
        ASSERT_TRUE(chat->send());
        ASSERT_TRUE(idle());
    }
    ASSERT_EQ(outputs.size(), 2u);
    // The first run may read the address; here it only finds no such host.
    EXPECT_NE(outputs[0].find("서버 주소를 찾을 수 없습니다"), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[1].find("이번 대화에서 사용자가 알려 주었거나"), std::string::npos) << outputs[1];
}

TEST_F(ChatStateTest, theAnsweringConversationCanBeNeitherDeletedNorMoved) {
    start(answersForever);
    chat->setDraft("질문");
    ASSERT_TRUE(chat->send());
    const auto answering = chat->current().id;
    const std::set<std::string> both = {answering, seed.pastConversation};
    const std::string refusal = "응답 중인 채팅은 완료 후 이동하거나 삭제할 수 있어요.";

    try {
        chat->deleteConversations(both);
        ADD_FAILURE() << "deleted";
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), refusal);
    }
    try {
        chat->moveConversations(both, seed.openProject);
        ADD_FAILURE() << "moved";
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), refusal);
    }
    chat->deleteConversation(chat->current());
    EXPECT_EQ(chat->error(), refusal);
    const auto stored = ChatStore(seed.db()).conversations();
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(std::ranges::none_of(stored, [](const auto& c) { return c.projectID.has_value(); }));

    chat->cancelRun();
    ASSERT_TRUE(idle());
    chat->deleteConversations({answering});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->conversations().size() == 1; }, 30000));
    EXPECT_EQ(chat->current().id, seed.pastConversation);  // the first one left opens
    chat->deleteConversations({seed.pastConversation});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->conversations().empty(); }, 30000));
    EXPECT_EQ(chat->current().title, "새 대화");
    EXPECT_FALSE(chat->current().projectID);
}

// A delete the store could not make says that the conversations were not
// deleted before it says why, for one and for several, and keeps them.
TEST_F(ChatStateTest, aFailedDeleteSaysWhatWasNotDeletedAndWhy) {
    ChatConversation other;
    ChatStore(seed.db()).save(other);
    start([](const json&) { return testing::say("네"); });
    const auto past = std::ranges::find_if(chat->conversations(),
                                           [&](const ChatConversation& c) { return c.id == seed.pastConversation; });
    ASSERT_NE(past, chat->conversations().end());
    const ChatConversation shown = *past;

    Connection writer(seed.database.filePath(), Connection::Mode::readWrite);
    writer.exec("BEGIN IMMEDIATE");
    const std::string why = "다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.";
    chat->deleteConversation(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->error().has_value(); }, 120000));
    EXPECT_EQ(chat->error(), "대화를 삭제하지 못했습니다. " + why);
    std::optional<std::optional<std::string>> told;
    chat->deleteConversations({seed.pastConversation, other.id},
                              [&](const std::optional<std::string>& failure) { told = failure; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 120000));
    EXPECT_EQ(*told, "채팅 2개를 삭제하지 못했습니다. " + why);
    writer.exec("ROLLBACK");
    EXPECT_EQ(ChatStore(seed.db()).conversations().size(), 2u);
}

// The proposal of an answer becomes a schedule only when approved; a due
// schedule runs in a conversation of its own, once however many intervals
// were missed, and never while another answer runs.
TEST_F(ChatStateTest, anAutomationRunsOnlyAfterApprovalAndOnceForMissedIntervals) {
    double clock = 2e9;
    std::atomic<int> scheduledRuns = 0;
    ChatStateOptions options;
    options.clock = [&] { return clock; };
    options.schedulerInterval = 0.05;
    start(
        [&](const json& request) {
            if (ChatModelServer::isTitleRequest(request)) return testing::say("보고 예약");
            if (!ChatModelServer::offers(request, "propose_automation")) {
                ++scheduledRuns;
                return testing::say("이번 주 보고서를 정리했어요.");
            }
            if (ChatModelServer::toolOutputs(request) == 0)
                return testing::callTool("propose_automation",
                                         {{"title", "주간 보고"}, {"prompt", "이번 주 보고서 정리해줘"}, {"intervalHours", 24}});
            return testing::say("매주 정리하도록 예약안을 만들었어요.");
        },
        options);

    chat->setDraft("매주 보고서 정리해줘");
    ASSERT_TRUE(chat->send());
    ASSERT_TRUE(idle());
    const auto proposal = chat->messages().back();
    ASSERT_TRUE(proposal.automation);
    EXPECT_EQ(proposal.automation->intervalHours, 24);

    chat->startScheduler();
    clock += 30 * 86400;
    QTest::qWait(300);
    EXPECT_EQ(scheduledRuns, 0);  // not approved: nothing is scheduled
    EXPECT_TRUE(chat->automations().empty());

    chat->approve(proposal);
    ASSERT_EQ(chat->automations().size(), 1u);
    EXPECT_EQ(chat->messages().back().approvedAutomationID, chat->automations()[0].id);
    EXPECT_EQ(chat->automations()[0].nextRun, clock + 86400);
    chat->approve(chat->messages().back());  // approved already: nothing new
    EXPECT_EQ(chat->automations().size(), 1u);

    // Ten days late: one run, the next one interval from now.
    clock += 10 * 86400;
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduledRuns == 1 && !chat->activeMessage(); }, 10000));
    QTest::qWait(300);  // and no second one follows
    EXPECT_EQ(scheduledRuns, 1);
    const auto automation = chat->automations().at(0);
    EXPECT_EQ(automation.lastStatus, "완료");
    EXPECT_EQ(automation.nextRun, clock + 86400);
    ASSERT_TRUE(automation.lastConversationID);
    const auto run = std::ranges::find(chat->conversations(), *automation.lastConversationID, &ChatConversation::id);
    ASSERT_NE(run, chat->conversations().end());
    EXPECT_EQ(run->title, "예약 · 주간 보고");  // never retitled
    EXPECT_NE(chat->current().id, run->id);      // the screen stays where it was

    // Paused and resumed: one interval after resuming, never at once.
    chat->toggle(automation);
    EXPECT_FALSE(chat->automations().at(0).enabled);
    clock += 5 * 86400;
    chat->toggle(chat->automations().at(0));
    EXPECT_EQ(chat->automations().at(0).nextRun, clock + 86400);

    // Deleting it makes the proposal approvable again.
    chat->select(*std::ranges::find(chat->conversations(), proposal.conversationID, &ChatConversation::id));
    chat->deleteAutomation(chat->automations().at(0));
    EXPECT_TRUE(chat->automations().empty());
    EXPECT_FALSE(chat->messages().back().approvedAutomationID);
    chat->stop();
}

TEST_F(ChatStateTest, twoDueAutomationsStartOneAtATimeEarliestFirst) {
    double clock = 2e9;
    std::atomic<bool> hold = true;
    std::vector<std::string> prompts;
    std::mutex mutex;
    ChatStateOptions options;
    options.clock = [&] { return clock; };
    options.schedulerInterval = 0.05;
    ChatStore store(seed.db());
    for (auto [id, next] : {std::pair{"late", clock - 100}, std::pair{"early", clock - 3600}}) {
        ChatAutomation a;
        a.id = id;
        a.title = id;
        a.prompt = std::string(id) + " 정리";
        a.intervalHours = 1;
        a.nextRun = next;
        store.save(a);
    }
    ChatAutomation paused;
    paused.id = "paused";
    paused.prompt = "paused";
    paused.enabled = false;
    paused.nextRun = clock - 7200;
    store.save(paused);
    start(
        [&](const json& request) {
            {
                std::lock_guard lock(mutex);
                prompts.push_back(ChatModelServer::last(request)["content"].get<std::string>());
            }
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return testing::say("정리했어요.");
        },
        options);
    chat->startScheduler();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->activeMessage().has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return !prompts.empty();
    }, 30000));
    QTest::qWait(200);  // several ticks while it answers start nothing more
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], "early 정리");
    }
    hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return prompts.size() == 2 && !chat->activeMessage();
    }, 10000));
    EXPECT_EQ(prompts[1], "late 정리");
    QTest::qWait(200);
    EXPECT_EQ(prompts.size(), 2u);  // the paused one never runs
    chat->stop();
}

// Conversations titled with the first 48 characters of their first question
// get a generated title when the scheduler starts; a title the user chose
// stays.
TEST_F(ChatStateTest, titleBackFillReplacesOnlyProvisionalTitles) {
    ChatStore store(seed.db());
    const std::string question = "지난달 매출 보고서에서 빠진 지역별 표를 어떻게 다시 만들면 좋을지 정리해서 알려주고, 다음 주 회의 자료에 넣을 요약도 써줘";
    const auto stored = [&](const std::string& title, const std::string& text) {
        ChatConversation c;
        c.title = title;
        const ConversationMessage asked(c.id, "user", text, "complete");
        const ConversationMessage answered(c.id, "assistant", "답", "complete");
        store.startTurn(c, asked, answered);
        return c.id;
    };
    const auto provisional = stored(Text::prefix(question, 48), question);
    const auto chosen = stored("내가 붙인 제목", "표 정리");
    std::atomic<int> titles = 0;
    start([&](const json& request) {
        if (ChatModelServer::isTitleRequest(request)) ++titles;
        return testing::say("지역별 매출 표 정리");
    });
    chat->startScheduler();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto all = chat->conversations();
        return std::ranges::any_of(all, [](const auto& c) { return c.title == "지역별 매출 표 정리"; });
    }, 10000));
    const auto all = ChatStore(seed.db()).conversations();
    EXPECT_EQ(std::ranges::find(all, provisional, &ChatConversation::id)->title, "지역별 매출 표 정리");
    EXPECT_EQ(std::ranges::find(all, chosen, &ChatConversation::id)->title, "내가 붙인 제목");
    EXPECT_EQ(titles, 1);
    chat->stop();
}

TEST_F(ChatStateTest, movingConversationsAndProjectChangesReachTheOpenConversation) {
    start([](const json&) { return testing::say("답"); });
    chat->select(chat->conversations().front());
    chat->moveConversations({seed.pastConversation}, seed.openProject);
    EXPECT_EQ(chat->current().projectID, seed.openProject);
    EXPECT_EQ(chat->conversations().front().projectID, seed.openProject);
    EXPECT_EQ(chat->projects().projectOf("conversation:" + seed.pastConversation), seed.openProject);

    // Moved back by the projects screen: the open conversation follows.
    chat->projects().move("conversation:" + seed.pastConversation, std::nullopt);
    EXPECT_FALSE(chat->current().projectID);

    // A new conversation in a project that is then deleted leaves it.
    chat->newConversation(seed.openProject, {});
    const auto project = *std::ranges::find(chat->projects().projects(), seed.openProject, &ChatProject::id);
    chat->projects().remove(project);
    EXPECT_FALSE(chat->current().projectID);
    EXPECT_FALSE(chat->error());
}

// A focus on tasks that were erased since it was chosen: a typed question is
// refused once and the shown focus keeps what is left; a scheduled run is
// refused and recorded on its automation.
TEST_F(ChatStateTest, aFocusOnErasedTasksIsNarrowedBeforeTheQuestionRuns) {
    const ChatFocus report{ChatFocus::Kind::task, "task:quarterly-report", "분기 보고서 작성"};
    const ChatFocus secret{ChatFocus::Kind::task, "task:secret", "비밀 설계 검토"};
    const auto erase = [&](const std::string& key) {
        seed.db().write([&](Connection& c) { c.run("UPDATE nodes SET key = key || ':erased' WHERE key = ?", key); });
    };
    double clock = 2e9;
    ChatStateOptions options;
    options.clock = [&] { return clock; };
    options.schedulerInterval = 0.05;
    ChatAutomation automation;
    automation.id = "A";
    automation.title = "비밀 정리";
    automation.prompt = "정리해줘";
    automation.intervalHours = 24;
    automation.scope.focus = {secret};
    automation.nextRun = clock - 60;
    ChatStore(seed.db()).save(automation);
    start([](const json&) { return testing::say("답"); }, options);

    erase(secret.key);
    chat->newConversation(std::nullopt, {report, secret});
    chat->setDraft("이 업무 진행 상황은?");
    EXPECT_FALSE(chat->send());
    EXPECT_EQ(chat->error(), "'비밀 설계 검토' 범위를 찾을 수 없어 빼고 남은 범위로 바꿨어요. 다시 보내 주세요.");
    EXPECT_EQ(chat->current().scope.focus, std::vector<ChatFocus>{report});
    EXPECT_EQ(chat->draft(), "이 업무 진행 상황은?");

    erase(report.key);
    chat->newConversation(std::nullopt, {report, secret});
    chat->setDraft("이 업무 진행 상황은?");
    EXPECT_FALSE(chat->send());
    EXPECT_EQ(chat->error(),
              "'분기 보고서 작성', '비밀 설계 검토' 범위를 찾을 수 없어 모든 기록으로 바꿨어요. 다시 보내 주세요.");
    EXPECT_TRUE(chat->current().scope.focus.empty());
    EXPECT_EQ(ChatStore(seed.db()).conversations().size(), 1u);  // nothing was stored

    chat->startScheduler();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !chat->automations().empty() && chat->automations()[0].lastStatus == "시작 실패 — 설정을 확인하세요";
    }, 30000));
    EXPECT_EQ(chat->error(), "'비밀 설계 검토' 범위를 찾을 수 없어 예약을 실행하지 못했어요.");
    EXPECT_EQ(chat->automations()[0].nextRun, clock + 86400);
    EXPECT_EQ(ChatStore(seed.db()).conversations().size(), 1u);
    chat->stop();
}

TEST_F(ChatStateTest, skillsPinsAndTheConversationsChoice) {
    start([](const json&) { return testing::say("답"); });
    const auto catalogue = chat->skills();
    ASSERT_GE(catalogue.size(), 7u);
    const auto first = chat->pinnedSkillIDs().at(0);

    chat->select(chat->conversations().front());
    chat->selectSkill(first);
    chat->selectSkill(first);
    chat->selectSkill("no-such-skill");
    EXPECT_EQ(chat->current().skillIDs, std::vector<std::string>{first});

    // Six skills come pinned; a seventh is refused and changes nothing.
    const auto pins = chat->pinnedSkillIDs();
    ASSERT_EQ(pins.size(), 6u);
    const auto unpinned = std::ranges::find_if(catalogue, [&](const ChatSkill& k) { return !has(pins, k.id); });
    ASSERT_NE(unpinned, catalogue.end());
    chat->togglePinnedSkill(unpinned->id);
    EXPECT_EQ(chat->error(), "목록에 있는 스킬을 최대 6개까지 표시할 수 있어요.");
    EXPECT_EQ(chat->pinnedSkillIDs(), pins);
    chat->togglePinnedSkill(pins[1]);
    EXPECT_EQ(chat->pinnedSkills().size(), 5u);
    EXPECT_FALSE(has(chat->pinnedSkillIDs(), pins[1]));

    // Deleting a chosen and pinned skill takes it out everywhere and stores
    // the open conversation at once.
    chat->deleteSkill(*std::ranges::find(catalogue, first, &ChatSkill::id));
    EXPECT_TRUE(chat->current().skillIDs.empty());
    EXPECT_FALSE(has(chat->pinnedSkillIDs(), first));
    EXPECT_TRUE(ChatStore(seed.db()).conversations().front().skillIDs.empty());

    chat->saveSkill(std::nullopt, "회의록", "회의 정리", "회의록 형식으로 정리한다.");
    const auto own = chat->skills().back();
    EXPECT_EQ(own.title, "회의록");
    chat->saveSkill(own.id, "회의록 정리", "회의 정리", "회의록 형식으로 정리한다.");
    EXPECT_EQ(chat->skills().back().title, "회의록 정리");
    ChatStore(seed.db()).deleteSkill(chat->skills().back());
    restart();
    try {
        chat->saveSkill(own.id, "다시", "", "내용");
        ADD_FAILURE() << "saved a deleted skill";
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "이 스킬이 이미 삭제됐어요.");
    }
}

TEST_F(ChatStateTest, connectedFilesAndUploadsOfANewConversation) {
    start([](const json&) { return testing::say("답"); });

    chat->select(chat->conversations().front());
    chat->connectFiles({"/srv/report", "/srv/notes.md"});
    chat->connectFiles({"/srv/report", "/srv/code"});
    const std::vector<std::string> paths = {"/srv/report", "/srv/notes.md", "/srv/code"};
    EXPECT_EQ(chat->current().scope.paths, paths);
    EXPECT_EQ(ChatStore(seed.db()).conversations().front().scope.paths, paths);

    // A new conversation is stored (still "새 대화") before its files come.
    chat->newConversation(std::nullopt, {});
    const testing::TempDir files;
    testing::writeFile(files / "메모.txt", "메모");
    chat->uploadFiles({files / "메모.txt"}, true);  // no project: into the conversation
    const auto stored = ChatStore(seed.db()).conversations();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.front().id, chat->current().id);
    EXPECT_EQ(stored.front().title, "새 대화");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->library().busy(); }, 30000));
    ASSERT_EQ(chat->library().items().size(), 1u) << chat->library().error().value_or("").toStdString();
    EXPECT_EQ(chat->library().sources(chat->current().id, std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace tessaloom
