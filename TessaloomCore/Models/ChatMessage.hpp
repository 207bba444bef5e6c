#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tessaloom {

class Connection;
class Statement;

// One prompt the user wrote to a command-line coding assistant.
struct ChatMessage {
    std::optional<std::int64_t> id;
    double ts = 0;
    std::string tool;       // "claude-code" or "codex-cli"
    std::string sessionId;
    std::optional<std::string> cwd;
    std::string text;
    double ingestedAt = 0;
    std::optional<std::int64_t> batchId;
    std::optional<std::int64_t> taskId;

    static constexpr const char* databaseTableName = "chat_messages";

    static const std::map<std::string, std::string>& toolNames();
    // The display name of `tool`, or `tool` itself when unknown.
    std::string toolName() const;

    static ChatMessage fromRow(const Statement& row);
    // Plain INSERT of every field; sets `id` to the new row id.
    void insert(Connection& c);
    bool operator==(const ChatMessage&) const = default;
};

}  // namespace tessaloom
