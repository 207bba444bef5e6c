#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Models/ScreenCard.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of the staged judge's three calls: one fixed system prompt per
// stage, and the user messages laid out from a batch's rows and tasks. The
// markers the system prompts explain ("GOALS", "OPEN_TASKS", "TASK_TYPES",
// "TASKS", "ROWS", "NEW", "goal:", "recent work:", "topics in use",
// "screen:", "·", "text:") are the ones the messages carry: change them
// together.
namespace tessaloom::StagePrompt {

// One task as the describe stage presents it.
struct Group {
    std::string ref;                  // the open task's id, or the new task's reference
    bool isNew = false;
    std::string title;
    std::optional<std::string> goal;
    std::vector<ActivityRow> rows;    // in batch order
    std::vector<std::string> topics;  // topics in use on the task; empty for a new one

    bool operator==(const Group&) const = default;
};

using CardsByRow = std::map<int, std::vector<ScreenCard>>;

const std::string& classifySystem();
const std::string& assignSystem();
const std::string& describeSystem();

std::string classify(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
                     const CardsByRow& cards, double now, std::string_view timeZone);
std::string assign(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
                   const CardsByRow& cards, double now, std::string_view timeZone);
// Lists the leaf task types of the taxonomy as the allowed types.
std::string describe(const std::vector<Group>& groups, const CardsByRow& cards, double now,
                     std::string_view timeZone);

}  // namespace tessaloom::StagePrompt
