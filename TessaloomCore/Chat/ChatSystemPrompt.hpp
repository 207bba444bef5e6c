#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tessaloom {

// The system prompt of one chat agent, rendered from the shipped template:
// sections that do not apply are cut, placeholders take the turn's values.
struct ChatSystemPrompt {
    std::string templateText;
    ChatScope scope;
    std::string chatModel;
    bool scheduled = false;
    std::string skillInstructions;
    std::optional<ChatProject> project;
    std::string rememberedSources;
    std::optional<std::string> focus;
    std::optional<std::string> rawRecordsSince;

    // The shipped template. Throws ChatToolError when it is missing.
    static std::string loadTemplate();
    // `role` is none for the main agent, else the sub-agent's role.
    std::string render(const std::optional<std::string>& role, double now, const std::string& timeZone) const;
    static std::string fill(const std::string& text, const std::set<std::string>& omitting,
                            const std::map<std::string, std::string>& values);
};

}  // namespace tessaloom
