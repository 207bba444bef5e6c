#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

// A named block of instructions the user adds to a chat turn. Built-in
// skills come from the shipped catalogue; own skills are stored.
struct ChatSkill {
    std::string id;
    std::string title;
    std::string icon;
    std::string summary;
    std::optional<std::string> instructionFile;     // a file of the catalogue folder
    std::optional<std::string> customInstructions;  // the user's own text

    ChatSkill() = default;
    // An own skill with a fresh id.
    ChatSkill(std::string title, std::string instructions, std::string summary);
    bool isCustom() const { return !instructionFile; }
    bool operator==(const ChatSkill&) const = default;

    // The shipped catalogue folder.
    static std::filesystem::path folder();
    // The catalogue in display order. Throws ChatToolError when it is missing.
    static std::vector<ChatSkill> load(const std::filesystem::path& catalogue = folder() / "catalog.json");
    // Own instructions first, else the catalogue file. The file is looked up
    // only as a plain name inside the catalogue folder.
    std::string instructions(const std::filesystem::path& skills = folder()) const;

    std::string toJSON() const;
    static ChatSkill fromJSON(std::string_view json);
};

}  // namespace tessaloom
