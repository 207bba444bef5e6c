#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

class Statement;

// A coming event of the user's own, read out of their activity, that waits
// for the user to put it into a calendar or dismiss it.
struct EventSuggestion {
    std::int64_t id = 0;
    std::string title;
    double start = 0;                       // for an all-day one, local midnight of its day
    std::optional<double> end;              // a timed event's stated end, after the start
    bool allDay = false;
    std::optional<std::int64_t> evidenceId; // first observation of the row it came from
    std::string evidence;                   // "app · quoted words"; may be empty
    std::string status;                     // one of EventSuggestionStore::Status
    double createdAt = 0;

    bool operator==(const EventSuggestion&) const = default;

    // From a `SELECT *` row of event_suggestions.
    static EventSuggestion fromRow(const Statement& row);
};

}  // namespace tessaloom
