#pragma once
#include "TessaloomCore/LLM/ChatModelClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexAppServerClient.hpp"

#include <memory>
#include <stop_token>
#include <string>

namespace tessaloom {

// The engine that answers chat turns: a streamed chat model, or the Codex
// app-server with its own tool loop. Built anew for every run, title and test.
struct ChatBackend {
    std::shared_ptr<ChatModelClient> model;          // set for the model engine
    std::shared_ptr<CodexAppServerClient> codex;     // set for the Codex engine

    static ChatBackend ofModel(std::shared_ptr<ChatModelClient> client) { return {std::move(client), nullptr}; }
    static ChatBackend ofCodex(std::shared_ptr<CodexAppServerClient> client) { return {nullptr, std::move(client)}; }
    bool isCodex() const { return codex != nullptr; }
    std::string modelName() const { return codex ? codex->model() : model->modelName(); }

    // A short Korean title for a conversation that starts with `request`.
    std::string conversationTitle(const std::string& request, std::stop_token stop = {}) const;
    void checkChatConnection(std::stop_token stop = {}) const;
};

}  // namespace tessaloom
