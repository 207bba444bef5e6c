#pragma once
#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class Connection;
class JSONValue;
struct LedgerBuilder;

// Everything a digest of one task and one period may rest on, gathered from
// the graph, the usage ledger and the raw records, every list capped. The
// builder hashes it, the prompt carries its JSON and the validator checks
// the answer against it.
struct DigestInput {
    struct TaskInfo {
        std::string key, title;
        std::optional<std::string> goal;
        std::string status;
    };
    struct Resource {
        std::string key, title, time;
    };
    struct Session {
        std::string date;
        std::vector<std::string> summaries;
    };
    struct Problem {
        std::string key, text, state;
        std::optional<std::string> resolvedBy;
        std::string date;
    };
    struct Later {
        std::string key, text, state, date;
    };
    struct File {
        std::string key, name;
        std::optional<std::string> origin;
        std::string date;
    };
    struct Request {
        std::string key, time, text;
    };
    struct Card {
        std::string key, activity, content;
    };
    struct Week {
        std::string period, summary;
        std::vector<std::string> progress, problems, openItems;
    };

    PeriodCalendar::Level level = PeriodCalendar::Level::week;
    std::string period;
    std::string from, to;
    TaskInfo task;
    std::string time;
    DigestMetrics metrics;
    std::vector<Resource> resources;
    std::vector<Session> sessions;
    std::vector<Problem> problems;
    std::vector<Later> laterItems;
    std::vector<File> files;
    std::vector<Request> requests;
    std::vector<Card> cards;
    std::vector<Week> weeks;
    std::vector<std::string> anchors;
    std::vector<std::string> evidence;

    // None when no Task node has the key. Reads only, inside the caller's
    // transaction; database errors pass on.
    static std::optional<DigestInput> build(Connection& c, const PeriodCalendar::Period& period,
                                            const std::string& taskKey, const LedgerBuilder& ledger);
    // Keys of the tasks with time or hits in the period that still exist, sorted.
    static std::vector<std::string> activeTasks(Connection& c, const PeriodCalendar::Period& period,
                                                const LedgerBuilder& ledger);

    std::string hash(int promptVersion) const;
    // Indented JSON with sorted keys: the text the prompt carries.
    std::string json() const;
    // The compact canonical form.
    std::string compactJSON() const;

    // "1/5" for 2026-01-05; the key itself when it is not three numbers.
    static std::string shortDate(const std::string& dayKey);
};

}  // namespace tessaloom
