#pragma once
#include "TessaloomCore/LLM/ChatModelClient.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>

namespace tessaloom {

// The state of one streamed chat turn: text and tool calls as they build up,
// the Codex output items for the next turn, and whether the turn has ended.
class ChatStreamParser {
public:
    enum class Format {
        responses,        // the Codex responses events
        chatCompletions,  // chat-completions chunks
    };

    explicit ChatStreamParser(Format format) : format_(format) {}

    // Takes the data of one event and returns the answer text it adds.
    // Throws LLMError, or JSONError for data that is not JSON.
    std::string accept(std::string_view data);
    // The finished turn. Throws LLMError when the turn did not end normally.
    ChatModelReply result() const;
    bool finished() const { return finished_; }

private:
    std::string acceptChunk(const JSONValue& event);
    std::string acceptResponseEvent(const JSONValue& event);

    Format format_;
    std::string text_;
    std::map<std::int64_t, ChatToolCall> calls_;
    std::vector<JSONValue> responseItems_;
    std::map<std::int64_t, JSONValue> outputItems_;
    bool finished_ = false;
};

namespace ChatStream {

// Sends the request and reads its server-sent events as they arrive, handing
// every piece of text to `onText` before reading on; stops as soon as the
// turn has ended. Throws LLMError (http for a failed status, with up to 600
// bytes of the body), CancellationError and the HTTP client's errors.
ChatModelReply read(const HTTPRequest& request, const HTTPClient& http, ChatStreamParser::Format format,
                    const ChatTextHandler& onText, std::stop_token stop = {});

}  // namespace ChatStream
}  // namespace tessaloom
