#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/KeyframeSelector.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Has a vision model write the text of screen cards: one call carrying the
// key frame of every group, answered through the `write_cards` tool, read back
// into one cleaned draft per group.
namespace tessaloom::CardMaker {

inline constexpr int maxImages = 12;
inline constexpr int imageWidth = 1280;

struct Draft {
    std::string activity;
    std::vector<std::string> content;
    std::string kind;
    std::map<std::string, std::vector<std::string>> entities;

    bool operator==(const Draft&) const = default;
};

struct Made {
    std::vector<std::optional<Draft>> drafts;  // one per group, in order
    std::optional<LLMResult> result;           // absent when no call was made
};

using Loader = std::function<std::optional<std::string>(const std::string& path)>;

const std::string& systemPrompt();
ToolSpec tool();
// "SCREENSHOTS (in order):" and one info line per group, numbered from 1.
std::string userMessage(const std::vector<KeyframeSelector::Group>& groups);
// Sorted keys, slashes escaped; "{}" when empty or not writable.
std::string entitiesJSON(const std::map<std::string, std::vector<std::string>>& entities);

// Throws what the model call throws; a malformed answer only leaves drafts out.
Made make(const std::vector<KeyframeSelector::Group>& groups, VisionLLMClient& llm, const Loader& load,
          std::stop_token stop = {});

// The picture scaled to fit `maxWidth` by `maxWidth` and encoded as JPEG at
// quality 0.7; absent when the file is missing or no JPEG.
std::optional<std::string> loadImage(const std::string& path, int maxWidth);

// The cards of one answer, by position among the loaded groups; exposed for
// the tests of the answer rules.
std::vector<std::optional<Draft>> readAnswer(const std::string& arguments, std::size_t loaded);

}  // namespace tessaloom::CardMaker
