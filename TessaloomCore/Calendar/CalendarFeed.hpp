#pragma once
#include "TessaloomCore/Calendar/GoogleCalendarClient.hpp"
#include "TessaloomCore/Models/EventSuggestion.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the calendar page shows: calendars of the desktop's calendar store and
// of the Google account connected through the app, their event occurrences,
// and the pending suggestions, as the event records the page reads.
namespace tessaloom::CalendarFeed {

inline constexpr std::string_view googlePrefix = "google:";
inline constexpr std::string_view googleAccount = "Google (OMBRIK 연결)";
inline constexpr std::string_view defaultColor = "#8A7566";

// One calendar the user can see or write to.
struct Source {
    std::string id;  // the calendar store's id, or "google:" and Google's id
    std::string title;
    std::string account;
    std::string color;  // "#RRGGBB", upper case
    bool writable = false;

    bool operator==(const Source&) const = default;
};

// One event occurrence of any calendar.
struct Item {
    std::string id;  // unique per occurrence
    std::string title;
    double start = 0;
    std::optional<double> end;  // an all-day event's exclusive end, as its source gives it
    bool allDay = false;
    std::string calendarId;  // the `Source` it belongs to
    std::optional<std::string> location;
    std::optional<std::string> notes;

    bool operator==(const Item&) const = default;
};

// The page's records: the items of calendars not hidden, in order, then
// every suggestion. Times are written in `timeZone`.
std::vector<JSONValue> events(const std::vector<Item>& items, const std::vector<EventSuggestion>& suggestions,
                              const std::vector<Source>& sources, const std::set<std::string, std::less<>>& hidden,
                              std::string_view timeZone);

// The end of a timed event without a usable end: an hour later, but never
// past the next midnight.
double defaultEnd(double start, std::string_view timeZone);

// The desktop's calendars, then the Google calendars the desktop does not
// already show through a Google account of its own.
std::vector<Source> merge(const std::vector<Source>& desktop,
                          const std::vector<GoogleCalendarClient::Calendar>& google);

std::vector<Item> items(const std::vector<GoogleCalendarClient::Event>& google, std::string_view calendarId);

}  // namespace tessaloom::CalendarFeed

// Which calendar receives registered suggestions: the stored choice (the
// setting "calendarRegisterTarget") while it names a writable calendar.
namespace tessaloom::CalendarTarget {

inline constexpr std::string_view settingKey = "calendarRegisterTarget";

std::optional<CalendarFeed::Source> resolve(const std::vector<CalendarFeed::Source>& sources,
                                            const std::optional<std::string>& stored);

}  // namespace tessaloom::CalendarTarget

// The calendars the user hid (the setting "calendarHidden", a list of ids).
namespace tessaloom::CalendarVisibility {

inline constexpr std::string_view settingKey = "calendarHidden";

// The stored list after showing or hiding one calendar, sorted ascending.
std::vector<std::string> set(const std::vector<std::string>& stored, std::string_view id, bool visible);

}  // namespace tessaloom::CalendarVisibility
