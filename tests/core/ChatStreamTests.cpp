#include "TessaloomCore/Chat/ChatStream.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "support/FakeCredentials.hpp"
#include "support/LoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
using Format = ChatStreamParser::Format;

namespace {

std::string events(const std::vector<json>& list) {
    std::string out;
    for (const auto& e : list) out += "data: " + e.dump() + "\n\n";
    return out;
}

json chunk(const json& delta, const json& finish = nullptr) {
    return {{"choices", json::array({{{"delta", delta}, {"finish_reason", finish}}})}};
}

ChatModelReply feed(Format format, const std::vector<json>& list, std::vector<std::string>* pieces = nullptr) {
    ChatStreamParser parser(format);
    for (const auto& e : list) {
        const std::string piece = parser.accept(e.dump());
        if (pieces && !piece.empty()) pieces->push_back(piece);
    }
    return parser.result();
}

std::string backendMessage(Format format, const std::vector<json>& list) {
    try {
        feed(format, list);
    } catch (const LLMError& e) {
        return e.kase() == LLMError::Case::backend ? e.text() : "other: " + e.description();
    }
    return "no failure";
}

const json kCompleted = {{"type", "response.completed"}, {"response", {{"status", "completed"}, {"output", json::array()}}}};

// Serves one fixed stream body per request path.
struct StreamServer {
    LoopbackServer server;
    void serve(const std::string& path, std::vector<std::string> pieces, int status = 200, bool cut = false,
               int pauseMs = 0) {
        server.on(path, [=](const LoopRequest&) {
            LoopResponse r{status, "", "text/event-stream"};
            r.stream = [=](const ChunkWriter& write) {
                for (const auto& p : pieces) {
                    if (!write(p)) return false;
                    if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
                return !cut;
            };
            return r;
        });
    }
    HTTPRequest request(const std::string& path) const {
        HTTPRequest r;
        r.method = "POST";
        r.url = server.url() + path;
        r.idleTimeout = 10;
        return r;
    }
};

}  // namespace

TEST(ChatStreamParser, chatCompletionsAssembleToolCallsByIndex) {
    const ChatModelReply reply = feed(Format::chatCompletions, {
        chunk({{"tool_calls", {{{"index", 0}, {"id", "X"}, {"function", {{"name", "P"}, {"arguments", "{"}}}}}}}),
        chunk({{"tool_calls", {{{"index", 0}, {"function", {{"arguments", "}"}}}}}}}),
        chunk({{"tool_calls", {{{"index", 1}, {"id", "Y"}, {"function", {{"name", "Q"}, {"arguments", "{}"}}}}}}}),
        chunk(json::object(), "tool_calls"),
    });
    EXPECT_EQ(reply.text, "");
    EXPECT_EQ(reply.calls, (std::vector<ChatToolCall>{{"X", "P", "{}"}, {"Y", "Q", "{}"}}));
    EXPECT_TRUE(reply.responseItems.empty());
}

TEST(ChatStreamParser, chatCompletionsEndings) {
    std::vector<std::string> pieces;
    EXPECT_EQ(feed(Format::chatCompletions, {chunk({{"content", nullptr}, {"refusal", "R"}}), chunk({}, "stop")}, &pieces).text, "R");
    EXPECT_EQ(pieces, std::vector<std::string>{"R"});

    EXPECT_EQ(backendMessage(Format::chatCompletions, {chunk({{"content", "a"}}, "length")}), "응답이 중단되었습니다: length");
    EXPECT_EQ(backendMessage(Format::chatCompletions, {{{"error", {{"message", "quota"}}}}}), "채팅 응답 오류: quota");
    EXPECT_EQ(backendMessage(Format::chatCompletions, {{{"error", "x"}}}), "채팅 응답 오류: 요청 실패");
    EXPECT_EQ(backendMessage(Format::chatCompletions,
                             {chunk({{"tool_calls", {{{"index", 0}, {"id", "X"}, {"function", {{"arguments", "{}"}}}}}}}),
                              chunk({}, "tool_calls")}),
              "도구 호출 식별자가 없습니다.");

    ChatStreamParser parser(Format::chatCompletions);
    parser.accept(chunk({{"content", "a"}}).dump());
    parser.accept("[DONE]");
    try {
        parser.result();
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e, LLMError::transport("채팅 스트림이 완료되기 전에 연결이 종료되었습니다."));
    }
    EXPECT_THROW(parser.accept("{not json"), JSONError);
}

TEST(ChatStreamParser, responsesTextComesFromDeltasElseFromTheOutput) {
    std::vector<std::string> pieces;
    const json message = {{"type", "message"}, {"content", {{{"type", "output_text"}, {"text", "C"}}, {{"text", "D"}}}}};
    json completed = kCompleted;
    completed["response"]["output"] = {message};
    EXPECT_EQ(feed(Format::responses,
                   {{{"type", "response.output_text.delta"}, {"delta", "A"}},
                    {{"type", "response.output_text.delta"}, {"delta", "B"}},
                    completed},
                   &pieces)
                  .text,
              "AB");
    EXPECT_EQ(pieces, (std::vector<std::string>{"A", "B"}));

    pieces.clear();
    EXPECT_EQ(feed(Format::responses, {completed}, &pieces).text, "CD");
    EXPECT_TRUE(pieces.empty());
}

TEST(ChatStreamParser, responsesKeepOutputItemsAndTakeCallsFromThem) {
    const json reasoning = {{"type", "reasoning"}, {"encrypted_content", "opaque"}};
    const json message = {{"type", "message"}, {"content", json::array()}};
    const json call1 = {{"type", "function_call"}, {"call_id", "c1"}, {"name", "search"}, {"arguments", "{\"q\":1}"}};
    const json call2 = {{"type", "function_call"}, {"call_id", "c2"}, {"name", "read"}, {"arguments", "{}"}};
    json completed = kCompleted;
    completed["response"]["output"] = {reasoning, message, call1, call2};
    const ChatModelReply reply = feed(Format::responses, {
        {{"type", "response.function_call_arguments.delta"}, {"delta", "{\"ignored\":true}"}},
        completed,
    });
    ASSERT_EQ(reply.responseItems.size(), 4u);
    EXPECT_EQ(reply.responseItems[0].find("encrypted_content")->stringValue(), "opaque");
    EXPECT_EQ(reply.calls, (std::vector<ChatToolCall>{{"c1", "search", "{\"q\":1}"}, {"c2", "read", "{}"}}));

    const ChatModelReply late = feed(Format::responses, {
        {{"type", "response.output_item.done"}, {"output_index", 3}, {"item", reasoning}}, kCompleted});
    ASSERT_EQ(late.responseItems.size(), 1u);

    json broken = kCompleted;
    broken["response"]["output"] = {{{"type", "function_call"}, {"name", "x"}, {"arguments", "{}"}}};
    EXPECT_EQ(backendMessage(Format::responses, {broken}), "도구 호출 형식이 올바르지 않습니다.");
}

TEST(ChatStreamParser, responsesFailures) {
    struct Case { json event; std::string message; };
    const Case cases[] = {
        {{{"type", "response.incomplete"}, {"response", {{"incomplete_details", {{"reason", "max_output_tokens"}}}}}},
         "응답 생성 중단: max_output_tokens"},
        {{{"type", "error"}, {"message", "M"}}, "응답 생성 중단: M"},
        {{{"type", "response.failed"}, {"response", {{"error", {{"message", "E"}}}}}}, "응답 생성 중단: E"},
        {{{"type", "response.failed"}}, "응답 생성 중단: 모델 설정이나 사용량을 확인하세요."},
        {{{"type", "response.completed"}, {"response", {{"status", "in_progress"}}}}, "응답이 완료되지 않았습니다."},
    };
    for (const auto& c : cases) EXPECT_EQ(backendMessage(Format::responses, {c.event}), c.message) << c.event.dump();
}

TEST(ChatStream, framingOfServerSentEvents) {
    StreamServer s;
    // Event names, comments, CR LF line ends, an event split over two data
    // lines, and a last event without its closing blank line.
    s.serve("/chat", {"event: message\r\n: comment\r\n",
                      "data: {\"choices\":[{\"delta\":\r\ndata: {\"content\":\"Hel\"}}]}\r\n\r\n",
                      "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n\n",
                      "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}"});
    std::vector<std::string> pieces;
    const ChatModelReply reply = ChatStream::read(s.request("/chat"), HTTPClient::shared(), Format::chatCompletions,
                                                  [&](std::string_view p) { pieces.emplace_back(p); });
    EXPECT_EQ(reply.text, "Hello");
    EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo"}));
}

TEST(ChatStream, failedStatusCutsTheBodyAt600Bytes) {
    StreamServer s;
    s.serve("/ascii", {std::string(2000, 'e')}, 500);
    s.serve("/split", {std::string(599, 'e') + "한"}, 502);
    for (const auto& [path, status, body] : {std::tuple{"/ascii", 500, std::string(600, 'e')}, std::tuple{"/split", 502, std::string()}}) {
        try {
            ChatStream::read(s.request(path), HTTPClient::shared(), Format::responses, [](std::string_view) {});
            ADD_FAILURE();
        } catch (const LLMError& e) {
            EXPECT_EQ(e, LLMError::http(status, body)) << path;
        }
    }
}

TEST(ChatStream, aStreamCutMidEventIsATransportFailure) {
    StreamServer s;
    s.serve("/cut", {events({{{"type", "response.output_text.delta"}, {"delta", "par"}}}), "data: {\"type\":\"resp"}, 200, true);
    std::string seen;
    try {
        ChatStream::read(s.request("/cut"), HTTPClient::shared(), Format::responses, [&](std::string_view p) { seen += p; });
        FAIL();
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.kase(), HTTPError::Case::transport);
    } catch (const LLMError& e) {
        EXPECT_EQ(e.kase(), LLMError::Case::transport);
    }
    EXPECT_EQ(seen, "par") << "text already delivered stays with the caller";
}

TEST(ChatStream, stopsPromptlyWhenCancelled) {
    StreamServer s;
    std::vector<std::string> slow(600, events({{{"type", "response.output_text.delta"}, {"delta", "x"}}}));
    s.serve("/slow", slow, 200, false, 100);
    std::stop_source stop;
    int pieces = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ChatStream::read(s.request("/slow"), HTTPClient::shared(), Format::responses,
                                  [&](std::string_view) {
                                      if (++pieces == 3) stop.request_stop();
                                  },
                                  stop.get_token()),
                 CancellationError);
    EXPECT_EQ(pieces, 3);
    // The whole stream lasts a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(ChatModelClient, bothBackendsCarryAConversationWithToolCalls) {
    StreamServer s;
    s.serve("/v1/chat/completions", {events({chunk({{"content", "ok"}}, "stop")})});
    json completed = kCompleted;
    completed["response"]["output"] = {{{"type", "message"}, {"content", {{{"text", "ok"}}}}}};
    s.serve("/backend-api/codex/responses", {events({completed})});

    const JSONValue r1 = JSONValue::Object{{"type", "reasoning"}, {"encrypted_content", "E"}};
    const JSONValue r2 = JSONValue::Object{{"type", "function_call"}, {"call_id", "C"}, {"name", "t"}, {"arguments", "{}"}};
    const std::vector<ChatModelMessage> conversation{
        {"user", "U"},
        {"assistant", "thinking", {{"C", "t", "{}"}}, std::nullopt, {r1, r2}},
        {"tool", "T", {}, "C", {}},
    };

    OpenAICompatClient compat(s.server.url() + "/v1", "m", std::nullopt, 30);
    EXPECT_EQ(compat.respond("S", conversation, {}, [](std::string_view) {}).text, "ok");
    const json compatBody = json::parse(s.server.requests("/v1/chat/completions").at(0).body);
    EXPECT_EQ(compatBody["messages"], json::parse(R"([
        {"role":"system","content":"S"},
        {"role":"user","content":"U"},
        {"role":"assistant","content":"thinking","tool_calls":[{"id":"C","type":"function","function":{"name":"t","arguments":"{}"}}]},
        {"role":"tool","content":"T","tool_call_id":"C"}])"));
    EXPECT_FALSE(compatBody.contains("tools"));
    EXPECT_EQ(compatBody["stream"], true);

    auto auth = std::make_shared<FakeCredentials>();
    CodexResponsesClient codex(auth, "gpt", "low", CodexResponsesClient::defaultEndpoint(s.server.url()),
                               HTTPClient::shared(), 30);
    EXPECT_EQ(codex.respond("S", conversation, {}, [](std::string_view) {}).text, "ok");
    const LoopRequest sent = s.server.requests("/backend-api/codex/responses").at(0);
    const json codexBody = json::parse(sent.body);
    EXPECT_EQ(codexBody["input"], json::parse(R"([
        {"role":"user","content":"U"},
        {"type":"reasoning","encrypted_content":"E"},
        {"type":"function_call","call_id":"C","name":"t","arguments":"{}"},
        {"type":"function_call_output","call_id":"C","output":"T"}])"));
    EXPECT_EQ(codexBody["tools"], json::array());
    EXPECT_EQ(codexBody["include"], json::array({"reasoning.encrypted_content"}));
    EXPECT_EQ(codexBody["reasoning"], json({{"effort", "low"}}));
    EXPECT_FALSE(codexBody.contains("tool_choice"));
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.header("chatgpt-account-id"), "acct-1");
    EXPECT_FALSE(sent.hasHeader("session_id"));
}

TEST(ChatModelClient, codexTurnRefreshesOnceAfterARejection) {
    LoopbackServer server;
    int rejections = 1;
    server.on("/r", [&](const LoopRequest&) {
        if (rejections-- > 0) return LoopResponse{401, "expired"};
        return LoopResponse{200, events({kCompleted}), "text/event-stream"};
    });
    auto auth = std::make_shared<FakeCredentials>();
    CodexResponsesClient client(auth, "gpt", std::nullopt, server.url() + "/r", HTTPClient::shared(), 30);
    EXPECT_NO_THROW(client.respond("S", {{"user", "hi"}}, {}, [](std::string_view) {}));
    EXPECT_EQ(auth->rejected, std::vector<std::string>{"tok-1"});

    rejections = 2;
    try {
        client.respond("S", {{"user", "hi"}}, {}, [](std::string_view) {});
        FAIL();
    } catch (const LLMError& e) {
        EXPECT_EQ(e, LLMError::http(401, "expired"));
    }

    auth->failure = CodexAuthError(CodexAuthError::Case::notLoggedIn);
    EXPECT_THROW(client.respond("S", {{"user", "hi"}}, {}, [](std::string_view) {}), CodexAuthError)
        << "the chat passes the sign-in error on unchanged";
}

TEST(ChatModelClient, connectionCheck) {
    struct Scripted : ChatModelClient {
        std::vector<ChatModelReply> replies;
        std::vector<std::vector<ChatModelMessage>> seen;
        std::string modelName() const override { return "s"; }
        ChatModelReply respond(const std::string&, const std::vector<ChatModelMessage>& messages,
                               const std::vector<ToolSpec>&, const ChatTextHandler&, std::stop_token) override {
            seen.push_back(messages);
            ChatModelReply r = replies.front();
            replies.erase(replies.begin());
            return r;
        }
    };
    const ChatToolCall check1{"a", "connection_check", "{}"}, check2{"b", "connection_check", "{}"};
    struct Case { std::vector<ChatModelReply> replies; std::string failure; };
    const std::string noCall = "본문 연결은 되었지만 도구 호출을 확인하지 못했습니다. 도구 호출을 지원하는 채팅 모델을 선택하세요.";
    const std::string noAnswer = "도구 호출 후 최종 답변을 확인하지 못했습니다.";
    const Case cases[] = {
        {{{"", {check1, check2}, {}}, {"연결 확인 완료", {}, {}}}, ""},
        {{{"", {check1, {"c", "other", "{}"}}, {}}}, noCall},
        {{{"text only", {}, {}}}, noCall},
        {{{"", {check1}, {}}, {" \n ", {}, {}}}, noAnswer},
        {{{"", {check1}, {}}, {"done", {check1}, {}}}, noAnswer},
    };
    for (const auto& c : cases) {
        Scripted client;
        client.replies = c.replies;
        try {
            checkChatConnection(client);
            EXPECT_EQ(c.failure, "");
        } catch (const LLMError& e) {
            EXPECT_EQ(e, LLMError::backend(c.failure));
        }
        if (c.failure.empty()) {
            const auto& second = client.seen.at(1);
            ASSERT_EQ(second.size(), 4u);
            EXPECT_EQ(second[2].callID, "a");
            EXPECT_EQ(second[3].callID, "b");
            EXPECT_EQ(second[3].text, "확인 성공");
        }
    }
}

TEST(ChatToolCall, decodesOnlyWithAllThreeStrings) {
    EXPECT_THROW(ChatToolCall::fromJSON(JSONValue::Object{{"id", "i"}, {"name", "n"}}), JSONError);
    EXPECT_EQ(ChatToolCall::fromJSON(JSONValue::Object{{"id", "i"}, {"name", "n"}, {"arguments", "{}"}, {"x", 1}}),
              (ChatToolCall{"i", "n", "{}"}));
    EXPECT_NE((ChatToolCall{"i", "n", "{}"}), (ChatToolCall{"i", "n", "{ }"}));
}
