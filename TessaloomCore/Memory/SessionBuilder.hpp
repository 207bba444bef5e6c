#pragma once
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Models/ActivityRow.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class GraphTx;

// The final decision for one activity row.
struct RowAssignment {
    ActivityRow row;
    std::optional<std::int64_t> taskId;  // the Task node; absent for off-task, nothing, unassigned
    bool resource = false;               // the row's address counts as a resource of the work
    bool offTask = false;
    std::optional<std::string> reason;

    bool operator==(const RowAssignment&) const = default;
};

// Turns the row decisions of one batch into Session nodes and their edges:
// a task's rows continue its latest session while the pause stays within
// `gap`, short looks (`glance`) with no work after them join the task's
// nearest session of the same day, and anything else opens a new session.
// Works inside the caller's write transaction and holds no state between
// calls.
struct SessionBuilder {
    double gap = 1800;
    double glance = 60;
    PeriodCalendar calendar = PeriodCalendar::current();

    struct Stats {
        std::int64_t sessions = 0;          // Session nodes created
        std::int64_t sessionsExtended = 0;  // rows that joined a session from before the call
        std::int64_t resources = 0;         // distinct resource addresses touched

        bool operator==(const Stats&) const = default;
    };

    // Row number → the Session node it was placed in. Rows without a task or
    // whose task node is gone have no entry. Throws what the graph throws.
    std::map<int, std::int64_t> apply(const std::vector<RowAssignment>& assignments,
                                      const std::map<std::int64_t, std::string>& summaries, GraphTx& tx,
                                      Stats& stats) const;

    // The task's session on the calendar day of `at` nearest to it.
    std::optional<std::int64_t> sameDaySession(std::int64_t task, double at, GraphTx& tx) const;

    // "3/7 09:05–10:40 · title", times in the time zone given (the machine's
    // own when empty).
    static std::string title(std::string_view taskTitle, double start, double end, std::string_view timeZone = {});
};

}  // namespace tessaloom
