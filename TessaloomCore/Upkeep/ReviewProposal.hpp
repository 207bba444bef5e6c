#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// One tidy-up of the work graph offered in the weekly review, which the user
// accepts or dismisses.
struct ReviewProposal {
    // Declaration order is the order proposals are planned and grouped in.
    enum class Kind { mergeTasks, retireTask, mergeTopics, laterDone, laterDrop, mergeProblems, joinSessions };
    static constexpr std::array<Kind, 7> allKinds{Kind::mergeTasks,    Kind::retireTask,   Kind::mergeTopics,
                                                  Kind::laterDone,     Kind::laterDrop,    Kind::mergeProblems,
                                                  Kind::joinSessions};

    // Node keys (unique within a label) and the texts the change needs.
    struct Payload {
        std::optional<std::string> keep;
        std::vector<std::string> merge;
        std::optional<std::string> title;  // mergeTasks: the kept task's new title
        std::optional<std::string> goal;   // mergeTasks: the kept task's goal
        std::optional<std::string> key;    // retireTask, laterDone, laterDrop
        std::vector<std::vector<std::string>> moves;  // joinSessions: [short, target]
        std::optional<std::map<std::string, std::string>> names;  // key → node title
        bool operator==(const Payload&) const = default;

        // "merge" and "moves" always written, the rest only when present.
        std::string json() const;
        // Absent when the text is not an object with "merge" and "moves" of
        // the right types; other keys are ignored.
        static std::optional<Payload> decode(std::string_view text);
    };

    std::optional<std::int64_t> id;  // set once stored
    Kind kind = Kind::mergeTasks;
    std::string summary;
    Payload payload;
    std::string status = "pending";  // "pending", "applied", "skipped", "dismissed"
    bool operator==(const ReviewProposal&) const = default;

    static ReviewProposal make(Kind kind, Payload payload);
    static std::string summaryOf(Kind kind, const Payload& payload);
    // The elementary changes a dismissal remembers.
    std::vector<std::string> units() const;
    // What is left once the dismissed units are taken out; absent when
    // nothing is.
    std::optional<ReviewProposal> without(const std::set<std::string, std::less<>>& dismissed) const;
};

std::string_view toString(ReviewProposal::Kind kind);
std::optional<ReviewProposal::Kind> reviewKind(std::string_view text);

}  // namespace tessaloom
