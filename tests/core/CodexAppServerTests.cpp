#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/LLM/Codex/CodexAppServerClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexRuntime.hpp"
#include "TessaloomCore/LLM/Codex/CodexServerConnection.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "support/FakeCredentials.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A home folder with the Codex stand-in installed as "codex" on PATH, and a
// temporary folder of its own to see what each run leaves behind.
struct CodexInstall : ::testing::Test {
    TempDir home, temp;
    std::string bin = (home / "bin").string();
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv pathEnv{"PATH", bin.c_str()};
    ScopedEnv tempEnv{"TMPDIR", temp.path().c_str()};
    std::shared_ptr<FakeCredentials> auth = std::make_shared<FakeCredentials>();
    CodexAppServerClient client{auth, "gpt-test", std::chrono::seconds(5)};

    std::vector<ChatToolCall> executed;
    std::vector<ChatRunEvent> events;

    CodexInstall() {
        fs::create_directories(bin);
        fs::create_symlink(FAKE_CODEX_PATH, fs::path(bin) / "codex");
    }

    void scenario(const json& s) { std::ofstream(home / "fake-codex.json") << s.dump(); }

    std::vector<json> received() const {
        std::vector<json> out;
        std::ifstream in(home / "fake-codex-received.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
    json receivedRequest(const std::string& method) const {
        for (const auto& m : received())
            if (m.value("method", "") == method) return m;
        return nullptr;
    }
    json launch() const { return json::parse(std::ifstream(home / "fake-codex-launch.json")); }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(temp.path())) out.push_back(e.path().filename());
        return out;
    }

    std::string run(const std::vector<ToolSpec>& tools = {}, std::stop_token stop = {},
                    const std::vector<ChatModelMessage>& messages = {{"user", "hi"}}) {
        return client.run("SYSTEM", messages, tools, false,
                          [this](const ChatToolCall& call, std::stop_token) {
                              executed.push_back(call);
                              return "output of " + call.name;
                          },
                          [this](const ChatRunEvent& e) { events.push_back(e); }, stop);
    }

    std::string failure(const std::vector<ToolSpec>& tools = {}) {
        try {
            run(tools);
        } catch (const ChatToolError& e) {
            return e.message();
        }
        return "no failure";
    }
};

const ToolSpec kSearch{"search_records", "Search.", JSONValue::Object{{"type", "object"}}};

json notification(const std::string& method, const json& params) { return {{"method", method}, {"params", params}}; }
json completedTurn(const std::string& status = "completed") {
    return notification("turn/completed", {{"turn", {{"status", status}}}});
}
json agentMessage(const std::string& text) {
    return notification("item/completed", {{"item", {{"type", "agentMessage"}, {"text", text}}}});
}
json toolCall(const json& id, const json& params) { return {{"id", id}, {"method", "item/tool/call"}, {"params", params}}; }

}  // namespace

TEST(CodexRuntime, searchPathAndLookup) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().c_str());
    {
        ScopedEnv path("PATH", "relative/bin::/opt/a:/opt/b:");
        EXPECT_EQ(CodexRuntime::paths(),
                  (std::vector<std::string>{"/opt/a", "/opt/b", (home / ".local/bin").string(), "/usr/local/bin"}));
    }
    // A "codex" that is not executable is passed over for the next one.
    fs::create_directories(home / "a");
    fs::create_directories(home / "b");
    std::ofstream(home / "a" / "codex") << "not a program";
    fs::create_symlink(FAKE_CODEX_PATH, home / "b" / "codex");
    const std::string path = (home / "a").string() + ":" + (home / "b").string();
    ScopedEnv pathEnv("PATH", path.c_str());
    EXPECT_EQ(CodexRuntime::executableURL(), home / "b" / "codex");

    ScopedEnv nothing("PATH", home.path().c_str());
    try {
        CodexRuntime::executableURL();
        FAIL();
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "Codex CLI가 필요합니다. Codex CLI를 설치한 뒤 앱을 다시 실행하세요.");
    }
    EXPECT_EQ(CodexRuntime::clientVersion(), std::nullopt);
}

TEST_F(CodexInstall, versionProbe) {
    struct Case { json scenario; std::optional<std::string> version; };
    const Case cases[] = {
        {json::object(), "0.200.0"},
        {{{"version", "\n\n   codex-cli   1.2.3\n"}}, "1.2.3"},
        {{{"version", "codex\n"}}, std::nullopt},
        {{{"version", "codex-cli 9.9.9\n"}, {"versionExit", 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        scenario(c.scenario);
        EXPECT_EQ(CodexRuntime::clientVersion(), c.version) << c.scenario.dump();
    }
    EXPECT_TRUE(leftovers().empty()) << "the probe's home folder is removed";

    LoopbackServer server;
    server.on("/backend-api/codex/models", [](const LoopRequest&) { return LoopResponse{200, "[]"}; });
    scenario(json::object());
    CodexResponsesClient::listModels(*auth, HTTPClient::shared(), server.url());
    EXPECT_EQ(server.requests().at(0).query, "client_version=0.200.0");
}

TEST_F(CodexInstall, aTurnWithToolsEventsAndARefresh) {
    scenario({{"beforeTurnStart", {notification("item/started", {{"item", {{"type", "agentMessage"}}}})}},
              {"turn",
               {{{"send", notification("item/agentMessage/delta", {{"delta", "Look"}})}},
                {{"send", notification("item/agentMessage/delta", json::object())}},
                {{"send", notification("item/started", {{"item", {{"type", "webSearch"}}}})}},
                {{"send", notification("item/started", {{"item", {{"type", "reasoning"}}}})}},
                {{"send", toolCall(7, {{"tool", "search_records"}, {"arguments", {{"q", "x"}}}, {"callId", "call-1"}})}},
                {{"await", true}},
                {{"send", toolCall("s-8", {{"tool", "search_records"}})}},
                {{"await", true}},
                {{"send", {{"id", 9}, {"method", "account/chatgptAuthTokens/refresh"}, {"params", json::object()}}}},
                {{"await", true}},
                {{"send", {{"id", "ask"}, {"method", "item/commandExecution/requestApproval"}, {"params", json::object()}}}},
                {{"await", true}},
                {{"send", agentMessage("first")}},
                {{"send", agentMessage("  final answer \n")}},
                {{"send", completedTurn()}}}}});
    auth->accountId.reset();
    auth->accountId = "acct-1";
    const std::string answer = run({kSearch}, {},
                                   {{"user", "Q1"}, {"assistant", "A1", {{"x", "y", "{}"}}, std::nullopt, {}}, {"tool", "T"}});
    EXPECT_EQ(answer, "  final answer \n");

    EXPECT_EQ(events, (std::vector<ChatRunEvent>{ChatRunEvent::textReset(), ChatRunEvent::textPiece("Look"),
                                                 ChatRunEvent::textPiece(""), ChatRunEvent::step("웹 검색")}));
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[0], (ChatToolCall{"call-1", "search_records", R"({"q":"x"})"}));
    EXPECT_EQ(executed[1].arguments, "{}");
    EXPECT_EQ(executed[1].id.size(), 36u) << "a call without an id gets a fresh one";

    const auto got = received();
    const json init = got.at(0);
    EXPECT_EQ(init["id"], 1);
    EXPECT_EQ(init["params"], json::parse(R"({"clientInfo":{"name":"ombrik","version":"1.0"},"capabilities":{"experimentalApi":true}})"));
    EXPECT_EQ(got.at(1), json({{"method", "initialized"}}));
    EXPECT_EQ(receivedRequest("account/login/start")["params"],
              json({{"type", "chatgptAuthTokens"}, {"accessToken", "tok-1"}, {"chatgptAccountId", "acct-1"}}));
    const json thread = receivedRequest("thread/start")["params"];
    EXPECT_EQ(thread["model"], "gpt-test");
    EXPECT_EQ(thread["baseInstructions"].get<std::string>().rfind("SYSTEM\n코드·파일은", 0), 0u);
    EXPECT_EQ(thread["config"], json({{"web_search", "disabled"}}));
    EXPECT_EQ(thread["dynamicTools"], json::parse(R"([{"type":"function","name":"search_records","description":"Search.","inputSchema":{"type":"object"}}])"));
    EXPECT_EQ(thread["sandbox"], "read-only");
    const json turn = receivedRequest("turn/start");
    EXPECT_EQ(turn["id"], 4);
    EXPECT_EQ(turn["params"]["threadId"], "th-1");
    EXPECT_EQ(turn["params"]["input"][0]["text"],
              "<message role=\"user\">\nQ1\n</message>\n<message role=\"assistant\">\nA1\n</message>\n<message role=\"tool\">\nT\n</message>");
    EXPECT_EQ(turn["params"]["sandboxPolicy"], json({{"type", "readOnly"}, {"networkAccess", false}}));

    // Replies to the app-server's own requests, in order.
    EXPECT_EQ(got.at(5), json::parse(R"({"id":7,"result":{"success":true,"contentItems":[{"type":"inputText","text":"output of search_records"}]}})"));
    EXPECT_EQ(got.at(6)["id"], "s-8");
    EXPECT_EQ(got.at(7), json::parse(R"({"id":9,"result":{"accessToken":"tok-2","chatgptAccountId":"acct-1"}})"));
    EXPECT_EQ(auth->rejected, std::vector<std::string>{"tok-1"});
    EXPECT_EQ(got.at(8), json::parse(R"({"id":"ask","error":{"code":-32601,"message":"Ombrik does not permit this request. Ask the user in your reply."}})"));

    // The child ran with exactly the three variables, in its private folder.
    const json l = launch();
    EXPECT_EQ(l["args"].size(), 30u);
    EXPECT_EQ(l["args"][0], "app-server");
    EXPECT_EQ(l["args"][29], "workspace_dependencies");
    EXPECT_EQ(l["env"].size(), 3u);
    EXPECT_EQ(l["cwd"], thread["cwd"]);
    EXPECT_TRUE(leftovers().empty()) << "no folder is left behind";
}

TEST_F(CodexInstall, turnFailures) {
    const std::string ended = "Codex 연결이 종료되었습니다. CLI 설치·네트워크 상태를 확인하세요.";
    std::vector<json> tooMany;
    for (int i = 0; i < 33; ++i) {
        tooMany.push_back({{"send", toolCall(100 + i, {{"tool", "search_records"}})}});
        if (i < 32) tooMany.push_back({{"await", true}});
    }
    struct Case { json scenario; std::string message; std::size_t executed = 0; };
    const Case cases[] = {
        {{{"turn", {{{"send", notification("item/agentMessage/delta", {{"delta", "x"}})}}, {{"send", completedTurn()}}}}},
         "Codex가 최종 답변을 반환하지 않았습니다."},
        {{{"turn", {{{"send", notification("turn/completed", {{"turn", {{"status", "failed"}, {"error", {{"message", "quota"}}}}}})}}}}},
         "quota"},
        {{{"turn", {{{"send", completedTurn("interrupted")}}}}}, "Codex 응답이 중단되었습니다."},
        {{{"turn", {{{"send", toolCall(5, {{"tool", "rm_rf"}})}}, {{"hang", true}}}}}, "Codex의 허용된 도구 실행 범위를 초과했습니다."},
        {{{"turn", tooMany}}, "Codex의 허용된 도구 실행 범위를 초과했습니다.", 32},
        {{{"turn", {{{"exit", 0}}}}}, ended},
        {{{"turn", {{{"raw", "[1,2]"}}, {{"hang", true}}}}}, ended},
        {{{"threadResult", {{"thread", {{"name", "no id"}}}}}}, "Codex 대화를 시작하지 못했습니다."},
        {{{"dieOn", "thread/start"}}, "Codex 초기화 중 연결이 종료되었습니다. Codex CLI를 업데이트하세요."},
        {{{"replies", {{"account/login/start", {{"error", {{"code", 1}, {"message", "model is not supported"}}}}}}}},
         "model is not supported"},
        {{{"replies", {{"account/login/start", {{"error", {{"code", 1}}}}}}}}, "Codex 연결 오류"},
    };
    for (const auto& c : cases) {
        executed.clear();
        scenario(c.scenario);
        EXPECT_EQ(failure({kSearch}), c.message) << c.scenario.dump();
        EXPECT_EQ(executed.size(), c.executed) << "a refused call never runs: " << c.message;
    }
    EXPECT_TRUE(leftovers().empty());

    auth->accountId.reset();
    scenario(json::object());
    EXPECT_EQ(failure(), "Codex 계정 정보가 없습니다. 설정에서 다시 로그인하세요.");
}

TEST_F(CodexInstall, connectionRequestMatching) {
    scenario({{"replies", {{"initialize", {{"result", json::array({1})}}}}}});
    CodexServerConnection connection;
    connection.start();
    EXPECT_TRUE(connection.request("initialize", {}).empty()) << "a result that is no object reads as empty";
    EXPECT_TRUE(connection.request("thread/start", {}).count("thread"));
    connection.close();
    connection.close();
    EXPECT_THROW(connection.start(), CancellationError);
}

TEST_F(CodexInstall, cancellingEndsTheChildAtOnce) {
    scenario({{"turn", {{{"hang", true}}}}, {"ignoreTerm", true}});
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    EXPECT_THROW(run({}, stop.get_token()), CancellationError);
    EXPECT_TRUE(leftovers().empty()) << "even a child that ignores the polite signal is ended and its folder removed";
}

TEST_F(CodexInstall, connectionCheck) {
    scenario({{"turn",
               {{{"send", toolCall(3, {{"tool", "connection_check"}, {"arguments", json::object()}})}},
                {{"await", true}},
                {{"answerWithToolOutput", true}}}}});
    EXPECT_NO_THROW(client.checkConnection(45));

    auto message = [&](double timeout) {
        try {
            client.checkConnection(timeout);
        } catch (const ChatToolError& e) {
            return e.message();
        }
        return std::string("passed");
    };
    scenario({{"turn", {{{"send", agentMessage("I did not call anything")}}, {{"send", completedTurn()}}}}});
    EXPECT_EQ(message(45), "Codex 도구 연결 확인에 실패했습니다.");

    scenario({{"turn", {{{"hang", true}}}}});
    EXPECT_EQ(message(0.5), "채팅 모델 연결 확인 시간이 초과되었습니다.");
    EXPECT_TRUE(leftovers().empty());

    fs::remove(fs::path(bin) / "codex");
    EXPECT_EQ(message(45), "Codex CLI가 필요합니다. Codex CLI를 설치한 뒤 앱을 다시 실행하세요.");
}

TEST_F(CodexInstall, aChildThatHangsDuringSetupFailsAtTheRequestDeadline) {
    scenario({{"hangOn", "account/login/start"}});
    CodexAppServerClient impatient(auth, "gpt-test", std::chrono::milliseconds(300));
    try {
        impatient.run("S", {{"user", "hi"}}, {}, false, [](const ChatToolCall&, std::stop_token) { return ""; },
                      [](const ChatRunEvent&) {});
        FAIL();
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "Codex가 제한 시간 안에 응답하지 않았습니다. (account/login/start)");
    }
    EXPECT_TRUE(leftovers().empty());
}
