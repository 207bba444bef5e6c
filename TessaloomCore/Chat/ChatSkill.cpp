#include "TessaloomCore/Chat/ChatSkill.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tessaloom {
namespace {

using json = nlohmann::json;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("cannot read", file, std::error_code(errno, std::generic_category()));
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

ChatSkill skillFrom(const json& j) {
    ChatSkill s;
    s.id = j.at("id").get<std::string>();
    s.title = j.at("title").get<std::string>();
    s.icon = j.at("icon").get<std::string>();
    s.summary = j.at("summary").get<std::string>();
    if (auto it = j.find("instructionFile"); it != j.end() && !it->is_null()) s.instructionFile = it->get<std::string>();
    if (auto it = j.find("customInstructions"); it != j.end() && !it->is_null())
        s.customInstructions = it->get<std::string>();
    return s;
}

// Only a bare file name of the catalogue folder: no separators, no parent
// steps, no NUL, so a stored skill cannot point the reader elsewhere.
bool isBareName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

ChatSkill::ChatSkill(std::string title, std::string instructions, std::string summary)
    : id(Crypto::uuidString()),
      title(std::move(title)),
      icon("sparkles"),
      summary(std::move(summary)),
      customInstructions(std::move(instructions)) {}

std::filesystem::path ChatSkill::folder() {
    return BundledResources::url("Skills").value_or(std::filesystem::path("Skills"));
}

std::vector<ChatSkill> ChatSkill::load(const std::filesystem::path& catalogue) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(catalogue, ec)) throw ChatToolError::unavailable("스킬 목록을 찾을 수 없습니다.");
    const auto list = json::parse(readFile(catalogue));
    if (!list.is_array()) throw json::type_error::create(302, "the skill catalogue must be an array", &list);
    std::vector<ChatSkill> out;
    for (const auto& item : list) out.push_back(skillFrom(item));
    return out;
}

std::string ChatSkill::instructions(const std::filesystem::path& skills) const {
    if (customInstructions) return *customInstructions;
    if (instructionFile && isBareName(*instructionFile)) {
        const auto file = skills / *instructionFile;
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) return readFile(file);
    }
    throw ChatToolError::unavailable("스킬 지침을 찾을 수 없습니다: " + title);
}

std::string ChatSkill::toJSON() const {
    nlohmann::ordered_json j{{"id", id}, {"title", title}, {"icon", icon}, {"summary", summary}};
    if (instructionFile) j["instructionFile"] = *instructionFile;
    if (customInstructions) j["customInstructions"] = *customInstructions;
    return j.dump();
}

ChatSkill ChatSkill::fromJSON(std::string_view text) { return skillFrom(json::parse(text)); }

}  // namespace tessaloom
