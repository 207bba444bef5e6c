#pragma once
// The chat's records. Conversations, messages and automations are stored as
// JSON text whose key names other stores reach into with SQL, so the keys
// written here are part of the schema.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

struct ChatFocus {
    enum class Kind { task, theme };
    Kind kind = Kind::task;
    std::string key;    // the focused node's key
    std::string title;  // the node's title when it was chosen

    bool operator==(const ChatFocus&) const = default;
};

std::string_view toString(ChatFocus::Kind kind);

// What a conversation or an automation may read.
struct ChatScope {
    std::optional<std::string> projectID;
    std::optional<std::string> conversationID;  // only while a run is prepared; never stored
    std::vector<std::string> paths;
    std::vector<std::string> libraryIDs;
    bool useActivity = true;
    bool useWeb = false;
    bool useGitHub = false;
    std::vector<std::string> connectors;  // stored as "plugins"
    std::vector<ChatFocus> focus;         // stored as "focuses"

    bool operator==(const ChatScope&) const = default;
    std::string toJSON() const;
    // Lenient: absent keys take their defaults; a value of the wrong type throws.
    static ChatScope fromJSON(std::string_view json);
};

struct ChatSource {
    std::string id;  // "node:12", "message:…", or a web address
    std::string title;
    std::string location;
    std::string excerpt;

    bool operator==(const ChatSource&) const = default;
};

struct ChatArtifact {
    std::string id;
    std::string title;
    std::string format;  // "markdown", "html", "csv", "json" or "txt"
    std::string content;

    ChatArtifact() = default;
    ChatArtifact(std::string title, std::string format, std::string content);
    bool operator==(const ChatArtifact&) const = default;
};

struct ChatAutomationProposal {
    std::string title;
    std::string prompt;
    std::int64_t intervalHours = 0;

    bool operator==(const ChatAutomationProposal&) const = default;
};

struct ChatConversation {
    std::string id;
    std::string title = "새 대화";
    std::vector<std::string> skillIDs;
    ChatScope scope;
    std::optional<std::string> projectID;
    double updatedAt = 0;
    std::optional<double> pinnedAt;

    ChatConversation();  // a new conversation: fresh id, updated now
    std::string toJSON() const;
    // No key is required: what is absent takes the defaults of a new conversation.
    static ChatConversation fromJSON(std::string_view json);
};

struct ConversationMessage {
    std::string id;
    std::string conversationID;
    std::string role;    // "user" or "assistant"
    std::string text;
    std::string status;  // "running", "complete", "failed", "cancelled", "interrupted"
    double createdAt = 0;
    std::vector<ChatSource> sources;
    std::vector<ChatArtifact> artifacts;
    std::vector<std::string> steps;
    std::optional<ChatAutomationProposal> automation;
    std::optional<std::string> approvedAutomationID;

    ConversationMessage() = default;
    ConversationMessage(std::string conversationID, std::string role, std::string text, std::string status);
    std::string toJSON() const;
    // Strict: every key but the two optionals is required.
    static ConversationMessage fromJSON(std::string_view json);
};

struct ChatAutomation {
    std::string id;
    std::string title;
    std::string prompt;
    std::string skillID = "general";  // "general", or skill ids joined with ","
    ChatScope scope;
    std::int64_t intervalHours = 0;
    double nextRun = 0;
    bool enabled = true;
    std::string lastStatus = "실행 대기";
    std::optional<std::string> lastConversationID;

    ChatAutomation() = default;
    // The automation made when the user approves a proposal of `conversation`.
    ChatAutomation(const ChatAutomationProposal& proposal, const ChatConversation& conversation, double now);
    std::vector<std::string> skillIDs() const;
    std::string toJSON() const;
    static ChatAutomation fromJSON(std::string_view json);
};

struct ChatSearchHit {
    std::string conversationID;
    std::string title;
    std::string snippet;
    double updatedAt = 0;

    bool operator==(const ChatSearchHit&) const = default;
};

namespace ChatRecordsJSON {
// The compact JSON array of sources the model reads ("[]" for none).
std::string sources(const std::vector<ChatSource>& sources);
// Strict decoders of the small records, for tool arguments.
ChatAutomationProposal proposal(std::string_view json);
}  // namespace ChatRecordsJSON

}  // namespace tessaloom
