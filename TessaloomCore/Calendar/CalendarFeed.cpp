#include "TessaloomCore/Calendar/CalendarFeed.hpp"

#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <map>

namespace tessaloom::CalendarFeed {
namespace {

constexpr std::size_t kNotesLimit = 400;

// The page reads all-day spans as days with an exclusive end day at least one
// day after the start, whether the source ended at midnight, late on the last
// day, or not at all; timed spans as date-times with the zone's offset.
void addTimes(JSONValue::Object& record, double start, std::optional<double> end, bool allDay,
              std::string_view timeZone) {
    record["allDay"] = allDay;
    if (allDay) {
        const double startDay = ZonedCalendar::startOfDay(start, timeZone);
        double last = end.value_or(start) - 1;
        if (last < startDay) last = startDay;
        const double lastDay = ZonedCalendar::startOfDay(last, timeZone);
        const double endDay = ZonedCalendar::addingDays(lastDay, 1, timeZone).value_or(lastDay);
        record["start"] = DateText::format(startDay, "yyyy-MM-dd", timeZone);
        record["end"] = DateText::format(endDay, "yyyy-MM-dd", timeZone);
        return;
    }
    const double until = end && *end > start ? *end : defaultEnd(start, timeZone);
    record["start"] = ZonedCalendar::internetDateTime(start, timeZone);
    record["end"] = ZonedCalendar::internetDateTime(until, timeZone);
}

}  // namespace

std::vector<JSONValue> events(const std::vector<Item>& items, const std::vector<EventSuggestion>& suggestions,
                              const std::vector<Source>& sources, const std::set<std::string, std::less<>>& hidden,
                              std::string_view timeZone) {
    std::map<std::string_view, const Source*> byId;
    for (const auto& s : sources) byId.emplace(s.id, &s);  // the first of equal ids wins

    std::vector<JSONValue> out;
    for (const auto& item : items) {
        if (hidden.contains(item.calendarId)) continue;
        auto it = byId.find(item.calendarId);
        const Source* source = it == byId.end() ? nullptr : it->second;
        JSONValue::Object props{
            {"kind", "event"},
            {"color", source ? source->color : std::string(defaultColor)},
            {"calendar", source ? source->title + " · " + source->account : std::string()},
        };
        if (item.location && !item.location->empty()) props["location"] = *item.location;
        if (item.notes && !item.notes->empty()) props["notes"] = Text::prefix(*item.notes, kNotesLimit);
        JSONValue::Object record{
            {"id", "event-" + item.id}, {"title", item.title}, {"extendedProps", std::move(props)}};
        addTimes(record, item.start, item.end, item.allDay, timeZone);
        out.emplace_back(std::move(record));
    }
    for (const auto& s : suggestions) {
        JSONValue::Object record{
            {"id", "suggestion-" + std::to_string(s.id)},
            {"title", s.title},
            {"classNames", JSONValue::Array{"ombrik-suggestion"}},
            {"extendedProps", JSONValue::Object{{"kind", "suggestion"},
                                                {"suggestionId", static_cast<long long>(s.id)},
                                                {"evidence", s.evidence}}},
        };
        addTimes(record, s.start, s.end, s.allDay, timeZone);
        out.emplace_back(std::move(record));
    }
    return out;
}

double defaultEnd(double start, std::string_view timeZone) {
    const double nextMidnight =
        ZonedCalendar::addingDays(ZonedCalendar::startOfDay(start, timeZone), 1, timeZone).value_or(start + 3600);
    return std::min(start + 3600, nextMidnight);
}

std::vector<Source> merge(const std::vector<Source>& desktop,
                          const std::vector<GoogleCalendarClient::Calendar>& google) {
    // Google calendars the desktop already reads through its own Google
    // account are not listed twice.
    std::set<std::string, std::less<>> shown;
    for (const auto& s : desktop)
        if (Text::caseFold(s.account).find("google") != std::string::npos) shown.insert(s.title);
    std::vector<Source> out = desktop;
    for (const auto& g : google) {
        if (shown.contains(g.title)) continue;
        out.push_back({std::string(googlePrefix) + g.id, g.title, std::string(googleAccount), g.color, g.writable});
    }
    return out;
}

std::vector<Item> items(const std::vector<GoogleCalendarClient::Event>& google, std::string_view calendarId) {
    std::vector<Item> out;
    out.reserve(google.size());
    for (const auto& e : google)
        out.push_back({"google-" + e.id, e.title, e.start, e.end, e.allDay, std::string(googlePrefix) + std::string(calendarId),
                       e.location, e.notes});
    return out;
}

}  // namespace tessaloom::CalendarFeed

namespace tessaloom::CalendarTarget {

std::optional<CalendarFeed::Source> resolve(const std::vector<CalendarFeed::Source>& sources,
                                            const std::optional<std::string>& stored) {
    if (!stored) return std::nullopt;
    for (const auto& s : sources)
        if (s.id == *stored && s.writable) return s;
    return std::nullopt;
}

}  // namespace tessaloom::CalendarTarget

namespace tessaloom::CalendarVisibility {

std::vector<std::string> set(const std::vector<std::string>& stored, std::string_view id, bool visible) {
    std::set<std::string, std::less<>> hidden(stored.begin(), stored.end());
    if (visible)
        hidden.erase(std::string(id));
    else
        hidden.emplace(id);
    return {hidden.begin(), hidden.end()};  // a std::set iterates in ascending order
}

}  // namespace tessaloom::CalendarVisibility
