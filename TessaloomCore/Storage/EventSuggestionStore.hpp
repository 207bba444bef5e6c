#pragma once
#include "TessaloomCore/Models/EventSuggestion.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The event suggestions, one per title and local day whatever their status,
// so that a dismissed or registered event is never proposed again for that
// day. Rows are never deleted here; erasing their evidence removes them.
class EventSuggestionStore {
public:
    // The four values of `status`.
    struct Status {
        static constexpr std::string_view pending = "pending";
        static constexpr std::string_view registered = "registered";
        static constexpr std::string_view dismissed = "dismissed";
        static constexpr std::string_view inCalendar = "in_calendar";
    };

    explicit EventSuggestionStore(TLDatabase& db) : db_(db) {}

    // Inside the caller's write transaction: a new pending row, whose day is
    // the start's date in `timeZone`. Absent when the title and day are taken.
    static std::optional<std::int64_t> insert(Connection& c, const std::string& title, double start,
                                              std::optional<double> end, bool allDay,
                                              std::optional<std::int64_t> evidenceId, const std::string& evidence,
                                              double now, std::string_view timeZone);

    // Pending suggestions not over at `now`, earliest start first.
    std::vector<EventSuggestion> pending(double now, int limit) const;
    // Suggestions of every status not over at `from`, earliest start first.
    std::vector<EventSuggestion> upcoming(double from, int limit) const;
    // Dismissed suggestions, the newest row first.
    std::vector<EventSuggestion> dismissed(int limit) const;
    // Sets the row's status; an unknown id changes nothing.
    void setStatus(std::int64_t id, std::string_view status) const;

private:
    TLDatabase& db_;
};

}  // namespace tessaloom
