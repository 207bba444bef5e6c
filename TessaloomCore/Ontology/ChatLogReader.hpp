#pragma once
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parsing of the session logs that two command-line coding assistants write
// (Claude Code and the Codex command-line assistant) into the user's prompts.
// Pure: no files, no store. A line that cannot be read is dropped silently,
// since the logs carry many line kinds that are none of our business.
namespace tessaloom::ChatLogReader {

// The most user-perceived characters kept of one prompt.
inline constexpr std::size_t maxChars = 2000;

// The identity of one Codex session file, from its first line.
struct CodexSessionMeta {
    std::string id;
    std::optional<std::string> cwd;
    bool operator==(const CodexSessionMeta&) const = default;
};

// Claude Code log lines: the user's own prompts, in line order.
std::vector<ChatMessage> parseClaude(const std::vector<std::string>& lines, double ingestedAt = systemNow());

// Codex prompt-history lines, the working folder taken from the session map.
std::vector<ChatMessage> parseCodexHistory(const std::vector<std::string>& lines,
                                           const std::map<std::string, std::string>& cwdBySession,
                                           double ingestedAt = systemNow());

std::optional<CodexSessionMeta> codexSessionMeta(std::string_view firstLine);

// An internet date-time ("2025-03-05T14:15:03.812Z", "…T14:15:03+09:00") as
// seconds since 1970; anything without date, "T", time and zone is refused.
std::optional<double> parseDate(std::string_view text);

// The prompt text worth keeping: trimmed, cut to `maxChars`; nothing for
// blank text, for markup the assistant injects ("<…") and for its
// interruption notes.
std::optional<std::string> clean(std::string_view raw);

}  // namespace tessaloom::ChatLogReader
