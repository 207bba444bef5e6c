#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "support/LoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;

namespace {

const ToolSpec kTool{"assign_rows", "Assign rows to tasks.",
                     JSONValue::Object{{"type", "object"}, {"properties", JSONValue::Object{}}}};

std::string completion(const json& message, const json& extra = json::object()) {
    json body = {{"choices", json::array({{{"message", message}}})}};
    body.update(extra);
    return body.dump();
}

// A chat-completions server whose answers the test queues up, one per request.
struct CompletionsServer {
    LoopbackServer server;
    std::vector<LoopResponse> answers;
    std::size_t next = 0;
    CompletionsServer() {
        server.on("/v1/chat/completions", [this](const LoopRequest&) {
            return next < answers.size() ? answers[next++] : LoopResponse{500, "no more answers"};
        });
    }
    std::string base() const { return server.url() + "/v1"; }
    std::vector<json> bodies() const {
        std::vector<json> out;
        for (const auto& r : server.requests("/v1/chat/completions")) out.push_back(json::parse(r.body));
        return out;
    }
};

}  // namespace

TEST(OpenAICompatClient, forcedToolCallRequestAndResult) {
    CompletionsServer s;
    s.answers = {LoopResponse{200, completion({{"tool_calls", {{{"function", {{"arguments", R"({"ok":true} trailing words)"}}}}}}},
                                              {{"model", "served-model"}, {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}}}})}};
    OpenAICompatClient client(s.base() + "/", "m", "sk-test", 30);
    const LLMResult r = client.callFunction("sys", "usr", kTool);
    EXPECT_EQ(r.arguments, R"({"ok":true})");
    EXPECT_EQ(r.model, "served-model");
    EXPECT_EQ(r.promptTokens, 12);
    EXPECT_EQ(r.completionTokens, 3);

    const LoopRequest sent = s.server.requests().at(0);
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    const json body = json::parse(sent.body);
    EXPECT_EQ(body["tool_choice"], "required");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["messages"], json::parse(R"([{"role":"system","content":"sys"},{"role":"user","content":"usr"}])"));
    EXPECT_EQ(body["tools"][0]["function"]["name"], "assign_rows");
    EXPECT_EQ(body["tools"][0]["function"]["parameters"], json::parse(R"({"type":"object","properties":{}})"));
}

TEST(OpenAICompatClient, aRejectedForcedChoiceIsAskedOnceMoreUnforced) {
    struct Case { int status; const char* body; bool retried; };
    const Case cases[] = {
        {400, "bad request", true},
        {422, "unprocessable", true},
        {500, R"({"error":"tool_choice required is not supported"})", true},
        {401, "unauthorized", false},
        {503, "<html><body>Service Unavailable</body></html>", false},
    };
    for (const auto& c : cases) {
        CompletionsServer s;
        s.answers = {LoopResponse{c.status, c.body, "text/html"},
                     LoopResponse{200, completion({{"content", R"(Here you go: {"rows":[1]})"}})}};
        OpenAICompatClient client(s.base(), "m", std::nullopt, 30);
        if (c.retried) {
            EXPECT_EQ(client.callFunction("s", "u", kTool).arguments, R"({"rows":[1]})") << c.body;
            const auto bodies = s.bodies();
            ASSERT_EQ(bodies.size(), 2u);
            EXPECT_FALSE(bodies[1].contains("tool_choice"));
        } else {
            try {
                client.callFunction("s", "u", kTool);
                ADD_FAILURE() << c.body;
            } catch (const LLMError& e) {
                EXPECT_EQ(e, LLMError::http(c.status, c.body));
                EXPECT_EQ(e.description(), "HTTP " + std::to_string(c.status) + ": " + c.body);
            }
            EXPECT_EQ(s.bodies().size(), 1u);
        }
        EXPECT_FALSE(s.server.requests().at(0).hasHeader("authorization"));
    }
}

TEST(OpenAICompatClient, answersWithoutUsableArguments) {
    struct Case { std::string body; std::optional<std::string> arguments; std::string noJSON; };
    const std::string prose(400, 'p');
    const Case cases[] = {
        {completion({{"tool_calls", {{{"function", {{"arguments", {{"a", 1}}}}}}}}, {"content", R"(x {"c":2})"}}),
         R"({"c":2})", ""},
        {completion({{"content", prose}}), std::nullopt, prose.substr(0, 300)},
        {R"({"choices":[]})", std::nullopt, R"({"choices":[]})"},
        {R"({"choices":[{"text":"x"}]})", std::nullopt, R"({"choices":[{"text":"x"}]})"},
        {"not json at all", std::nullopt, "not json at all"},
    };
    for (const auto& c : cases) {
        CompletionsServer s;
        s.answers = {LoopResponse{200, c.body}};
        OpenAICompatClient client(s.base(), "configured", std::nullopt, 30);
        try {
            const LLMResult r = client.callFunction("s", "u", kTool);
            EXPECT_EQ(r.arguments, c.arguments) << c.body;
            EXPECT_EQ(r.model, "configured");
            EXPECT_EQ(r.promptTokens + r.completionTokens, 0);
        } catch (const LLMError& e) {
            EXPECT_FALSE(c.arguments) << c.body;
            EXPECT_EQ(e, LLMError::noJSON(c.noJSON));
        }
    }
}

TEST(OpenAICompatClient, pingAndModelList) {
    LoopbackServer server;
    int status = 200;
    std::string body = R"({"data":[{"id":"b"},{"id":"a"},{"id":"a"},{"id":""}]})";
    server.on("/v1/models", [&](const LoopRequest&) { return LoopResponse{status, body}; });
    OpenAICompatClient client(server.url() + "/v1", "m", "key", 30);

    EXPECT_EQ(client.availableModels(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(client.ping());
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer key") << "the check sends the key like every call";
    body.clear();
    EXPECT_TRUE(client.ping());
    status = 204;
    EXPECT_FALSE(client.ping());
    EXPECT_FALSE(OpenAICompatClient("http://127.0.0.1:1/v1", "m", std::nullopt, 30).ping());

    try {
        client.availableModels();
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e, LLMError::backend("API에서 모델 목록을 가져오지 못했어요."));
    }
    status = 200;
    body = R"({"data":[)" + std::string(2'000'001, ' ') + "]}";
    EXPECT_THROW(client.availableModels(), LLMError);
    body = R"({"data":[{"name":"x"}]})";
    EXPECT_THROW(client.availableModels(), JSONError);
}

TEST(OpenAICompatClient, transportFailure) {
    OpenAICompatClient client("http://127.0.0.1:1/v1", "m", std::nullopt, 5);
    try {
        client.callFunction("s", "u", kTool);
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kase(), LLMError::Case::transport);
        EXPECT_TRUE(e.description().starts_with("연결 실패: "));
    }
}

TEST(OpenAICompatClient, promptThatIsNoUTF8FailsAsItsOwnErrorWithoutSending) {
    CompletionsServer s;
    OpenAICompatClient client(s.base(), "m", std::nullopt, 5);
    try {
        client.callFunction("s", "창 제목 \xbf\xa9.txt", kTool);  // a file name in another encoding
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kase(), LLMError::Case::transport);
    }
    EXPECT_TRUE(s.bodies().empty());
}

TEST(LLMClient, selfTestReportsModelAndTokens) {
    struct Fixed : LLMClient {
        std::function<LLMResult()> answer;
        std::string modelName() const override { return "fixed"; }
        LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool, std::stop_token) override {
            EXPECT_EQ(system, "Call the pong function.");
            EXPECT_EQ(user, "ping");
            EXPECT_EQ(tool.name, "pong");
            return answer();
        }
    } client;
    client.answer = [] { return LLMResult{"{}", "m", 12, 3, "{}"}; };
    EXPECT_EQ(selfTest(client), "m 응답 정상 (입력 12 / 출력 3 토큰)");
    // A local server's answer names its model by a path or an "owner/name"
    // id; the check names the model once.
    const std::pair<const char*, const char*> names[] = {
        {"/models/qwen2.5-7b-instruct/qwen2.5-7b-instruct-q4_k_m.gguf", "qwen2.5-7b-instruct-q4_k_m.gguf"},
        {"Qwen/Qwen2.5-7B-Instruct", "Qwen2.5-7B-Instruct"},
        {"C:\\models\\llama3.gguf", "llama3.gguf"},
        {"qwen2.5:7b", "qwen2.5:7b"},
        {"odd/", "odd/"},
    };
    for (const auto& [answered, shown] : names) {
        client.answer = [answered] { return LLMResult{"{}", answered, 12, 3, "{}"}; };
        EXPECT_EQ(selfTest(client), std::string(shown) + " 응답 정상 (입력 12 / 출력 3 토큰)") << answered;
    }
    client.answer = []() -> LLMResult { throw std::runtime_error("boom"); };
    EXPECT_EQ(selfTest(client).error(), LLMError::transport("boom"));
    client.answer = []() -> LLMResult { throw LLMError::http(0, ""); };
    EXPECT_EQ(selfTest(client).error().description(), "HTTP 0: ");
    EXPECT_EQ(LLMError::auth("로그인 필요").description(), "로그인 필요");
    EXPECT_EQ(LLMError::transport("").description(), "연결 실패: ");
    EXPECT_NE(LLMError::noJSON("x"), LLMError::transport("x"));
}
