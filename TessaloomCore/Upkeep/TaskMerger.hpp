#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// Keeps the open tasks clean: folds duplicates into one kept task, gives a
// vague task a better title or goal, and retires tasks that are no goal so
// that their activity counts as time outside tasks.
namespace TaskMerger {

struct Group {
    std::string keep;
    std::vector<std::string> merge;
    std::optional<std::string> title;
    std::optional<std::string> goal;
    bool operator==(const Group&) const = default;
};

struct Result {
    std::vector<Group> groups;
    std::int64_t merged = 0;
    std::vector<std::string> notGoals;  // sorted
    std::int64_t retired = 0;
    std::string raw;
    bool operator==(const Result&) const = default;
};

struct Answer {
    std::vector<Group> groups;
    std::vector<std::string> notGoals;
};

// The model's word can retire only this many tasks in one batch run: a
// retirement deletes sessions and to-dos and the prompt carries page text.
// The rest wait for the weekly review, where the user confirms.
inline constexpr std::size_t batchRetireLimit = 2;
inline constexpr int candidateLimit = 60;

// One model call over the open tasks active since `since`; validated against
// the tasks shown. Not dry: every merge and (bounded) retirement in one write.
Result run(TLDatabase& db, LLMClient& llm, double since, double now, bool dry, const std::string& extraRules);

std::string prompt(const std::vector<TaskDigest>& tasks);
const std::string& system();
const ToolSpec& tool();
// Absent when the arguments do not decode.
std::optional<Answer> decode(std::string_view arguments);
// The answer reduced to candidate keys; grouped keys are never retired.
Result validate(const Answer& answer, const std::vector<TaskDigest>& candidates);

// Inside the caller's write transaction. Returns the number of tasks folded
// into `group.keep`; applies the title and goal too.
std::int64_t merge(const Group& group, Connection& c, double now);
// Inside the caller's write transaction. False when no task has that key.
bool retire(std::string_view key, Connection& c, double now);

// "task:" and the node id: how project proposals and decisions name a task.
std::string projectItemID(std::int64_t nodeId);

}  // namespace TaskMerger

}  // namespace tessaloom
