#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Models/ScreenCard.hpp"
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class ZulChoosing;

// The classify verdict of a row.
enum class RowKind { work, off, none };
std::string_view toString(RowKind kind);
// Exactly "work", "off" or "none"; nothing for any other text.
std::optional<RowKind> rowKind(std::string_view raw);

struct RowVerdict {
    RowKind kind = RowKind::none;
    std::string reason;  // the model's short Korean reason; may be empty

    bool operator==(const RowVerdict&) const = default;
};

struct TaskChoice {
    std::string task;    // a task reference, or "off"
    std::string reason;

    bool operator==(const TaskChoice&) const = default;
};

struct AssignResult {
    std::vector<AssignmentPatch::TaskDef> tasks;
    std::map<int, TaskChoice> rows;  // row number → choice

    bool operator==(const AssignResult&) const = default;
};

struct DescribeResult {
    std::map<int, bool> resources;                   // row number → counts as a resource
    std::vector<AssignmentPatch::Work> work;
    std::map<std::string, std::string> taskTypes;    // task reference → task type
    std::vector<AssignmentPatch::ProblemRef> problems;
    std::vector<AssignmentPatch::LaterRef> laterItems;

    bool operator==(const DescribeResult&) const = default;
};

// One call of a model or of the judgement service, kept with the batch.
struct StageCall {
    std::string stage;  // "classify", "assign", "assign-zul", "describe", "describe-new"
    std::string system;
    std::string user;
    std::string raw;
    std::string arguments;
    std::string model;  // for a failed call, the client's configured model
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;

    bool operator==(const StageCall&) const = default;
};

// What one judge run works on. `timeZone` is the id of the zone every time
// in the prompts is written in.
struct JudgeInput {
    std::vector<ActivityRow> rows;
    std::vector<TaskDigest> openTasks;
    std::map<int, std::vector<ScreenCard>> cards;  // row number → cards; rows without cards have no entry
    double now = 0;
    std::string timeZone;
    std::shared_ptr<ZulChoosing> judge;            // may pre-assign rows in the assign stage

    // The highest row number of the batch; 0 for a batch without rows.
    int lastRow() const;
};

// The value handed from stage to stage. Each stage works on its own copy, so
// runs share nothing.
struct JudgeState {
    JudgeInput input;
    std::map<int, RowVerdict> verdicts;
    int classifyAttempts = 0;
    AssignResult assignment;
    int assignAttempts = 0;
    DescribeResult description;
    std::vector<StageCall> calls;

    explicit JudgeState(JudgeInput in) : input(std::move(in)) {}

    // Views in the order of `input.rows`, computed on every read.
    std::vector<ActivityRow> unclassified() const;
    std::vector<ActivityRow> workRows() const;
    // Work rows without a task choice.
    std::vector<ActivityRow> unassigned() const;
    // Work rows whose choice is a task other than "off".
    std::vector<ActivityRow> assignedRows() const;
};

// The failure of a judge run. `stage` is the stage's Korean title (or the
// separate path's own words), so the description reads as a sentence.
class PipelineError : public Error {
public:
    enum class Case { incomplete, stageFailed, lostState };

    static PipelineError incomplete(std::string stage, std::vector<int> missing, std::vector<StageCall> calls);
    // The underlying error must be in flight or captured; its text is kept.
    static PipelineError stageFailed(std::string stage, std::exception_ptr underlying, std::vector<StageCall> calls);
    static PipelineError lostState();

    Case kase() const { return case_; }
    const std::string& stage() const { return stage_; }
    const std::vector<int>& missing() const { return missing_; }
    // Empty for `lostState`.
    const std::vector<StageCall>& calls() const { return calls_; }
    const std::exception_ptr& underlying() const { return underlying_; }

    std::string description() const override;

private:
    explicit PipelineError(Case c) : case_(c) {}
    Case case_;
    std::string stage_;
    std::vector<int> missing_;
    std::vector<StageCall> calls_;
    std::exception_ptr underlying_;
    std::string underlyingText_;
};

// The user-facing text of any failure: the Korean description of our own
// errors, the plain message of anything else.
std::string errorText(const std::exception_ptr& error);

}  // namespace tessaloom
