#pragma once
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"
#include "TessaloomCore/Memory/SessionBuilder.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class Connection;
class GraphTx;

// The counts of one applied batch, stored as JSON with the batch.
struct ApplyStats {
    std::int64_t sessions = 0;
    std::int64_t sessionsExtended = 0;
    std::int64_t tasksCreated = 0;
    std::int64_t resources = 0;
    std::int64_t topics = 0;
    std::int64_t problems = 0;
    std::int64_t laterItems = 0;
    std::int64_t uncoveredRows = 0;
    std::int64_t unassignedRows = 0;
    std::int64_t offTaskRows = 0;
    std::int64_t tasksMerged = 0;
    std::optional<std::int64_t> deferredJudgmentRows;

    bool operator==(const ApplyStats&) const = default;

    // Compact JSON, keys as the field names; the deferred count only when set.
    std::string toJSON() const;
    // Needs the eleven counts; absent when any is missing or not a number.
    static std::optional<ApplyStats> fromJSON(std::string_view text);
    // "세션 3개, 새 업무 1개, 자료 5개" for the activity log; absent for text
    // that holds none of the main counts.
    static std::optional<std::string> summary(std::string_view json);
};

// Writes one judged batch into the work graph inside the caller's write
// transaction: resolves its tasks, decides every row, adds the rows' time to
// their tasks, writes topics, problems and items for later, and has the
// session builder place the rows in sessions. Keeps no state between calls.
struct AssignmentApplier {
    SessionBuilder sessions;

    // The two refusals of a patch that cannot be applied as a whole.
    class ValidationError : public Error {
    public:
        enum class Case { unknownTask, incompleteRows };
        static ValidationError unknownTask(std::string reference) {
            return ValidationError(Case::unknownTask, std::move(reference));
        }
        static ValidationError incompleteRows() { return ValidationError(Case::incompleteRows, {}); }
        Case kase() const { return case_; }
        const std::string& reference() const { return reference_; }
        // `unknownTask("B")` or `incompleteRows`.
        std::string description() const override;

    private:
        ValidationError(Case c, std::string reference) : case_(c), reference_(std::move(reference)) {}
        Case case_;
        std::string reference_;
    };

    struct Result {
        ApplyStats stats;
        std::vector<RowAssignment> assignments;  // one per input row, in input order
    };

    // Throws ValidationError (only with `requireComplete`) and whatever the
    // graph or the session step throws; the caller's transaction decides what
    // stays.
    Result apply(const AssignmentPatch& patch, const std::vector<ActivityRow>& rows, GraphTx& tx, double now,
                 bool requireComplete) const;

    struct Resolved {
        std::optional<std::int64_t> id;
        bool created = false;
    };
    Resolved resolveTask(const AssignmentPatch::TaskDef& def, GraphTx& tx, double now) const;

    // Works out the matching form of every task's title ahead, in the
    // caller's read, so that finding a task by its title inside the write
    // only reads titles and compares; a title changed since is worked out
    // again there.
    void prepareTitles(Connection& c) const;

    // White space runs to one space, ends trimmed.
    static std::string normalizeTitle(std::string_view text);
    // The title names a leaf task type: the definition is a category, not a task.
    static bool isCategory(const std::optional<std::string>& title);
    // Whether a row counts as a resource when its decision does not say.
    static bool defaultResource(const ActivityRow& row);

    // A key for a node made from text: `prefix` and the first 8 hex digits of
    // the text's SHA-256, lengthened while a node of `label` already holds the
    // key under another title.
    static std::string textKey(GraphTx& tx, std::string_view label, std::string_view prefix, std::string_view hashed,
                               std::string_view title);

private:
    // The tasks' titles as last read and their matching forms, by task id.
    mutable std::map<std::int64_t, std::pair<std::string, std::string>> titleForms_;
};

}  // namespace tessaloom
