#pragma once
#include "TessaloomCore/LLM/ChatModelClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The default model backend: the Codex responses endpoint of the ChatGPT
// backend, signed in with the user's ChatGPT account. A forced tool call
// (with images when asked), the streamed chat, and the account's model list
// and usage.
class CodexResponsesClient : public VisionLLMClient, public ChatModelClient {
public:
    static const std::string defaultHost;  // the ChatGPT web host, https
    static const std::string defaultModel;
    static std::string defaultEndpoint(const std::string& host = defaultHost);
    static std::string modelsEndpoint(const std::string& host = defaultHost);
    static std::string usageEndpoint(const std::string& host = defaultHost);
    static std::string usagePage(const std::string& host = defaultHost);

    CodexResponsesClient(std::shared_ptr<CodexCredentialProviding> auth, std::string model,
                         std::optional<std::string> reasoningEffort, std::string endpoint, const HTTPClient& http,
                         double timeout);

    std::string modelName() const override { return model_; }

    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token stop = {}) override;
    LLMResult callFunction(const std::string& system, const std::string& user, const std::vector<LLMImage>& images,
                           const std::string& detail, const ToolSpec& tool, std::stop_token stop = {}) override;
    ChatModelReply respond(const std::string& system, const std::vector<ChatModelMessage>& messages,
                           const std::vector<ToolSpec>& tools, const ChatTextHandler& onText,
                           std::stop_token stop = {}) override;

    // The result of a whole buffered event stream.
    static LLMResult parseEvents(std::string_view text, const std::string& fallbackModel);

    // The models the account may pick, in the server's priority order.
    static std::vector<CodexModel> listModels(CodexCredentialProviding& auth, const HTTPClient& http,
                                              const std::string& host = defaultHost, std::stop_token stop = {});
    // Runs `check` on each candidate in turn; see CodexModelVerification.
    using ModelCheck = std::function<void(const CodexModel&, std::stop_token)>;
    static CodexModelVerification verifyModels(const std::vector<CodexModel>& candidates, const ModelCheck& check,
                                               std::stop_token stop = {});
    static CodexUsage fetchUsage(CodexCredentialProviding& auth, const HTTPClient& http,
                                 const std::string& host = defaultHost, std::stop_token stop = {});

    // The Codex program's version reported to the model list when the
    // program cannot tell its own.
    static constexpr const char* kFallbackClientVersion = "0.155.1";

private:
    struct Exchange {
        long status = 0;
        std::string text;
    };
    Exchange send(const std::string& system, const std::string& user, const std::vector<LLMImage>& images,
                  const std::string& detail, const ToolSpec& tool, const CodexCredentials& credentials,
                  bool forceTool, std::stop_token stop) const;
    HTTPRequest baseRequest(const CodexCredentials& credentials) const;

    std::shared_ptr<CodexCredentialProviding> auth_;
    std::string model_;
    std::optional<std::string> reasoningEffort_;
    std::string endpoint_;
    const HTTPClient* http_;
    double timeout_;
};

}  // namespace tessaloom
