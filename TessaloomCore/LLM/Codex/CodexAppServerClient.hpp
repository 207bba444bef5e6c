#pragma once
#include "TessaloomCore/LLM/ChatModelClient.hpp"
#include "TessaloomCore/LLM/ChatRunEvent.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

// The chat backend that answers through the user's own Codex program, run
// as an app-server child for exactly one call: the app-server runs the agent
// loop and calls back for each tool; the child ends when the call does.
class CodexAppServerClient {
public:
    using ToolExecutor = std::function<std::string(const ChatToolCall& call, std::stop_token stop)>;
    using EventHandler = std::function<void(const ChatRunEvent& event)>;

    static constexpr int kMaxToolCalls = 32;

    CodexAppServerClient(std::shared_ptr<CodexCredentialProviding> auth, std::string model,
                         std::chrono::milliseconds requestTimeout = std::chrono::seconds(60))
        : auth_(std::move(auth)), model_(std::move(model)), requestTimeout_(requestTimeout) {}

    const std::string& model() const { return model_; }

    // One whole conversation with a fresh app-server; returns the final
    // answer text. `stop` ends the child at once and the call with
    // CancellationError.
    std::string run(const std::string& system, const std::vector<ChatModelMessage>& messages,
                    const std::vector<ToolSpec>& tools, bool useWeb, const ToolExecutor& execute,
                    const EventHandler& onEvent, std::stop_token stop = {}) const;

    // Proves within `timeoutSeconds` that the program starts, the sign-in is
    // accepted, the model calls a tool and repeats what it returned. Throws
    // on every failure.
    void checkConnection(double timeoutSeconds, std::stop_token stop = {}) const;

private:
    std::shared_ptr<CodexCredentialProviding> auth_;
    std::string model_;
    std::chrono::milliseconds requestTimeout_;
};

}  // namespace tessaloom
