#pragma once
#include "TessaloomCore/LLM/ChatModelClient.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// A client of any OpenAI-compatible chat-completions server: the forced tool
// call of the pipeline (falling back to an unforced call and JSON cut out of
// the answer for servers that cannot force tools), the streamed chat, the
// model list and a ping.
class OpenAICompatClient : public LLMClient, public ChatModelClient {
public:
    OpenAICompatClient(std::string baseURL, std::string model, std::optional<std::string> apiKey, double timeout,
                       const HTTPClient& http = HTTPClient::shared());

    std::string modelName() const override { return model_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::string& model() const { return model_; }
    const std::optional<std::string>& apiKey() const { return apiKey_; }

    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token stop = {}) override;
    ChatModelReply respond(const std::string& system, const std::vector<ChatModelMessage>& messages,
                           const std::vector<ToolSpec>& tools, const ChatTextHandler& onText,
                           std::stop_token stop = {}) override;

    // True when the server answers its model list with status 200 within
    // five seconds.
    bool ping(std::stop_token stop = {}) const;
    // The server's model ids, deduplicated and sorted.
    std::vector<std::string> availableModels(std::stop_token stop = {}) const;

    // The text of the first JSON object found in the text: every "{" that is
    // a character of its own is tried as a start, in order, and the first
    // from which a JSON object reads gives it; braces and quotes inside JSON
    // strings never count. Linear in the text. Texts beyond kMaxSearchBytes
    // are searched in their first part.
    static std::optional<std::string> extractJSON(std::string_view text);
    static constexpr std::size_t kMaxSearchBytes = 4u << 20;

private:
    LLMResult send(const std::string& system, const std::string& user, const ToolSpec& tool, bool forceTool,
                   std::stop_token stop) const;
    void authorize(HTTPRequest& request) const;

    std::string baseURL_;
    std::string model_;
    std::optional<std::string> apiKey_;
    double timeout_;
    const HTTPClient* http_;
};

}  // namespace tessaloom
