#pragma once
// The streaming chat contract: one model turn over a conversation, where the
// model chooses freely whether and which tools to call.
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

struct ChatToolCall {
    std::string id;         // the backend's id; the answering tool entry carries it as callID
    std::string name;
    std::string arguments;  // JSON text exactly as the model wrote it

    bool operator==(const ChatToolCall&) const = default;
    JSONValue toJSON() const;
    // Throws JSONError unless "id", "name" and "arguments" are all strings.
    static ChatToolCall fromJSON(const JSONValue& value);
};

struct ChatModelMessage {
    ChatModelMessage(std::string role, std::string text, std::vector<ChatToolCall> calls = {},
                     std::optional<std::string> callID = std::nullopt, std::vector<JSONValue> responseItems = {})
        : role(std::move(role)),
          text(std::move(text)),
          calls(std::move(calls)),
          callID(std::move(callID)),
          responseItems(std::move(responseItems)) {}

    std::string role;  // "user", "assistant" or "tool"
    std::string text;
    std::vector<ChatToolCall> calls;       // assistant: the calls of that turn
    std::optional<std::string> callID;     // tool: the call this output answers
    std::vector<JSONValue> responseItems;  // assistant: the backend's own items, echoed back unchanged
};

struct ChatModelReply {
    std::string text;
    std::vector<ChatToolCall> calls;       // every call has a non-empty id and name
    std::vector<JSONValue> responseItems;  // the Codex backend's output items; empty elsewhere
};

// Receives each piece of answer text as it streams; the reading waits for it.
using ChatTextHandler = std::function<void(std::string_view piece)>;

class ChatModelClient {
public:
    virtual ~ChatModelClient() = default;
    virtual std::string modelName() const = 0;
    // One turn. Throws LLMError, CancellationError, the HTTP client's errors,
    // and on the Codex backend the sign-in's CodexAuthError unchanged.
    virtual ChatModelReply respond(const std::string& system, const std::vector<ChatModelMessage>& messages,
                                   const std::vector<ToolSpec>& tools, const ChatTextHandler& onText,
                                   std::stop_token stop = {}) = 0;
};

// Proves that the model answers through this interface, calls a tool,
// accepts its output and then answers in text. Throws on failure.
void checkChatConnection(ChatModelClient& client, std::stop_token stop = {});

}  // namespace tessaloom
