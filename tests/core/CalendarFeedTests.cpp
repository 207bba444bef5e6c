#include "TessaloomCore/Calendar/CalendarFeed.hpp"
#include "core/CalendarTestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;
using CalendarFeed::Item;
using CalendarFeed::Source;

namespace {

Item item(const char* id, const char* calendar, double start, std::optional<double> end, bool allDay) {
    return Item{id, id, start, end, allDay, calendar, std::nullopt, std::nullopt};
}

std::string text(const JSONValue& record, const char* key) { return record.find(key)->stringValue().value_or("?"); }
std::string prop(const JSONValue& record, const char* key) {
    const JSONValue* v = record.find("extendedProps")->find(key);
    return v ? v->stringValue().value_or("?") : "(absent)";
}

}  // namespace

TEST(CalendarFeed, timeRules) {
    struct Case {
        double start;
        std::optional<double> end;
        bool allDay;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        // An all-day day of 4 March, given three ways, and a two-day span.
        {seoul("2025-03-04T00:00"), seoul("2025-03-05T00:00"), true, "2025-03-04", "2025-03-05"},
        {seoul("2025-03-04T00:00"), seoul("2025-03-04T23:59") + 59, true, "2025-03-04", "2025-03-05"},
        {seoul("2025-03-04T00:00"), std::nullopt, true, "2025-03-04", "2025-03-05"},
        {seoul("2025-03-04T00:00"), seoul("2025-03-06T00:00"), true, "2025-03-04", "2025-03-06"},
        {seoul("2025-03-04T00:00"), seoul("2025-03-01T00:00"), true, "2025-03-04", "2025-03-05"},
        // Timed: a missing, equal or earlier end is an hour, never past midnight.
        {seoul("2025-03-04T10:00"), std::nullopt, false, "2025-03-04T10:00:00+09:00", "2025-03-04T11:00:00+09:00"},
        {seoul("2025-03-04T23:30"), std::nullopt, false, "2025-03-04T23:30:00+09:00", "2025-03-05T00:00:00+09:00"},
        {seoul("2025-03-04T10:00"), seoul("2025-03-04T10:00"), false, "2025-03-04T10:00:00+09:00",
         "2025-03-04T11:00:00+09:00"},
        {seoul("2025-03-04T10:00"), seoul("2025-03-04T12:15"), false, "2025-03-04T10:00:00+09:00",
         "2025-03-04T12:15:00+09:00"},
    };
    for (const auto& c : cases) {
        const auto records =
            CalendarFeed::events({item("x", "cal", c.start, c.end, c.allDay)}, {}, {}, {}, kSeoul);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(text(records[0], "start"), c.from);
        EXPECT_EQ(text(records[0], "end"), c.to) << c.from;
        EXPECT_EQ(records[0].find("allDay")->boolValue(), c.allDay);
    }
}

TEST(CalendarFeed, eventRecordsAndSuggestionRecords) {
    const std::vector<Source> sources = {{"cal", "업무", "iCloud", "#112233", true},
                                         {"cal", "다른 이름", "Other", "#445566", false},
                                         {"hidden", "숨김", "Local", "#778899", true}};
    Item full = item("e1", "cal", seoul("2025-03-04T10:00"), std::nullopt, false);
    full.location = "회의실";
    full.notes = std::string(1000, 'n');
    Item bare = item("e2", "cal", seoul("2025-03-04T11:00"), std::nullopt, false);
    bare.location = "";
    bare.notes = "";
    const Item orphan = item("e3", "gone", seoul("2025-03-04T12:00"), std::nullopt, false);
    const Item hiddenItem = item("e4", "hidden", seoul("2025-03-04T13:00"), std::nullopt, false);
    EventSuggestion s;
    s.id = 42;
    s.title = "과제 3 마감";
    s.start = seoul("2025-03-04T00:00");
    s.allDay = true;
    s.evidence = "Firefox · 과제 3";

    const auto records = CalendarFeed::events({full, bare, orphan, hiddenItem}, {s}, sources, {"hidden"}, kSeoul);

    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(text(records[0], "id"), "event-e1");
    EXPECT_EQ(prop(records[0], "kind"), "event");
    EXPECT_EQ(prop(records[0], "color"), "#112233");
    EXPECT_EQ(prop(records[0], "calendar"), "업무 · iCloud");
    EXPECT_EQ(prop(records[0], "location"), "회의실");
    EXPECT_EQ(prop(records[0], "notes"), std::string(400, 'n'));
    EXPECT_EQ(records[0].find("classNames"), nullptr);
    EXPECT_EQ(records[0].find("color"), nullptr);
    EXPECT_EQ(prop(records[1], "location"), "(absent)");
    EXPECT_EQ(prop(records[1], "notes"), "(absent)");
    EXPECT_EQ(prop(records[2], "color"), "#8A7566");
    EXPECT_EQ(prop(records[2], "calendar"), "");

    const JSONValue expected(JSONValue::Object{
        {"id", "suggestion-42"},
        {"title", "과제 3 마감"},
        {"classNames", JSONValue::Array{"ombrik-suggestion"}},
        {"allDay", true},
        {"start", "2025-03-04"},
        {"end", "2025-03-05"},
        {"extendedProps", JSONValue::Object{{"kind", "suggestion"}, {"suggestionId", 42}, {"evidence", "Firefox · 과제 3"}}},
    });
    EXPECT_EQ(records[3], expected);
}

TEST(CalendarFeed, googleCalendarsJoinTheDesktopOnes) {
    const std::vector<Source> desktop = {{"d1", "업무", "GOOGLE (me@gmail.com)", "#111111", true},
                                         {"d2", "가족", "iCloud", "#222222", true}};
    const std::vector<GoogleCalendarClient::Calendar> google = {
        {"work@group", "업무", "#333333", true, false},
        {"family@group", "가족", "#444444", false, false},
        {"me@gmail.com", "개인", "#555555", true, true}};
    const std::vector<Source> expected = {desktop[0], desktop[1],
                                          {"google:family@group", "가족", "Google (OMBRIK 연결)", "#444444", false},
                                          {"google:me@gmail.com", "개인", "Google (OMBRIK 연결)", "#555555", true}};
    EXPECT_EQ(CalendarFeed::merge(desktop, google), expected);

    const std::vector<GoogleCalendarClient::Event> events = {
        {"x", "점심", 100, 200, false, "식당", std::nullopt}};
    const auto items = CalendarFeed::items(events, "c");
    EXPECT_EQ(items, (std::vector<Item>{{"google-x", "점심", 100, 200, false, "google:c", "식당", std::nullopt}}));
    EXPECT_EQ(text(CalendarFeed::events(items, {}, {}, {}, kSeoul).at(0), "id"), "event-google-x");
}

TEST(CalendarFeed, registrationTargetAndHiddenCalendars) {
    const std::vector<Source> sources = {{"ro", "공휴일", "Google", "#111111", false},
                                         {"rw", "업무", "Local", "#222222", true}};
    EXPECT_EQ(CalendarTarget::resolve(sources, "rw"), sources[1]);
    EXPECT_EQ(CalendarTarget::resolve(sources, "ro"), std::nullopt);
    EXPECT_EQ(CalendarTarget::resolve(sources, "missing"), std::nullopt);
    EXPECT_EQ(CalendarTarget::resolve(sources, std::nullopt), std::nullopt);

    auto hidden = CalendarVisibility::set({}, "work", false);
    hidden = CalendarVisibility::set(hidden, "home", false);
    EXPECT_EQ(hidden, (std::vector<std::string>{"home", "work"}));
    hidden = CalendarVisibility::set(hidden, "work", true);
    EXPECT_EQ(hidden, std::vector<std::string>{"home"});
    EXPECT_EQ(CalendarVisibility::set(hidden, "never-hidden", true), std::vector<std::string>{"home"});
}
