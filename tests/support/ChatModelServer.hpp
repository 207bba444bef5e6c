#pragma once
// An OpenAI-compatible chat model on 127.0.0.1 whose every reply is decided
// by a script: streamed text, tool calls, or a stream that hangs until the
// client goes (for stopping a run mid-answer).
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "support/LoopbackServer.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaloom::testing {

struct ModelReply {
    std::string text;                                                // streamed in two pieces
    std::vector<std::pair<std::string, nlohmann::json>> calls;       // tool name, arguments
    bool hang = false;  // streams `text`, then keeps the stream open until the client leaves
    int pieces = 2;     // how many chunks `text` is streamed in
};

inline ModelReply say(std::string text) { return {std::move(text), {}, false}; }
inline ModelReply callTool(std::string name, nlohmann::json arguments) {
    return {"", {{std::move(name), std::move(arguments)}}, false};
}

class ChatModelServer {
    // First, so that it outlives the server's threads.
    std::function<ModelReply(const nlohmann::json&)> script_;

public:
    std::atomic<bool> hanging = false;  // a hanging reply has started
    std::atomic<bool> left = false;     // its client went away
    std::atomic<int> calls = 0;

    // Sees the parsed request body; what kind of request it is shows in
    // `isTitleRequest` and in the messages.
    using Script = std::function<ModelReply(const nlohmann::json& request)>;

    explicit ChatModelServer(Script script) : script_(std::move(script)) {
        server.on("/v1/chat/completions", [this](const LoopRequest& request) {
            const auto body = nlohmann::json::parse(request.body);
            auto reply = script_(body);
            LoopResponse response{200, "", "text/event-stream"};
            response.stream = [reply = std::move(reply), this](const ChunkWriter& write) {
                const auto chunk = [](const nlohmann::json& delta, const nlohmann::json& finish = nullptr) {
                    return "data: " +
                           nlohmann::json{{"choices", {{{"delta", delta}, {"finish_reason", finish}}}}}.dump() +
                           "\n\n";
                };
                // Chunks end at character boundaries.
                std::size_t at = 0;
                for (int i = 1; i <= reply.pieces && at < reply.text.size(); ++i) {
                    std::size_t end = i == reply.pieces ? reply.text.size() : reply.text.size() * i / reply.pieces;
                    while (end < reply.text.size() && (static_cast<unsigned char>(reply.text[end]) & 0xC0) == 0x80) ++end;
                    if (end <= at) continue;
                    if (!write(chunk({{"content", reply.text.substr(at, end - at)}}))) return false;
                    at = end;
                }
                if (reply.hang) {
                    hanging = true;
                    // Bounded: a client that never leaves ends the test's wait, not the machine's.
                    for (int i = 0; i < 400; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        if (!write(": ping\n\n")) {
                            left = true;
                            return false;
                        }
                    }
                    return false;
                }
                int index = 0;
                for (const auto& [name, arguments] : reply.calls) {
                    const auto id = "call-" + std::to_string(++calls);
                    write(chunk({{"tool_calls",
                                  {{{"index", index++},
                                    {"id", id},
                                    {"function", {{"name", name}, {"arguments", arguments.dump()}}}}}}}));
                }
                write(chunk(nlohmann::json::object(), reply.calls.empty() ? "stop" : "tool_calls"));
                write("data: [DONE]\n\n");
                return true;
            };
            return response;
        });
    }

    std::shared_ptr<OpenAICompatClient> client() const {
        return std::make_shared<OpenAICompatClient>(server.url() + "/v1", "local-model", std::nullopt, 30);
    }

    static bool isTitleRequest(const nlohmann::json& request) {
        const auto& first = request["messages"][0];
        return first["role"] == "system" &&
               first["content"].get<std::string>().starts_with("사용자의 첫 요청을 대표하는");
    }
    // The last message of the request (the question, or a tool's output).
    static const nlohmann::json& last(const nlohmann::json& request) { return request["messages"].back(); }
    static bool offers(const nlohmann::json& request, const std::string& tool) {
        if (!request.contains("tools")) return false;
        for (const auto& t : request["tools"])
            if (t["function"]["name"] == tool) return true;
        return false;
    }
    static int toolOutputs(const nlohmann::json& request) {
        int n = 0;
        for (const auto& m : request["messages"])
            if (m["role"] == "tool") ++n;
        return n;
    }

    // The server goes first: its threads use everything above.
    LoopbackServer server;
};

}  // namespace tessaloom::testing
