#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The written memory of what one window showed while the user worked in it:
// one sentence on the action, a few quoted content lines, a kind and the named
// things on screen. One row of `screen_cards`.
struct ScreenCard {
    std::optional<std::int64_t> id;
    double tsStart = 0;
    double tsEnd = 0;
    std::int64_t screenHash = 0;          // difference hash, bit pattern as signed
    std::optional<std::string> screenshotPath;
    std::string appBundle;
    std::string appName;
    std::optional<std::string> windowTitle;
    std::optional<std::string> uri;
    std::string activity;                 // one Korean sentence
    std::string content;                  // content lines joined with "\n"
    std::string kind;                     // one of `kinds`
    std::string entities = "{}";          // JSON object text
    std::optional<std::int64_t> batchId;
    double createdAt = 0;

    static constexpr const char* databaseTableName = "screen_cards";
    static constexpr std::array<std::string_view, 8> kinds = {
        "document", "code", "web", "ai_chat", "message", "video", "tool", "none"};
    // Kinds whose lines are quoted messages, oldest first: shortening keeps
    // the most recent ones.
    static const std::set<std::string, std::less<>>& conversationKinds();

    // `content` split at line feeds, empty lines dropped, lines not trimmed.
    std::vector<std::string> contentLines() const;

    bool operator==(const ScreenCard&) const = default;
};

}  // namespace tessaloom
