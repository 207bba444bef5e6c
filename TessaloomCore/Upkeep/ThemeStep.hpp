#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Ontology/BatchFollowUps.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class GraphTx;
class TLDatabase;

// Gives every open task a theme and a task type from the taxonomy, asking
// the model only about tasks that still lack one.
namespace ThemeStep {

struct Target {
    std::string key;
    std::string title;
    std::optional<std::string> goal;
    std::optional<std::string> taskType;
    std::vector<std::string> recent;
    bool needsTheme = false;
    bool needsType = false;
    bool operator==(const Target&) const = default;
};

struct ThemeLine {
    std::string name;
    std::vector<std::string> tasks;  // open tasks, most recently active first
    bool operator==(const ThemeLine&) const = default;
};

struct Answer {
    std::optional<std::string> theme;
    std::optional<std::string> taskType;
    bool operator==(const Answer&) const = default;
};

// themed, retyped, created (theme titles in creation order), skipped needs.
using Outcome = BatchFollowUps::ThemeOutcome;

struct Loaded {
    std::vector<Target> targets;
    std::vector<ThemeLine> themes;
};

inline constexpr int openTaskLimit = 10000;
inline constexpr int typeVersion = 2;
// Targets per model call: one call over a large graph would overflow the
// model's context and then fail on every run.
inline constexpr std::size_t chunkSize = 150;

// Absent when no task needs anything (no model call then). Each chunk of
// targets is judged and written on its own, so an error keeps the chunks
// already written.
std::optional<Outcome> run(TLDatabase& db, LLMClient& llm, double now, bool retypeAll);

Loaded load(GraphTx& tx, bool retypeAll);
std::string user(const std::vector<Target>& targets, const std::vector<ThemeLine>& themes);
const std::string& system();
const ToolSpec& tool();
std::map<std::string, Answer> judge(const std::vector<Target>& targets, const std::vector<ThemeLine>& themes,
                                    LLMClient& llm);
std::map<std::string, Answer> decode(std::string_view arguments);
Outcome apply(const std::map<std::string, Answer>& answers, const std::vector<Target>& targets, GraphTx& tx,
              double now);

}  // namespace ThemeStep

}  // namespace tessaloom
