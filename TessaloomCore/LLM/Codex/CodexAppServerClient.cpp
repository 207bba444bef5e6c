#include "TessaloomCore/LLM/Codex/CodexAppServerClient.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/LLM/Codex/CodexServerConnection.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace tessaloom {

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

const char* const kInstructionsTail =
    "\n코드·파일은 제공된 읽기 도구만 사용한다. 웹 출처는 답변에 Markdown 링크로 표시한다. 추가 정보가 필요하면 답변에서 "
    "사용자에게 질문한다.";
const char* const kToolLimit = "Codex의 허용된 도구 실행 범위를 초과했습니다.";

std::string inputText(const std::vector<ChatModelMessage>& messages) {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += "\n";
        out += "<message role=\"" + messages[i].role + "\">\n" + messages[i].text + "\n</message>";
    }
    return out;
}

std::optional<std::string> stringOf(const JSONValue* v) { return v ? v->stringValue() : std::nullopt; }

const JSONValue& objectOr(const JSONValue* v) {
    static const JSONValue empty = Object{};
    return v && v->objectValue() ? *v : empty;
}

}  // namespace

std::string CodexAppServerClient::run(const std::string& system, const std::vector<ChatModelMessage>& messages,
                                      const std::vector<ToolSpec>& tools, bool useWeb, const ToolExecutor& execute,
                                      const EventHandler& onEvent, std::stop_token stop) const {
    CodexServerConnection connection(requestTimeout_);
    // Cancelling the caller ends the child at once, whatever the call waits for.
    std::stop_callback closeOnStop(stop, [&connection] { connection.close(); });
    struct CloseAtEnd {
        CodexServerConnection& c;
        ~CloseAtEnd() { c.close(); }
    } closeAtEnd{connection};

    throwIfCancelled(stop);
    connection.start();
    throwIfCancelled(stop);

    connection.request("initialize",
                       Object{{"clientInfo", Object{{"name", "ombrik"}, {"version", "1.0"}}},
                              {"capabilities", Object{{"experimentalApi", true}}}},
                       stop);
    connection.send(Object{{"method", "initialized"}});

    const CodexCredentials credentials = auth_->credentials(stop);
    if (!credentials.accountId)
        throw ChatToolError::unavailable("Codex 계정 정보가 없습니다. 설정에서 다시 로그인하세요.");
    connection.request("account/login/start",
                       Object{{"type", "chatgptAuthTokens"},
                              {"accessToken", credentials.accessToken},
                              {"chatgptAccountId", *credentials.accountId}},
                       stop);

    Array dynamicTools;
    for (const auto& t : tools)
        dynamicTools.push_back(
            Object{{"type", "function"}, {"name", t.name}, {"description", t.description}, {"inputSchema", t.parameters}});
    const Object thread = connection.request(
        "thread/start",
        Object{{"model", model_},
               {"cwd", connection.directory().string()},
               {"ephemeral", true},
               {"approvalPolicy", "never"},
               {"sandbox", "read-only"},
               {"environments", Array{}},
               {"baseInstructions", system + kInstructionsTail},
               {"config", Object{{"web_search", useWeb ? "live" : "disabled"}}},
               {"dynamicTools", dynamicTools}},
        stop);
    const auto threadIt = thread.find("thread");
    const auto threadID = threadIt == thread.end() ? std::nullopt : stringOf(threadIt->second.find("id"));
    if (!threadID) throw ChatToolError::unavailable("Codex 대화를 시작하지 못했습니다.");

    connection.request("turn/start",
                       Object{{"threadId", *threadID},
                              {"input", Array{Object{{"type", "text"}, {"text", inputText(messages)}}}},
                              {"effort", "medium"},
                              {"approvalPolicy", "never"},
                              {"environments", Array{}},
                              {"sandboxPolicy", Object{{"type", "readOnly"}, {"networkAccess", false}}}},
                       stop);

    std::string finalText;
    int toolCalls = 0;
    std::string accessToken = credentials.accessToken;
    while (true) {
        JSONValue message;
        if (!connection.pending.empty()) {
            message = connection.pending.front();
            connection.pending.pop_front();
        } else {
            const auto line = connection.readLine(stop);
            if (!line) break;
            message = JSONValue::parse(*line);
            if (!message.objectValue()) break;
        }
        throwIfCancelled(stop);

        const std::string method = stringOf(message.find("method")).value_or("");
        const JSONValue& params = objectOr(message.find("params"));

        if (const JSONValue* id = message.find("id")) {
            if (method == "item/tool/call") {
                const auto tool = stringOf(params.find("tool"));
                if (toolCalls >= kMaxToolCalls || !tool ||
                    std::none_of(tools.begin(), tools.end(), [&](const ToolSpec& t) { return t.name == *tool; }))
                    throw ChatToolError::unavailable(kToolLimit);
                const JSONValue* arguments = params.find("arguments");
                const std::string argumentsText = arguments ? arguments->dump() : "{}";
                const std::string callID = stringOf(params.find("callId")).value_or(Crypto::uuidString());
                const std::string output = execute(ChatToolCall{callID, *tool, argumentsText}, stop);
                connection.send(Object{{"id", *id},
                                       {"result", Object{{"success", true},
                                                         {"contentItems", Array{Object{{"type", "inputText"}, {"text", output}}}}}}});
                ++toolCalls;
            } else if (method == "account/chatgptAuthTokens/refresh") {
                const CodexCredentials fresh = auth_->refreshAfterRejection(accessToken, stop);
                connection.send(Object{{"id", *id},
                                       {"result", Object{{"accessToken", fresh.accessToken},
                                                         {"chatgptAccountId", fresh.accountId.value_or(*credentials.accountId)}}}});
                accessToken = fresh.accessToken;
            } else {
                connection.send(Object{
                    {"id", *id},
                    {"error", Object{{"code", -32601}, {"message", "Ombrik does not permit this request. Ask the user in your reply."}}}});
            }
            continue;
        }

        if (method == "item/started") {
            const auto type = stringOf(objectOr(params.find("item")).find("type"));
            if (type == "agentMessage") onEvent(ChatRunEvent::textReset());
            else if (type == "webSearch") onEvent(ChatRunEvent::step("웹 검색"));
        } else if (method == "item/agentMessage/delta") {
            onEvent(ChatRunEvent::textPiece(stringOf(params.find("delta")).value_or("")));
        } else if (method == "item/completed") {
            const JSONValue& item = objectOr(params.find("item"));
            if (stringOf(item.find("type")) == "agentMessage") finalText = stringOf(item.find("text")).value_or("");
        } else if (method == "turn/completed") {
            const JSONValue& turn = objectOr(params.find("turn"));
            if (stringOf(turn.find("status")) == "completed") {
                if (Text::trimmed(finalText).empty())
                    throw ChatToolError::unavailable("Codex가 최종 답변을 반환하지 않았습니다.");
                return finalText;
            }
            if (auto error = stringOf(objectOr(turn.find("error")).find("message"))) throw ChatToolError::unavailable(*error);
            throw ChatToolError::unavailable("Codex 응답이 중단되었습니다.");
        }
    }
    throwIfCancelled(stop);
    throw ChatToolError::unavailable("Codex 연결이 종료되었습니다. CLI 설치·네트워크 상태를 확인하세요.");
}

void CodexAppServerClient::checkConnection(double timeoutSeconds, std::stop_token stop) const {
    if (!std::isfinite(timeoutSeconds) || timeoutSeconds < 0)
        throw ChatToolError::unavailable("채팅 모델 연결 확인 시간이 올바르지 않습니다.");
    const std::string token = Crypto::uuidString();
    const ToolSpec tool{"connection_check", "Returns the connection test result.",
                        Object{{"type", "object"},
                               {"properties", Object{}},
                               {"required", Array{}},
                               {"additionalProperties", false}}};

    std::stop_source probeStop;
    std::stop_callback followCaller(stop, [&probeStop] { probeStop.request_stop(); });
    std::atomic<bool> timedOut = false;
    std::mutex m;
    std::condition_variable_any cv;
    std::jthread timer([&](std::stop_token timerStop) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, timerStop, std::chrono::duration<double>(timeoutSeconds), [] { return false; }) &&
            !timerStop.stop_requested()) {
            timedOut = true;
            probeStop.request_stop();
        }
    });

    std::string reply;
    try {
        reply = run("Call connection_check, then reply with its returned text exactly.", {{"user", "Check the connection."}},
                    {tool}, false, [&](const ChatToolCall&, std::stop_token) { return token; },
                    [](const ChatRunEvent&) {}, probeStop.get_token());
    } catch (...) {
        timer.request_stop();
        timer.join();
        if (timedOut) throw ChatToolError::unavailable("채팅 모델 연결 확인 시간이 초과되었습니다.");
        throw;
    }
    timer.request_stop();
    if (reply.find(token) == std::string::npos) throw ChatToolError::unavailable("Codex 도구 연결 확인에 실패했습니다.");
}

}  // namespace tessaloom
