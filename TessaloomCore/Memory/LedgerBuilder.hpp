#pragma once
#include "TessaloomCore/Memory/ActivityTally.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// One row of the usage ledger: the time one task gave one target on one day.
struct LedgerRow {
    enum class Kind { task, resource, app, project };

    std::string day;
    std::string taskKey;  // '' is time outside any task
    Kind kind = Kind::task;
    std::string target;
    double seconds = 0;
    double firstAt = 0;
    double lastAt = 0;
    std::int64_t hits = 0;
    bool frozen = false;

    bool operator==(const LedgerRow&) const = default;
};

std::string_view toString(LedgerRow::Kind kind);
std::optional<LedgerRow::Kind> ledgerKind(std::string_view text);

struct TaskTotal {
    double seconds = 0;
    double lastAt = 0;
    std::map<std::string, double> projects;
    bool operator==(const TaskTotal&) const = default;
};

// Computes the usage ledger from the judged batch windows, stores it, freezes
// days and sums task totals. A value without state: every operation runs on
// the connection of the caller's transaction.
struct LedgerBuilder {
    ActivityTally tally;
    PeriodCalendar calendar;

    // The ledger the application keeps: default batch settings, the user's
    // home folder and the machine's time zone.
    static LedgerBuilder standard();

    // Stored rows of frozen days, then computed rows of the others.
    std::vector<LedgerRow> rows(Connection& c, const std::vector<std::string>& days) const;
    static std::set<std::string> frozenDays(Connection& c, const std::vector<std::string>& among);
    // Recomputes and rewrites the days not frozen; returns how many those were.
    std::int64_t refresh(Connection& c, const std::vector<std::string>& days) const;
    void freeze(Connection& c, std::string_view day) const;
    std::map<std::string, TaskTotal> taskTotals(Connection& c, double now) const;

    // A refresh in two steps, so the writer is held only to replace rows:
    // `prepare` computes in a read transaction, `apply` writes in a write
    // transaction and skips the days frozen in between.
    struct Pending {
        std::vector<std::string> days;  // the days found unfrozen, in order
        std::vector<LedgerRow> rows;
    };
    Pending prepare(Connection& c, const std::vector<std::string>& days) const;
    static std::int64_t apply(Connection& c, const Pending& pending);
    // Both steps, each in its own transaction of `db`. The entry for callers
    // that hold no transaction, such as the batch organizer after a batch.
    std::int64_t refresh(const TLDatabase& db, const std::vector<std::string>& days) const;

    std::vector<LedgerRow> compute(Connection& c, const std::vector<std::string>& days) const;
};

}  // namespace tessaloom
