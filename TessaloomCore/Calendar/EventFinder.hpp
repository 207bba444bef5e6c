#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/EventSuggestion.hpp"
#include "TessaloomCore/Ontology/BatchFollowUps.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class TLDatabase;

// Finds the user's own coming appointments and deadlines in a judged batch
// with one forced `find_events` call, and keeps the new ones as pending
// event suggestions. Stateless; every member is a pure function except `run`.
namespace EventFinder {

// An event already in a calendar or already suggested: the one the batch's
// follow-up step hands over.
using Known = BatchFollowUps::KnownEvent;

// One mention as the model reported it.
struct Found {
    std::int64_t row = 0;
    std::string title;
    std::string date;                      // "yyyy-MM-dd"
    std::optional<std::string> startTime;  // "HH:mm"; a deadline's time
    std::optional<std::string> endTime;
    std::string evidence;
    std::optional<std::string> whose;      // "mine", "others", "public"; trimmed, lower-cased
    std::optional<bool> keep;

    bool wanted() const { return keep.value_or(true) && (!whose || *whose == "mine"); }
    bool operator==(const Found&) const = default;
};

struct Times {
    double start = 0;
    std::optional<double> end;
    bool allDay = false;

    bool operator==(const Times&) const = default;
};

struct Clock {
    int hour = 0;
    int minute = 0;

    bool operator==(const Clock&) const = default;
};

// Applications whose rows show events that are already in a calendar.
const std::set<std::string, std::less<>>& calendarApps();

const std::string& system();
const ToolSpec& tool();

// The batch's rows and screen cards after its assignment was applied; the
// events the calendars already hold; the batch's clock and the user's time
// zone. Returns the ids of the suggestions it stored, in order. Throws the
// model's errors before anything is stored and the database's errors after
// every insertion of the run was undone.
std::vector<std::int64_t> run(TLDatabase& db, LLMClient& llm, const std::vector<ActivityRow>& rows,
                              const OntologyPrompt::CardsByRow& cards, const std::vector<Known>& calendar, double now,
                              std::string_view timeZone, std::stop_token stop = {});

// Same calendar day, and titles that say the same thing with the same numbers.
bool isSame(const Known& a, const Known& b, std::string_view timeZone);

std::string prompt(const std::vector<std::string>& rowLines, const std::vector<Known>& known,
                   const std::vector<EventSuggestion>& rejected, double now, std::string_view timeZone);

// Never fails: an unreadable answer gives no mentions.
std::vector<Found> decode(std::string_view arguments);

// Absent when the date does not read; all-day when no time can be set.
std::optional<Times> times(const Found& found, std::string_view timeZone);

// "H:mm" or "HH:mm" (seconds ignored); "24:00" reads as 23:59.
std::optional<Clock> clock(const std::optional<std::string>& text);

// The evidence stored with a suggestion: "app · quoted words", cut to 100
// characters of words.
std::string evidence(const Found& found, const ActivityRow* row);

}  // namespace EventFinder
}  // namespace tessaloom
