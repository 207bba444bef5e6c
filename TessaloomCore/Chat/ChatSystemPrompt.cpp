#include "TessaloomCore/Chat/ChatSystemPrompt.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace tessaloom {

std::string ChatSystemPrompt::loadTemplate() {
    const auto found = BundledResources::url("chat-system-prompt", "md", "Prompts");
    std::error_code ec;
    if (!found || !std::filesystem::is_regular_file(*found, ec)) throw ChatToolError::unavailable("채팅 지침을 찾을 수 없습니다.");
    const auto& file = *found;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read", file, std::error_code(errno, std::generic_category()));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!Text::isValidUTF8(text))
        throw std::filesystem::filesystem_error("not UTF-8", file, std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

std::string ChatSystemPrompt::render(const std::optional<std::string>& role, double now,
                                     const std::string& timeZone) const {
    std::set<std::string> omit;
    if (role) {
        omit = {"skill_instructions", "project", "focus", "remembered_sources"};
    } else {
        if (skillInstructions.empty()) omit.insert("skill_instructions");
        if (!project) omit.insert("project");
        if (!focus) omit.insert("focus");
        if (rememberedSources.empty()) omit.insert("remembered_sources");
    }
    auto connectors = scope.connectors;
    if (scope.useGitHub) connectors.push_back("github");
    std::map<std::string, std::string> values = {
        {"skill_instructions", skillInstructions},
        {"project_title", project ? project->title : ""},
        {"project_goal", project ? project->goal : ""},
        {"project_memory_mode", project ? std::string(title(project->memoryMode)) : ""},
        {"project_instructions", project ? project->instructions : ""},
        {"use_activity", scope.useActivity ? "on" : "off"},
        {"connected_paths", Text::joined(scope.paths, ", ")},
        {"use_web", scope.useWeb ? "on" : "off"},
        {"connectors", Text::joined(connectors, ", ")},
        {"remembered_sources", rememberedSources},
        {"focus_outline", focus.value_or("")},
        {"current_time", DateText::format(now, "yyyy-MM-dd HH:mm (EEEE)", timeZone)},
        {"timezone", timeZone},
        {"chat_model", chatModel},
        {"run_mode", scheduled ? "scheduled" : "interactive"},
        {"agent_role", role.value_or("main")},
        {"raw_records_since", rawRecordsSince.value_or("all")},
    };
    for (auto& [key, value] : values)
        if (value.empty()) value = "none";
    return fill(templateText, omit, values);
}

std::string ChatSystemPrompt::fill(const std::string& text, const std::set<std::string>& omitting,
                                   const std::map<std::string, std::string>& values) {
    std::vector<std::string_view> kept;
    std::optional<std::string> awaited;
    bool dropBlank = false;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        const std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
        if (awaited) {
            if (line == *awaited) {
                awaited.reset();
                dropBlank = true;
            }
        } else if (dropBlank && line.empty()) {
            dropBlank = false;
        } else if (line.size() >= 2 && line.front() == '<' && line.back() == '>' &&
                   omitting.contains(std::string(line.substr(1, line.size() - 2)))) {
            awaited = "</" + std::string(line.substr(1, line.size() - 2)) + ">";
            dropBlank = false;
        } else {
            kept.push_back(line);
            dropBlank = false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) joined += '\n';
        joined += kept[i];
    }
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const auto open = joined.find("{{", at);
        if (open == std::string::npos) break;
        const auto close = joined.find("}}", open + 2);
        if (close == std::string::npos) break;
        const auto key = joined.substr(open + 2, close - open - 2);
        out.append(joined, at, open - at);
        const auto value = values.find(key);
        if (value != values.end()) out += value->second;
        else out.append(joined, open, close + 2 - open);
        at = close + 2;
    }
    out.append(joined, at, std::string::npos);
    return out;
}

}  // namespace tessaloom
