#include "TessaloomCore/Chat/ChatRunner.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "core/ChatTestSupport.hpp"
#include "support/FakeCredentials.hpp"
#include "support/LoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace tessaloom {
namespace {

using json = nlohmann::json;
using testing::SeededRecords;

// A chat model whose every turn is decided by a script that sees which agent
// asks (by the role its system prompt names) and what it was sent so far.
class ScriptedModel : public ChatModelClient {
public:
    using Script = std::function<ChatModelReply(const std::string& role, const std::vector<ChatModelMessage>& messages,
                                                const std::vector<ToolSpec>& tools, std::stop_token stop)>;
    explicit ScriptedModel(Script script) : script_(std::move(script)) {}
    std::string modelName() const override { return "scripted"; }
    ChatModelReply respond(const std::string& system, const std::vector<ChatModelMessage>& messages,
                           const std::vector<ToolSpec>& tools, const ChatTextHandler& onText,
                           std::stop_token stop) override {
        const auto at = system.find("역할: ");
        const auto role = system.substr(at + 8, system.find('\n', at) - at - 8);
        {
            std::lock_guard lock(mutex_);
            systems.push_back(system);
        }
        auto reply = script_(role, messages, tools, stop);
        if (!reply.text.empty()) {
            const auto half = reply.text.size() / 2;
            onText(reply.text.substr(0, half));
            onText(reply.text.substr(half));
        }
        return reply;
    }
    std::vector<std::string> systems;

private:
    Script script_;
    std::mutex mutex_;
};

ChatModelReply call(std::string name, json arguments, std::string id = "c1") {
    return {"", {{std::move(id), std::move(name), arguments.dump()}}, {}};
}
ChatModelReply answer(std::string text) { return {std::move(text), {}, {}}; }

struct Events {
    std::mutex mutex;
    std::vector<ChatRunEvent> list;
    ChatRunEventHandler handler() {
        return [this](const ChatRunEvent& e) {
            std::lock_guard lock(mutex);
            list.push_back(e);
        };
    }
    std::vector<std::string> steps() {
        std::vector<std::string> out;
        for (const auto& e : list)
            if (e.kind == ChatRunEvent::Kind::step) out.push_back(e.text);
        return out;
    }
    bool hasStep(const std::string& s) {
        const auto all = steps();
        return std::find(all.begin(), all.end(), s) != all.end();
    }
};

class ChatRunnerTest : public ::testing::Test {
protected:
    SeededRecords seed;
    ChatStore store{seed.db()};
    Events events;

    ChatTools tools(ChatScope scope = {}) {
        return ChatTools(seed.db(), std::move(scope), {}, [] { return SeededRecords::kNow; });
    }
    std::vector<ConversationMessage> question(const std::string& text) {
        return {ConversationMessage("C", "user", text, "complete")};
    }
    std::string failure(ChatRunner& runner, bool scheduled = false) {
        try {
            runner.run(question("q"), {}, std::vector<ChatSkill>{}, scheduled, std::nullopt, events.handler());
        } catch (const ChatToolError& e) {
            return e.message();
        }
        return "no failure";
    }
};

TEST_F(ChatRunnerTest, aQuestionAboutLastWeeksReportRunsEndToEnd) {
    const auto reportNode = "node:" + std::to_string(seed.report);
    const auto model = std::make_shared<ScriptedModel>([&](const std::string& role, const auto& messages,
                                                           const auto& tools, std::stop_token) {
        EXPECT_EQ(role, "main");
        EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [](const ToolSpec& t) { return t.name == "delegate"; }));
        switch (std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.role == "assistant"; })) {
        case 0:
            return call("search_context", {{"query", "보고서"}, {"from", "2025-11-28"}, {"to", "2025-12-06"}});
        case 1:
            EXPECT_NE(messages.back().text.find(reportNode), std::string::npos);
            return ChatModelReply{"",
                                  {{"r", "read_context", json{{"id", reportNode}}.dump()},
                                   {"s", "summarize_period", json{{"from", "2025-11-28"}, {"to", "2025-12-06"}}.dump()}},
                                  {}};
        default:
            EXPECT_NE(messages.back().text.find("업무별 시간"), std::string::npos);
            return answer("지난주에는 분기 보고서 표를 정리했습니다 [" + reportNode + "].");
        }
    });

    ChatConversation conversation;
    conversation.title = "보고서 질문";
    ConversationMessage user(conversation.id, "user", "지난주에 보고서 작업 뭐 했지?", "complete");
    ConversationMessage reply(conversation.id, "assistant", "", "running");
    reply.createdAt = user.createdAt + 1;
    store.startTurn(conversation, user, reply);

    const auto context = tools(conversation.scope);
    ChatRunner runner(ChatBackend::ofModel(model), context);
    const auto result = runner.run({user}, {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());

    EXPECT_EQ(result.text, "지난주에는 분기 보고서 표를 정리했습니다 [" + reportNode + "].");
    EXPECT_TRUE(std::is_sorted(result.sources.begin(), result.sources.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
    std::set<std::string> sourceIDs;
    for (const auto& s : result.sources) sourceIDs.insert(s.id);
    EXPECT_TRUE(sourceIDs.contains(reportNode));
    EXPECT_TRUE(std::any_of(sourceIDs.begin(), sourceIDs.end(), [](const auto& id) { return id.starts_with("usage:"); }));
    EXPECT_TRUE(events.hasStep("답변 작성 · 기록 검색"));
    EXPECT_TRUE(events.hasStep("답변 작성 · 기간 집계"));
    EXPECT_FALSE(events.hasStep("답변 작성 · 기간 집계 실패"));
    EXPECT_EQ(events.list.front().kind, ChatRunEvent::Kind::source);  // remembered from the earlier conversation

    // The controller stores the answer; it is then found like any other.
    reply.text = result.text;
    reply.status = "complete";
    reply.sources = result.sources;
    store.save(reply);
    const auto hits = store.searchConversations("표를 정리", 30);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].conversationID, conversation.id);
    EXPECT_EQ(store.messages(conversation.id).at(1).sources.size(), result.sources.size());
    const auto later = ContextSearch(seed.db(), std::nullopt, {}, true).search("정리했습니다", 0, 2e9);
    EXPECT_TRUE(std::any_of(later.begin(), later.end(), [&](const auto& s) { return s.id == "message:" + reply.id; }));
}

TEST_F(ChatRunnerTest, subAgentsRunTogetherAndOneFailureCancelsTheOthers) {
    std::atomic<bool> contextOutlivedTheRun = false;
    const auto model = std::make_shared<ScriptedModel>([&](const std::string& role, const auto& messages,
                                                           const auto&, std::stop_token stop) -> ChatModelReply {
        if (role == "research") throw LLMError::backend("연구 모델 오류");
        if (role == "context") {
            // Waits for the sibling's failure to cancel it.
            for (int i = 0; i < 500 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            contextOutlivedTheRun = !stop.stop_requested();
            throw CancellationError();
        }
        if (messages.size() == 1)
            return call("delegate", {{"tasks", {{{"role", "research"}, {"task", "자료 찾기"}}, {{"role", "context"}, {"task", "기록 보기"}}}}});
        EXPECT_NE(messages.back().text.find("도구 실행 실패: 서버가 응답을 만들지 못함: 연구 모델 오류"), std::string::npos);
        return answer("하위 조사가 실패해 직접 답합니다.");
    });
    const auto context = tools();
    ChatRunner runner(ChatBackend::ofModel(model), context);
    const auto result = runner.run(question("q"), {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    EXPECT_EQ(result.text, "하위 조사가 실패해 직접 답합니다.");
    EXPECT_FALSE(contextOutlivedTheRun);
    EXPECT_FALSE(events.hasStep("활동 조사 완료"));
    EXPECT_TRUE(events.hasStep("자료 조사 시작"));
    EXPECT_TRUE(events.hasStep("활동 조사 시작"));
    EXPECT_TRUE(events.hasStep("답변 작성 · 작업 분담 실패"));
}

TEST_F(ChatRunnerTest, subAgentAnswersComeBackInAssignmentOrder) {
    const auto model = std::make_shared<ScriptedModel>([&](const std::string& role, const auto& messages,
                                                           const auto& tools, std::stop_token) -> ChatModelReply {
        if (role == "context") {
            EXPECT_TRUE(std::none_of(tools.begin(), tools.end(), [](const ToolSpec& t) { return t.name == "delegate"; }));
            if (messages.size() == 1) return call("search_context", {{"query", "보고서"}});
            return answer("기록 결과");
        }
        if (role == "research") {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return answer("자료 결과");
        }
        if (messages.size() == 1)
            return call("delegate", {{"tasks", {{{"role", "research"}, {"task", "a"}}, {{"role", "context"}, {"task", "b"}}}}});
        EXPECT_EQ(messages.back().text, "자료 조사:\n자료 결과\n\n활동 조사:\n기록 결과");
        return answer("완료");
    });
    const auto context = tools();
    ChatRunner runner(ChatBackend::ofModel(model), context);
    const auto result = runner.run(question("q"), {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    EXPECT_EQ(result.text, "완료");
    EXPECT_TRUE(events.hasStep("활동 조사 · 기록 검색"));
    EXPECT_TRUE(events.hasStep("활동 조사 완료"));
    EXPECT_FALSE(result.sources.empty());  // the sub-agent's sources belong to the run
}

TEST_F(ChatRunnerTest, artifactsAndProposals) {
    const auto model = std::make_shared<ScriptedModel>([&](const std::string&, const auto& messages, const auto&,
                                                           std::stop_token) -> ChatModelReply {
        switch (messages.size()) {
        case 1:
            return ChatModelReply{"",
                                  {{"a", "create_artifact", json{{"title", std::string(300, 't')}, {"format", "markdown"}, {"content", "# 표"}}.dump()},
                                   {"b", "create_artifact", json{{"title", "x"}, {"format", "HTML"}, {"content", "<p>"}}.dump()},
                                   {"c", "create_artifact", json{{"title", "x"}, {"format", "txt"}, {"content", std::string(200001, 'a')}}.dump()},
                                   {"d", "propose_automation", json{{"title", "매일"}, {"prompt", "요약"}, {"intervalHours", 0}}.dump()},
                                   {"e", "propose_automation", json{{"title", "첫째"}, {"prompt", "요약"}, {"intervalHours", 1}}.dump()},
                                   {"f", "propose_automation", json{{"title", "둘째"}, {"prompt", "요약"}, {"intervalHours", 8760}}.dump()}},
                                  {}};
        default:
            return answer("  만들었습니다  ");
        }
    });
    const auto context = tools();
    ChatRunner runner(ChatBackend::ofModel(model), context);
    const auto result = runner.run(question("q"), {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    EXPECT_EQ(result.text, "  만들었습니다  ");
    ASSERT_EQ(result.artifacts.size(), 1u);
    EXPECT_EQ(result.artifacts[0].title, std::string(160, 't'));
    ASSERT_TRUE(result.automation);
    EXPECT_EQ(result.automation->title, "둘째");
    const auto steps = events.steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "답변 작성 · 결과물 생성 실패"), 2);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "답변 작성 · 예약안 작성 실패"), 1);
}

TEST_F(ChatRunnerTest, limitsOfTheLoop) {
    struct Case {
        const char* name;
        ScriptedModel::Script script;
        bool scheduled;
        const char* message;
    };
    const auto nine = [](const std::string&, const auto&, const auto&, std::stop_token) {
        ChatModelReply r;
        for (int i = 0; i < 9; ++i) r.calls.push_back({std::to_string(i), "search_context", "{}"});
        return r;
    };
    int calls = 0;
    const Case cases[] = {
        {"always a tool", [&](const std::string&, const auto&, const auto&, std::stop_token) { ++calls; return call("search_context", json::object()); }, false,
         "조사 단계 한도에 도달했습니다. 범위를 좁혀 다시 요청하세요."},
        {"nine calls at once", nine, false, "한 번에 요청한 도구가 너무 많습니다."},
        {"blank answer", [](const std::string&, const auto&, const auto&, std::stop_token) { return answer(" \n "); }, false,
         "모델이 빈 응답을 반환했습니다."},
        {"a tool not offered", [](const std::string&, const auto&, const auto&, std::stop_token) { return call("propose_automation", {{"title", "t"}, {"prompt", "p"}, {"intervalHours", 1}}); },
         true, "허용되지 않은 도구 호출입니다."},
    };
    for (const auto& c : cases) {
        const auto context = tools();
        ChatRunner runner(ChatBackend::ofModel(std::make_shared<ScriptedModel>(c.script)), context);
        EXPECT_EQ(failure(runner, c.scheduled), c.message) << c.name;
    }
    EXPECT_EQ(calls, 10);
}

TEST_F(ChatRunnerTest, historyIsTrimmedAndToolFailuresReachTheModel) {
    std::vector<ChatModelMessage> sent;
    const auto model = std::make_shared<ScriptedModel>([&](const std::string&, const auto& messages, const auto&,
                                                           std::stop_token) -> ChatModelReply {
        if (messages.back().role != "tool") {
            sent = messages;
            return call("read_library", {{"id", "library:nope"}});
        }
        EXPECT_EQ(messages.back().text,
                  "도구 실행 실패: 이 대화에 연결되지 않은 자료입니다. 같은 인자로 자동 재시도하지 말고 원인을 설명하거나 다른 자료를 사용하세요.");
        return answer("ok");
    });
    std::vector<ConversationMessage> history;
    for (int i = 0; i < 20; ++i) {
        history.emplace_back("C", "user", "질문 " + std::to_string(i), "complete");
        ConversationMessage a("C", "assistant", "답 " + std::to_string(i), i == 19 ? "failed" : "complete");
        for (int k = 0; k < 3; ++k) a.artifacts.push_back(ChatArtifact("표" + std::to_string(k), "csv", "a,b"));
        for (int k = 0; k < 15; ++k) a.sources.push_back({"node:" + std::to_string(k), "t", "l", "e"});
        history.push_back(a);
    }
    history.emplace_back("C", "user", "마지막 질문", "complete");
    const auto context = tools();
    ChatRunner runner(ChatBackend::ofModel(model), context);
    runner.run(history, {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(sent.back().text, "마지막 질문");
    EXPECT_EQ(sent[sent.size() - 2].text, "질문 19");  // the failed answer is left out
    const auto& old = sent[sent.size() - 3].text;
    EXPECT_EQ(old.find("표0"), std::string::npos);
    EXPECT_NE(old.find("<previous_artifact title=\"표1\">\na,b\n</previous_artifact>"), std::string::npos);
    EXPECT_NE(old.find("이전 조회 출처:\n[node:0] t l\ne"), std::string::npos);
    EXPECT_EQ(old.find("[node:12]"), std::string::npos);
}

// A file system's failure reaches the model as the path and the reason, the
// path as a name: a line break of a folder's name is no line of the answer.
TEST_F(ChatRunnerTest, aFailedToolNamesItsPathAsAName) {
    const testing::TempDir desk;
    const auto folder = std::filesystem::canonical(desk.path()) / "odd\u202E\nfolder";
    std::filesystem::create_directories(folder);
    std::string told;
    const auto model = std::make_shared<ScriptedModel>([&](const std::string&, const auto& messages, const auto&,
                                                           std::stop_token) -> ChatModelReply {
        if (messages.back().role != "tool") return call("list_files", {{"path", (folder / "missing").string()}});
        told = messages.back().text;
        return answer("ok");
    });
    ChatScope scope;
    scope.paths = {folder.string()};
    const auto context = tools(scope);
    ChatRunner runner(ChatBackend::ofModel(model), context);
    runner.run(question("폴더 보여 줘"), {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    EXPECT_EQ(told, "도구 실행 실패: " + (std::filesystem::canonical(desk.path()) / "odd\\u202E\\nfolder/missing").string() +
                        ": No such file or directory. 같은 인자로 자동 재시도하지 말고 원인을 설명하거나 다른 자료를 사용하세요.");
}

TEST_F(ChatRunnerTest, webReadMayFetchOnlyWhatTheUserOrTheToolsShowed) {
    seed.db().write([&](Connection& c) {
        seed.observation(c, "배포 안내 문서", "배포 안내는 https://docs.example.com/deploy?v=2 에 있다", std::nullopt,
                         SeededRecords::kNow - 3600);
    });
    const auto model = std::make_shared<ScriptedModel>(
        [&](const std::string&, const auto& messages, const auto&, std::stop_token) -> ChatModelReply {
            if (messages.back().role != "tool") return call("search_context", {{"query", "배포 안내"}});
            EXPECT_NE(messages.back().text.find("https://docs.example.com/deploy?v=2"), std::string::npos);
            return answer("ok");
        });
    ChatScope scope;
    scope.useActivity = true;
    for (bool scheduled : {false, true}) {
        const auto context = tools(scope);
        ChatRunner runner(ChatBackend::ofModel(model), context);
        std::vector<ConversationMessage> history = {
            ConversationMessage("C", "user", "이전 질문: https://old.example.com/a 참고", "complete"),
            ConversationMessage("C", "assistant", "답: https://answer.example.com/", "complete"),
            ConversationMessage("C", "user", "https://user.example.com/page 와 기록을 같이 봐 줘", "complete"),
        };
        runner.run(history, {}, std::vector<ChatSkill>{}, scheduled, std::nullopt, events.handler());
        const auto& allowed = *context.access().webAllowList;
        EXPECT_TRUE(allowed.contains("https://user.example.com/page")) << scheduled;
        EXPECT_TRUE(allowed.contains("https://old.example.com/a")) << scheduled;
        EXPECT_TRUE(allowed.contains("https://docs.example.com/deploy?v=2")) << scheduled;
        EXPECT_FALSE(allowed.contains("https://answer.example.com/")) << scheduled;  // the model's own words
        EXPECT_FALSE(allowed.contains("https://docs.example.com/deploy?v=2&user=kim")) << scheduled;
    }
}

TEST_F(ChatRunnerTest, systemPromptCarriesSkillsFocusAndRoles) {
    const auto model = std::make_shared<ScriptedModel>([](const std::string&, const auto&, const auto&, std::stop_token) { return answer("ok"); });
    ChatScope scope;
    scope.focus = {{ChatFocus::Kind::theme, "theme:report", "보고서 작업"}};
    const auto context = tools(scope);
    ChatRunner runner(ChatBackend::ofModel(model), context);
    const std::vector<ChatSkill> catalogue{ChatSkill("검토", "꼼꼼히 본다", ""), ChatSkill("요약", "짧게 쓴다", "")};
    ChatProject project("분기 결산", "보고서 완성");
    runner.run(question("q"), {catalogue[1].id, catalogue[0].id, "unknown"}, catalogue, false, project, events.handler());
    const auto& system = model->systems.at(0);
    EXPECT_NE(system.find("## 검토\n꼼꼼히 본다\n\n## 요약\n짧게 쓴다"), std::string::npos);
    EXPECT_NE(system.find("프로젝트: 분기 결산"), std::string::npos);
    EXPECT_NE(system.find("selected: 분야 보고서 작업"), std::string::npos);
    EXPECT_NE(system.find("역할: main"), std::string::npos);
}

TEST(ChatSystemPrompt, fillCutsSectionsAndReplacesPlaceholders) {
    const std::string text = "a {{x}}\n<cut>\n{{x}}\n</cut>\n\n\nb {{ x }} {{y}}\n <cut>\nkeep\n</cut>\n";
    EXPECT_EQ(ChatSystemPrompt::fill(text, {"cut"}, {{"x", "{{y}}"}, {"y", "Y"}}),
              "a {{y}}\n\nb {{ x }} Y\n <cut>\nkeep\n</cut>\n");
    EXPECT_EQ(ChatSystemPrompt::fill("<cut>\nnever closed", {"cut"}, {}), "");

    ChatSystemPrompt prompt;
    prompt.templateText = "{{project_title}}|{{connectors}}|{{agent_role}}|{{connected_paths}}\n<project>\nP\n</project>";
    prompt.scope.connectors = {"gmail", "drive"};
    prompt.scope.useGitHub = true;
    EXPECT_EQ(prompt.render(std::nullopt, 0, "UTC"), "none|gmail, drive, github|main|none");
    prompt.project = ChatProject("T", "G");
    EXPECT_EQ(prompt.render(std::string("review"), 0, "UTC"), "T|gmail, drive, github|review|none");
    EXPECT_EQ(prompt.render(std::nullopt, 0, "UTC"), "T|gmail, drive, github|main|none\n<project>\nP\n</project>");
}

TEST(ChatRunnerTitles, toolAndRoleTitles) {
    struct Case {
        const char* name;
        const char* title;
    };
    for (const auto& c : {Case{"slack_search", "Slack 검색"}, Case{"lovable_read", "Lovable 읽기"},
                          Case{"higgsfield_tools", "Higgsfield 검색"}, Case{"notion_tools", "notion_tools"},
                          Case{"read_file", "파일 읽기"}})
        EXPECT_EQ(ChatRunner::toolTitle(c.name), c.title) << c.name;
    EXPECT_EQ(ChatRunner::roleTitle("repository"), "코드·문서 조사");
    EXPECT_EQ(ChatRunner::roleTitle("other"), "other");
}

// A turn through the real chat-completions client against a loopback server
// that streams a tool call first and the answer second.
TEST_F(ChatRunnerTest, aTurnThroughTheStreamedChatCompletionsClient) {
    testing::LoopbackServer server;
    std::atomic<int> turn = 0;
    server.on("/v1/chat/completions", [&](const testing::LoopRequest&) {
        const auto first = turn++ == 0;
        testing::LoopResponse r{200, "", "text/event-stream"};
        r.stream = [first](const testing::ChunkWriter& write) {
            const auto chunk = [](const json& delta, const json& finish = nullptr) {
                return "data: " + json{{"choices", {{{"delta", delta}, {"finish_reason", finish}}}}}.dump() + "\n\n";
            };
            if (first) {
                write(chunk({{"tool_calls", {{{"index", 0}, {"id", "T1"}, {"function", {{"name", "search_context"}, {"arguments", "{\"query\":\"보고서\"}"}}}}}}}));
                write(chunk(json::object(), "tool_calls"));
            } else {
                write(chunk({{"content", "보고서를 "}}));
                write(chunk({{"content", "정리했습니다."}}, "stop"));
            }
            write("data: [DONE]\n\n");
            return true;
        };
        return r;
    });
    const auto client = std::make_shared<OpenAICompatClient>(server.url() + "/v1", "local", std::nullopt, 30);
    const auto context = tools();
    ChatRunner runner(ChatBackend::ofModel(client), context);
    const auto result = runner.run(question("보고서?"), {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    EXPECT_EQ(result.text, "보고서를 정리했습니다.");
    std::string streamed;
    for (const auto& e : events.list)
        if (e.kind == ChatRunEvent::Kind::text) streamed += e.text;
    EXPECT_EQ(streamed, "보고서를 정리했습니다.");
    const auto second = json::parse(server.requests("/v1/chat/completions").at(1).body);
    EXPECT_EQ(second["messages"].back()["role"], "tool");
    EXPECT_NE(second["messages"].back()["content"].get<std::string>().find("node:"), std::string::npos);
}

// A turn through the Codex stand-in: the app-server calls back for a tool.
TEST_F(ChatRunnerTest, aTurnThroughTheCodexAppServer) {
    testing::TempDir home, temp;
    const std::string bin = (home / "bin").string();
    testing::ScopedEnv homeEnv("HOME", home.path().c_str());
    testing::ScopedEnv pathEnv("PATH", bin.c_str());
    testing::ScopedEnv tempEnv("TMPDIR", temp.path().c_str());
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(FAKE_CODEX_PATH, std::filesystem::path(bin) / "codex");
    const auto notification = [](const std::string& method, const json& params) {
        return json{{"method", method}, {"params", params}};
    };
    std::ofstream(home / "fake-codex.json")
        << json{{"turn",
                 {{{"send", {{"id", 7}, {"method", "item/tool/call"}, {"params", {{"tool", "search_context"}, {"arguments", {{"query", "보고서"}}}, {"callId", "call-1"}}}}}},
                  {{"await", true}},
                  {{"send", notification("item/completed", {{"item", {{"type", "agentMessage"}, {"text", "코덱스 답변"}}}})}},
                  {{"send", notification("turn/completed", {{"turn", {{"status", "completed"}}}})}}}}}
               .dump();
    const auto codex = std::make_shared<CodexAppServerClient>(std::make_shared<testing::FakeCredentials>(), "gpt-test",
                                                              std::chrono::seconds(5));
    const auto context = tools();
    ChatRunner runner(ChatBackend::ofCodex(codex), context);
    const auto result = runner.run(question("보고서?"), {}, std::vector<ChatSkill>{}, false, std::nullopt, events.handler());
    EXPECT_EQ(result.text, "코덱스 답변");
    EXPECT_TRUE(events.hasStep("답변 작성 · 기록 검색"));
    EXPECT_TRUE(std::any_of(result.sources.begin(), result.sources.end(),
                            [](const auto& s) { return s.id.starts_with("node:"); }));
}

}  // namespace
}  // namespace tessaloom
