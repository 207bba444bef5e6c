#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

class JSONValue;

// The judged result of one batch of activity rows: the tasks the answer uses,
// the decision for every row, the work done per task, and the problems and
// items for later the rows show. Built by the judges, checked and applied by
// the batcher, stored as `prettyJSON` with the batch.
struct AssignmentPatch {
    static constexpr std::string_view offTask = "off";

    struct TaskDef {
        std::string ref;                      // short name inside one answer; never "off"
        std::string match;                    // "existing" or "new"
        std::optional<std::string> id;        // the open task's key with "existing"
        std::optional<std::string> title;
        std::optional<std::string> goal;
        std::optional<std::string> taskType;  // a leaf task type

        bool operator==(const TaskDef&) const = default;
    };

    struct RowRef {
        std::string rows;                     // "7" or "5-12"
        std::optional<std::string> task;      // a ref, "off", or absent for a row that holds nothing
        std::optional<bool> resource;
        std::optional<std::string> reason;

        // The row numbers `rows` names, ascending; empty when it cannot be read.
        std::vector<std::int64_t> numbers() const;
        // The numbers of one row-reference text: one integer or a range "a-b"
        // ("~" and "–" split as well) of at most 10,000 numbers.
        static std::vector<std::int64_t> numbers(std::string_view text);
        // The first and last of those numbers, without listing them.
        static std::optional<std::pair<std::int64_t, std::int64_t>> bounds(std::string_view text);

        bool operator==(const RowRef&) const = default;
    };

    struct Work {
        std::string task;
        std::string summary;
        std::vector<std::string> topics;

        bool operator==(const Work&) const = default;
    };

    struct ProblemRef {
        std::int64_t row = 0;
        std::string kind = "error";
        std::string message;
        std::optional<std::int64_t> resolvedByRow;

        bool operator==(const ProblemRef&) const = default;
    };

    struct LaterRef {
        std::int64_t row = 0;
        std::string text;

        bool operator==(const LaterRef&) const = default;
    };

    // The normalised decision for one row number.
    struct RowDecision {
        std::optional<std::string> task;  // a ref, "off", or absent
        std::optional<bool> resource;
        std::optional<std::string> reason;

        bool operator==(const RowDecision&) const = default;
    };

    std::vector<TaskDef> tasks;
    std::vector<RowRef> rows;
    std::vector<Work> work;
    std::optional<std::vector<ProblemRef>> problems;
    std::optional<std::vector<LaterRef>> laterItems;

    bool operator==(const AssignmentPatch&) const = default;

    // Reads a model's tool arguments or a stored patch. Never fails on a
    // single field; absent when the bytes hold no object after unwrapping.
    static std::optional<AssignmentPatch> decodeLenient(std::string_view data);

    // Strings holding a JSON object or array, at any depth, opened up.
    static JSONValue unwrapStrings(const JSONValue& value);

    // The JSON form: optionals left out when absent.
    JSONValue toJSON() const;
    // Indented, sorted keys, slashes unescaped; "{}" when it cannot be written.
    std::string prettyJSON() const;

    // Every row the patch names with its decision; later references win.
    std::map<std::int64_t, RowDecision> byRow() const;
};

// Short stable keys derived from text.
namespace StableHash {
// The first 8 lower-case hexadecimal digits of the SHA-256 of the text.
std::string shortHex(std::string_view text);
}  // namespace StableHash

}  // namespace tessaloom
