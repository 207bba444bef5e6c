#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Upkeep/ReviewProposal.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

class Connection;
class GraphTx;
class TLDatabase;

// The weekly tidy-up review: planning proposals from a dry task-merger run,
// one tidy_graph call and the short-session rule, and carrying out the ones
// the user chose. A time zone id stands for the calendar whose days count;
// an empty one is the machine's own.
namespace WeeklyReview {

inline constexpr double lookBack = 5'184'000;  // 60 days
inline constexpr int topicLimit = 800;
inline constexpr int laterLimit = 200;
inline constexpr int problemLimit = 200;
// A session with less active time than this is short; a join target needs
// at least this much.
inline constexpr double shortSession = 60;

struct TidyAnswer {
    struct Group {
        std::string keep;
        std::vector<std::string> merge;
    };
    struct Later {
        std::string id;
        std::string action;
    };
    std::vector<Group> topicGroups;
    std::vector<Later> later;
    std::vector<Group> problemGroups;
};
// Absent when the arguments do not decode.
std::optional<TidyAnswer> decodeTidy(std::string_view arguments);

struct Limits {
    int topics = topicLimit;
    int later = laterLimit;
    int problems = problemLimit;
};

struct TidyPrompt {
    std::string text;
    std::map<std::string, std::string> ids;    // "T12" → node key
    std::map<std::string, std::string> names;  // "T" + node key → node title
};

struct Span {
    std::string key;
    std::int64_t task = 0;
    double start = 0;
    double end = 0;
    double active = 0;
    bool operator==(const Span&) const = default;
};

struct Move {
    std::string shortKey;
    std::string target;
    bool operator==(const Move&) const = default;
};

// Reads and model calls only; nothing is written. Throws a failed read or a
// failed dry task-merger run; a failed or unreadable tidy_graph answer only
// costs the topic, to-do and problem proposals.
std::vector<ReviewProposal> plan(TLDatabase& db, LLMClient& llm, double now, std::string_view timeZone = {});

const std::string& taskRules();
const std::string& tidySystem();
const ToolSpec& tidyTool();
// Inside the caller's read.
TidyPrompt tidyPrompt(Connection& c, double now, std::string_view timeZone, const Limits& limits = {});
// Every short session paired with the nearest session of at least a minute
// of the same task on the same day; sorted by the short session's key.
std::vector<Move> sessionMoves(Connection& c, std::string_view timeZone = {});
std::optional<Span> span(GraphTx& tx, std::string_view key);

// Inside the caller's write transaction; one success flag per proposal. A
// proposal whose nodes are gone or whose conditions no longer hold is not
// done; only database and graph errors throw.
std::vector<bool> apply(const std::vector<ReviewProposal>& proposals, Connection& c, double now,
                        std::string_view timeZone = {});
// Every edge of `from` copied onto `to` (loops left out, equal edges summed),
// then `from`'s edges deleted. The caller deletes the node.
void moveEdges(std::int64_t from, std::int64_t to, Connection& c);
void join(std::string_view shortKey, std::string_view target, GraphTx& tx, double now);

}  // namespace WeeklyReview

}  // namespace tessaloom
