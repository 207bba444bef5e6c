#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Models/ScreenCard.hpp"
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"
#include "TessaloomCore/LLM/ZulChoosing.hpp"

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// What the judgement service picked for a row: one offered open task, or a
// goal none of them covers.
struct ZulPick {
    enum class Kind { task, newGoal };
    Kind kind = Kind::newGoal;
    std::string taskId;  // with `task`

    static ZulPick task(std::string id) { return ZulPick{Kind::task, std::move(id)}; }
    static ZulPick newGoal() { return ZulPick{}; }
    bool operator==(const ZulPick&) const = default;
};

struct ZulDecision {
    ZulPick pick;
    double confidence = 0;  // as the service reported it

    bool operator==(const ZulDecision&) const = default;
};

// The judgement-service side of the judges: how an open task is shown to a
// judge, and the pre-assignment of rows to open tasks before the model sees
// them.
namespace ZulAssign {

inline constexpr std::size_t maxOfferedTasks = 19;
inline constexpr double minConfidence = 0.6;
inline constexpr std::size_t maxStateCharacters = 20000;

// One line for an open task: its title, then ": " and its goal or first
// recent summary; title cut at 90 characters, the whole at 140.
std::string describe(const TaskDigest& task);

struct Question {
    ZulQuestion question;
    std::vector<std::string> candidates;  // offered task ids, in order
    bool truncated = false;               // not every open task was offered
};
Question makeQuestion(const std::vector<TaskDigest>& openTasks);

struct Outcome {
    std::map<int, ZulDecision> decisions;  // rows the service settled
    std::optional<StageCall> call;         // absent only when no row was asked
};

// Asks the judge row by row, in order, which open task each row serves. Never
// throws: a failed request ends the asking, and every row without a
// decision is left to the model.
Outcome decide(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
               const std::map<int, std::vector<ScreenCard>>& cards, double now, std::string_view timeZone,
               ZulChoosing& judge, std::stop_token stop = {});

// "판단 모델(Zul) 확신 0.88".
std::string reason(const ZulDecision& decision);

}  // namespace ZulAssign

}  // namespace tessaloom
