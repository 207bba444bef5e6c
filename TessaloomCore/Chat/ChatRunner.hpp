#pragma once
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/LLM/ChatRunEvent.hpp"
#include "TessaloomCore/Chat/ChatSkill.hpp"
#include "TessaloomCore/Chat/ChatSystemPrompt.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

struct ChatRunResult {
    std::string text;
    std::vector<ChatSource> sources;  // one per id, sorted by id
    std::vector<ChatArtifact> artifacts;
    std::optional<ChatAutomationProposal> automation;
};

// Receives run events; sub-agents call it from their own threads at once.
using ChatRunEventHandler = std::function<void(const ChatRunEvent& event)>;

// What one run collected, shared by the main agent and its sub-agents.
class ChatRunLedger {
public:
    static constexpr int kMaxCalls = 24;

    void record(const std::vector<ChatSource>& sources);
    void append(const ChatArtifact& artifact);
    void propose(const ChatAutomationProposal& proposal);
    // Counts one model call; false when the run's calls are used up.
    bool countCall();
    int calls() const;
    ChatRunResult result(std::string text) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, ChatSource> sources_;
    std::vector<ChatArtifact> artifacts_;
    std::optional<ChatAutomationProposal> automation_;
    int calls_ = 0;
};

// Answers one chat turn: an agent loop over the chosen engine, with the
// conversation's tools and up to three sub-agents at once.
class ChatRunner {
public:
    ChatRunner(ChatBackend backend, const ChatTools& tools) : backend_(std::move(backend)), tools_(tools) {}

    // `history` ends with the new question. Throws ChatToolError for the
    // run's limits and refusals, the engine's errors unchanged, and
    // CancellationError when `stop` is requested.
    ChatRunResult run(const std::vector<ConversationMessage>& history, const std::vector<std::string>& skillIDs,
                      const std::optional<std::vector<ChatSkill>>& skillCatalog, bool scheduled,
                      const std::optional<ChatProject>& project, const ChatRunEventHandler& onEvent,
                      std::stop_token stop = {}) const;

    std::vector<ToolSpec> availableTools(const std::optional<std::string>& role, bool allowAutomation) const;
    static std::string roleTitle(const std::string& role);
    static std::string toolTitle(const std::string& name);
    // A stored message as the model reads it again.
    static ChatModelMessage modelMessage(const ConversationMessage& message);

private:
    struct Agent;
    std::string loop(std::vector<ChatModelMessage> messages, const ChatSystemPrompt& prompt,
                     const std::optional<std::string>& role, bool allowAutomation, ChatRunLedger& ledger,
                     const ChatRunEventHandler& onEvent, std::stop_token stop) const;
    std::string execute(const Agent& agent, const ChatToolCall& call, std::stop_token stop) const;
    std::string runTool(const Agent& agent, const ChatToolCall& call, std::stop_token stop) const;
    std::string delegate(const Agent& agent, const std::string& arguments, std::stop_token stop) const;

    ChatBackend backend_;
    const ChatTools& tools_;
};

}  // namespace tessaloom
