#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "support/FakeCredentials.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TessaloomCore/Support/Text.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;

namespace {

const ToolSpec kTool{"write_cards", "Write the cards.", JSONValue::Object{{"type", "object"}}};

std::string namedEvents(const std::vector<json>& list) {
    std::string out;
    for (const auto& e : list) out += "event: x\ndata: " + e.dump() + "\n\n";
    return out;
}

json completed(const json& extra = json::object()) {
    json response = {{"status", "completed"}};
    response.update(extra);
    return {{"type", "response.completed"}, {"response", response}};
}

json argumentsDone(const std::string& arguments) {
    return {{"type", "response.output_item.done"}, {"item", {{"type", "function_call"}, {"arguments", arguments}}}};
}

struct CodexServer {
    LoopbackServer server;
    std::vector<LoopResponse> answers;
    std::size_t next = 0;
    std::shared_ptr<FakeCredentials> auth = std::make_shared<FakeCredentials>();
    CodexServer() {
        server.on("/backend-api/codex/responses", [this](const LoopRequest&) {
            return next < answers.size() ? answers[next++] : LoopResponse{500, "none left"};
        });
    }
    CodexResponsesClient client(std::optional<std::string> effort = std::nullopt) {
        return CodexResponsesClient(auth, "gpt-test", std::move(effort),
                                    CodexResponsesClient::defaultEndpoint(server.url()), HTTPClient::shared(), 30);
    }
    std::vector<LoopRequest> sent() const { return server.requests("/backend-api/codex/responses"); }
};

LoopResponse ok(const std::vector<json>& list) { return LoopResponse{200, namedEvents(list), "text/event-stream"}; }

}  // namespace

TEST(CodexResponsesClient, forcedCallRequest) {
    CodexServer s;
    s.answers = {ok({argumentsDone(R"({"a":1})"), completed()}), ok({argumentsDone(R"({"a":1})"), completed()})};
    auto plain = s.client();
    plain.callFunction("SYS", "USER", kTool);
    s.auth->accountId.reset();
    auto withImages = s.client("low");
    withImages.callFunction("SYS", "USER", {{"\x01\x02\x03\x04", "image/png"}, {"jpg", "image/jpeg"}}, "auto", kTool);

    const auto sent = s.sent();
    const json first = json::parse(sent[0].body), second = json::parse(sent[1].body);
    EXPECT_FALSE(first.contains("reasoning"));
    EXPECT_EQ(second["reasoning"], json({{"effort", "low"}}));
    EXPECT_EQ(first["instructions"], "SYS");
    EXPECT_EQ(first["input"][0]["content"], json::parse(R"([{"type":"input_text","text":"USER"}])"));
    EXPECT_EQ(second["input"][0]["content"][1],
              json({{"type", "input_image"}, {"image_url", "data:image/png;base64,AQIDBA=="}, {"detail", "auto"}}));
    EXPECT_EQ(second["input"][0]["content"][2]["image_url"], "data:image/jpeg;base64,anBn");
    EXPECT_EQ(first["tool_choice"], json({{"type", "function"}, {"name", "write_cards"}}));
    EXPECT_EQ(first["tools"][0], json({{"type", "function"}, {"name", "write_cards"}, {"description", "Write the cards."},
                                       {"parameters", {{"type", "object"}}}, {"strict", false}}));
    EXPECT_EQ(first["parallel_tool_calls"], false);
    EXPECT_EQ(first["store"], false);
    EXPECT_EQ(first["stream"], true);

    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent[0].header("chatgpt-account-id"), "acct-1");
    EXPECT_FALSE(sent[1].hasHeader("chatgpt-account-id"));
    EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
    EXPECT_EQ(sent[0].header("openai-beta"), "responses=experimental");
    EXPECT_EQ(sent[0].header("originator"), "codex_cli_rs");
    const std::string session = sent[0].header("session_id");
    ASSERT_EQ(session.size(), 36u);
    for (std::size_t i = 0; i < session.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(dash ? session[i] == '-' : std::isxdigit(session[i]) && !std::islower(session[i])) << session;
    }
    EXPECT_NE(sent[0].header("session_id"), sent[1].header("session_id"));
}

TEST(CodexResponsesClient, retriesUnforcedAndAfterOneRefresh) {
    struct Case { std::vector<LoopResponse> answers; std::optional<LLMError> failure; std::size_t requests; };
    const LoopResponse good = ok({argumentsDone(R"({"x":1})"), completed()});
    const Case cases[] = {
        {{LoopResponse{400, "unsupported tool_choice"}, good}, std::nullopt, 2},
        {{LoopResponse{400, "bad input"}}, LLMError::http(400, "bad input"), 1},
        {{LoopResponse{401, "expired"}, good}, std::nullopt, 2},
        {{LoopResponse{401, "expired"}, LoopResponse{401, "still"}}, LLMError::http(401, "still"), 2},
        {{LoopResponse{401, "expired"}, LoopResponse{422, "tool_choice"}, good}, std::nullopt, 3},
        {{LoopResponse{502, "<html><body>Bad Gateway</body></html>", "text/html"}},
         LLMError::http(502, "<html><body>Bad Gateway</body></html>"), 1},
    };
    for (const auto& c : cases) {
        CodexServer s;
        s.answers = c.answers;
        auto client = s.client();
        try {
            EXPECT_EQ(client.callFunction("s", "u", kTool).arguments, R"({"x":1})");
            EXPECT_FALSE(c.failure);
        } catch (const LLMError& e) {
            EXPECT_EQ(std::optional(e), c.failure);
        }
        const auto sent = s.sent();
        ASSERT_EQ(sent.size(), c.requests) << c.answers[0].body;
        for (std::size_t i = 1; i < sent.size(); ++i) {
            if (c.answers[i - 1].status == 401) {
                EXPECT_EQ(sent[i].header("authorization"), "Bearer tok-2");
            }
            if (c.answers[i - 1].status != 401) {
                EXPECT_EQ(json::parse(sent[i].body)["tool_choice"], "auto");
            }
        }
    }
}

TEST(CodexResponsesClient, signInFailureBecomesAuth) {
    CodexServer s;
    s.auth->failure = CodexAuthError(CodexAuthError::Case::notLoggedIn);
    auto client = s.client();
    try {
        client.callFunction("s", "u", kTool);
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e, LLMError::auth("ChatGPT 로그인이 필요합니다"));
    }
    EXPECT_TRUE(s.sent().empty());
}

// A stop while the answer is awaited stays a stop: callers must not take it
// for a broken connection and write what they would write after a failure.
TEST(CodexResponsesClient, aStopDuringTheCallIsCancellationNotAConnectionFailure) {
    CodexServer s;
    std::stop_source stop;
    std::atomic<bool> released{false};
    s.server.on("/backend-api/codex/responses", [&](const LoopRequest&) {
        stop.request_stop();
        for (int i = 0; i < 500 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return LoopResponse{500, "too late"};
    });
    auto client = s.client();
    EXPECT_THROW(client.callFunction("s", "u", kTool, stop.get_token()), CancellationError);
    released = true;
}

TEST(CodexResponsesClient, parseEvents) {
    auto data = [](const json& e) { return "data: " + e.dump() + "\n"; };
    const std::string delta = data({{"type", "response.function_call_arguments.delta"}, {"item_id", "i1"}, {"delta", R"({"b":2})"}});
    const std::string anonymous = data({{"type", "response.function_call_arguments.delta"}, {"delta", R"({"c":3})"}});
    const std::string text = data({{"type", "response.output_text.delta"}, {"delta", R"(The answer is {"t":1} indeed.)"}});
    const std::string done = data(completed({{"model", "served"}, {"usage", {{"input_tokens", 7}, {"output_tokens", 2}}}}));

    struct Case { std::string stream; std::string arguments; };
    const Case found[] = {
        {delta + data(argumentsDone(R"({"a":1})")) + done, R"({"a":1})"},
        {anonymous + done, R"({"c":3})"},
        {text + done, R"({"t":1})"},
        {"data: {\"type\":\"response.output_text.delta\",\ndata: \"delta\":\"{}\"}\n" + text + done, R"({"t":1})"},
    };
    for (const auto& c : found) {
        const LLMResult r = CodexResponsesClient::parseEvents(c.stream, "fallback");
        EXPECT_EQ(r.arguments, c.arguments) << c.stream;
        EXPECT_EQ(r.model, "served");
        EXPECT_EQ(r.promptTokens, 7);
        EXPECT_EQ(r.raw, c.stream);
    }
    const LLMResult bare = CodexResponsesClient::parseEvents(delta + data(completed()), "fallback");
    EXPECT_EQ(bare.model, "fallback");
    EXPECT_EQ(bare.promptTokens + bare.completionTokens, 0);

    const std::string plain = data({{"type", "response.output_text.delta"}, {"delta", std::string(400, 'w')}});
    struct Failure { std::string stream; LLMError error; };
    const Failure failures[] = {
        {data({{"type", "response.failed"}, {"response", {{"error", {{"message", "M"}}}}}}) + done, LLMError::backend("M")},
        {data({{"type", "response.incomplete"}, {"response", {{"incomplete_details", {{"reason", "R"}}}}}}), LLMError::backend("R")},
        {data({{"type", "response.incomplete"}}), LLMError::backend("response.incomplete")},
        {data({{"type", "error"}, {"error", {{"message", "E"}}}}), LLMError::backend("E")},
        {text + "data: [DONE]\n" + done, LLMError::backend("응답이 완료되기 전에 연결이 종료되었습니다.")},
        {"", LLMError::backend("응답이 완료되기 전에 연결이 종료되었습니다.")},
        {plain + done, LLMError::noJSON(std::string(300, 'w'))},
        {done, LLMError::noJSON(Text::prefix(done, 300))},
    };
    for (const auto& f : failures) {
        try {
            CodexResponsesClient::parseEvents(f.stream, "m");
            ADD_FAILURE() << f.stream;
        } catch (const LLMError& e) {
            EXPECT_EQ(e, f.error) << f.stream;
        }
    }
}

TEST(CodexAccount, modelList) {
    TempDir home;
    ScopedEnv noPath("PATH", home.path().c_str());
    ScopedEnv noHome("HOME", home.path().c_str());
    LoopbackServer server;
    std::string body = R"({"models":[
        {"slug":"five","priority":5,"display_name":"Five","default_reasoning_level":"medium"},
        {"slug":"none"},
        {"slug":"hidden","visibility":"hide","priority":0},
        {"display_name":"no slug","priority":1},
        {"slug":"two-a","priority":2},
        {"slug":"two-b","priority":2,"visibility":"list"}]})";
    server.on("/backend-api/codex/models", [&](const LoopRequest&) { return LoopResponse{200, body}; });
    FakeCredentials auth;
    const auto models = CodexResponsesClient::listModels(auth, HTTPClient::shared(), server.url());
    std::vector<std::string> slugs;
    for (const auto& m : models) slugs.push_back(m.slug);
    EXPECT_EQ(slugs, (std::vector<std::string>{"two-a", "two-b", "five", "none"}));
    EXPECT_EQ(models[2], (CodexModel{"five", "Five", "medium"}));
    EXPECT_EQ(models[3].displayName, "none");

    const LoopRequest sent = server.requests().at(0);
    EXPECT_EQ(sent.query, "client_version=0.155.1") << "no Codex program installed";
    EXPECT_EQ(sent.header("originator"), "codex_cli_rs");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");

    body = R"([{"slug":"bare"}])";
    EXPECT_EQ(CodexResponsesClient::listModels(auth, HTTPClient::shared(), server.url()).at(0).slug, "bare");
    body = "<html>";
    EXPECT_TRUE(CodexResponsesClient::listModels(auth, HTTPClient::shared(), server.url()).empty());
}

TEST(CodexAccount, verifyModels) {
    const CodexModel a{"a", "a", {}}, b{"b", "b", {}}, c{"c", "c", {}};
    auto run = [&](std::function<void(const CodexModel&)> check) {
        return CodexResponsesClient::verifyModels({a, b, c}, [&](const CodexModel& m, std::stop_token) { check(m); });
    };
    auto dropped = run([&](const CodexModel& m) {
        if (m.slug == "b") throw ChatToolError::unavailable("The 'b' MODEL is Not Supported when using Codex");
    });
    EXPECT_EQ(dropped.models, (std::vector<CodexModel>{a, c}));
    EXPECT_TRUE(dropped.failures.empty());
    EXPECT_TRUE(dropped.isComplete);

    auto limited = run([](const CodexModel&) { throw LLMError::http(429, "slow down"); });
    EXPECT_TRUE(limited.models.empty());
    EXPECT_EQ(limited.failures, (std::vector<CodexModelVerification::Failure>{{a, "HTTP 429: slow down"}}));
    EXPECT_FALSE(limited.isComplete);

    auto serverError = run([&](const CodexModel& m) {
        if (m.slug == "a") throw LLMError::http(500, "oops");
    });
    EXPECT_EQ(serverError.models, (std::vector<CodexModel>{b, c}));
    EXPECT_EQ(serverError.failures.size(), 1u);
    EXPECT_TRUE(serverError.isComplete);

    EXPECT_THROW(run([](const CodexModel&) { throw CancellationError(); }), CancellationError);
}

TEST(CodexAccount, usage) {
    LoopbackServer server;
    int status = 200;
    std::string body = R"({"plan_type":"plus","rate_limit":{
        "primary_window":{"used_percent":37.5,"limit_window_seconds":18000,"reset_at":1800000000},
        "secondary_window":{"limit_window_seconds":604800}}})";
    server.on("/backend-api/wham/usage", [&](const LoopRequest&) { return LoopResponse{status, body}; });
    FakeCredentials auth;
    const CodexUsage usage = CodexResponsesClient::fetchUsage(auth, HTTPClient::shared(), server.url());
    EXPECT_EQ(usage.planType, "plus");
    ASSERT_TRUE(usage.primary);
    EXPECT_EQ(*usage.primary, (CodexUsage::Window{37.5, 18000, 1800000000}));
    EXPECT_EQ(usage.primary->remainingPercent(), 62.5);
    EXPECT_FALSE(usage.secondary) << "a window without used_percent is absent";
    EXPECT_EQ(server.requests().at(0).header("user-agent"), "codex-cli");
    EXPECT_EQ(server.requests().at(0).header("chatgpt-account-id"), "acct-1");

    body = R"({"plan_type":"pro"})";
    EXPECT_EQ(CodexResponsesClient::fetchUsage(auth, HTTPClient::shared(), server.url()), (CodexUsage{"pro", {}, {}}));
    body = "[1]";
    try {
        CodexResponsesClient::fetchUsage(auth, HTTPClient::shared(), server.url());
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e, LLMError::noJSON("사용량 응답"));
    }
    status = 401;
    body = "nope";
    try {
        CodexResponsesClient::fetchUsage(auth, HTTPClient::shared(), server.url());
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e, LLMError::http(401, "nope")) << "no refresh is tried";
    }
    EXPECT_TRUE(auth.rejected.empty());
}

TEST(CodexAccount, windowLabelsAndShares) {
    struct Case { std::int64_t seconds; const char* label; };
    const Case labels[] = {{604800, "7일"}, {172800, "2일"}, {169200, "47시간"}, {3600, "1시간"},
                           {5400, "2시간"}, {120, "2분"}, {59, "1분"}, {0, "1분"}, {1800, "30분"}};
    for (const auto& c : labels) EXPECT_EQ((CodexUsage::Window{0, c.seconds, 0}).label(), c.label) << c.seconds;
    EXPECT_EQ((CodexUsage::Window{130, 0, 0}).remainingPercent(), 0);
    EXPECT_EQ((CodexUsage::Window{-5, 0, 0}).remainingPercent(), 100);
    EXPECT_EQ((CodexUsage::Window{std::nan(""), 0, 0}).remainingPercent(), 0);
}

// Numbers that cannot be converted to what the screens show are not taken
// as they come: a share is clamped, an absurd window length or reset time
// is left out rather than converted.
TEST(CodexAccount, usageNumbersOutOfRange) {
    LoopbackServer server;
    std::string body;
    server.on("/backend-api/wham/usage", [&](const LoopRequest&) { return LoopResponse{200, body}; });
    FakeCredentials auth;
    body = R"({"rate_limit":{
        "primary_window":{"used_percent":140,"limit_window_seconds":1e300,"reset_at":-5},
        "secondary_window":{"used_percent":-3,"limit_window_seconds":604800.7,"reset_at":1e30}}})";
    const CodexUsage usage = CodexResponsesClient::fetchUsage(auth, HTTPClient::shared(), server.url());
    ASSERT_TRUE(usage.primary && usage.secondary);
    EXPECT_EQ(*usage.primary, (CodexUsage::Window{100, 0, 0}));
    EXPECT_EQ(*usage.secondary, (CodexUsage::Window{0, 604800, 1e30}));
}
