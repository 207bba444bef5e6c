#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <unordered_set>

using namespace tessaloom;
using tessaloom::testing::ScopedEnv;

namespace {

const PeriodCalendar& seoul() {
    static const PeriodCalendar cal("Asia/Seoul");
    return cal;
}

const PeriodCalendar& newYork() {
    static const PeriodCalendar cal("America/New_York");
    return cal;
}

// Noon of a local day, well away from any midnight.
double noon(const PeriodCalendar& cal, const char* key) { return *cal.dayStart(key) + 12 * 3600; }

}  // namespace

TEST(PeriodCalendar, daysAreCountedInTheCalendarsZone) {
    EXPECT_EQ(seoul().day(1'700'000'000), "2023-11-15");
    EXPECT_EQ(seoul().dayStart("2023-11-15"), 1'699'974'000);
    // The same instant is still the 14th in New York.
    EXPECT_EQ(newYork().day(1'700'000'000), "2023-11-14");
    EXPECT_EQ(PeriodCalendar("UTC").day(0), "1970-01-01");
}

TEST(PeriodCalendar, dayKeysParseLenientlyOrNotAtAll) {
    struct Case { const char* key; std::optional<const char*> startsOn; };
    const Case cases[] = {
        {"2026-03-07", "2026-03-07"},
        {"2026-3-7", "2026-03-07"},
        {"2026-01-32", "2026-02-01"},     // the calendar rolls the day over
        {"2026--03-07", "2026-03-07"},    // empty pieces are dropped
        {"2026-x-03-07", "2026-03-07"},   // pieces that are not numbers are skipped
        {"2026-03", std::nullopt},
        {"2026-03-07-01", std::nullopt},
        {"2026-03-07T10", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-99999999999-07", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto start = seoul().dayStart(c.key);
        ASSERT_EQ(start.has_value(), c.startsOn.has_value()) << c.key;
        if (start) {
            EXPECT_EQ(seoul().day(*start), *c.startsOn) << c.key;
            EXPECT_EQ(seoul().day(*start - 1), seoul().addDays(*c.startsOn, -1)) << "starts at midnight: " << c.key;
        }
        EXPECT_EQ(seoul().dayEnd(c.key).has_value(), c.startsOn.has_value()) << c.key;
    }
}

TEST(PeriodCalendar, dayLengthFollowsDaylightSavingChanges) {
    struct Case { const PeriodCalendar* cal; const char* key; double seconds; };
    const Case cases[] = {
        {&newYork(), "2024-03-10", 82'800},  // clocks go forward
        {&newYork(), "2024-11-03", 90'000},  // clocks go back
        {&newYork(), "2024-06-01", 86'400},
        {&seoul(), "2024-03-10", 86'400},
        {&seoul(), "2024-12-31", 86'400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*c.cal->dayEnd(c.key) - *c.cal->dayStart(c.key), c.seconds) << c.key;
        EXPECT_EQ(c.cal->dayEnd(c.key), c.cal->dayStart(c.cal->addDays(c.key, 1))) << c.key;
    }
}

TEST(PeriodCalendar, addDaysMovesByCalendarDays) {
    struct Case { const char* key; int n; const char* expected; };
    const Case cases[] = {
        {"2024-02-28", 1, "2024-02-29"},
        {"2024-02-28", 2, "2024-03-01"},
        {"2023-02-28", 1, "2023-03-01"},
        {"2025-01-01", -1, "2024-12-31"},
        {"2024-03-01", -366, "2023-03-01"},
        {"2026-03-07", 0, "2026-03-07"},
        {"2026-02-30", 0, "2026-03-02"},
        {"not a day", 5, "not a day"},
        {"2026-03", 1, "2026-03"},
    };
    for (const auto& c : cases) EXPECT_EQ(seoul().addDays(c.key, c.n), c.expected) << c.key << " + " << c.n;
    // Across the spring change New York's day is short, and the next key is still the next day.
    EXPECT_EQ(newYork().addDays("2024-03-10", 1), "2024-03-11");
}

TEST(PeriodCalendar, dayListsCoverEveryOverlappingDay) {
    const double t = noon(seoul(), "2026-03-07");
    EXPECT_TRUE(seoul().days(t, t).empty());
    EXPECT_TRUE(seoul().days(t, t - 1).empty());

    const double lateEvening = *seoul().dayStart("2026-03-07") + 23 * 3600;
    EXPECT_EQ(seoul().days(lateEvening, lateEvening + 2 * 3600), (std::vector<std::string>{"2026-03-07", "2026-03-08"}));
    // An end exactly at midnight does not reach into the next day.
    EXPECT_EQ(seoul().days(lateEvening, *seoul().dayStart("2026-03-08")), (std::vector<std::string>{"2026-03-07"}));

    EXPECT_EQ(newYork().days(*newYork().dayStart("2024-03-09"), *newYork().dayStart("2024-03-12")),
              (std::vector<std::string>{"2024-03-09", "2024-03-10", "2024-03-11"}));

    // The list stops at 20,001 days however long the range.
    EXPECT_EQ(seoul().days(0, 4e9).size(), 20001u);
}

TEST(PeriodCalendar, isoWeeksTakeTheYearOfTheirThursday) {
    struct Case { const char* day; const char* weekId; const char* monday; };
    const Case cases[] = {
        {"2024-12-31", "2025-W01", "2024-12-30"},  // a Tuesday
        {"2027-01-01", "2026-W53", "2026-12-28"},  // a Friday
        {"2021-01-03", "2020-W53", "2020-12-28"},  // a Sunday
        {"2026-01-01", "2026-W01", "2025-12-29"},  // a Thursday
        {"2026-01-29", "2026-W05", "2026-01-26"},
        {"2026-03-08", "2026-W10", "2026-03-02"},  // Sunday belongs to the week begun the Monday before
        {"2026-03-09", "2026-W11", "2026-03-09"},
    };
    for (const auto& c : cases) {
        const auto w = seoul().week(noon(seoul(), c.day));
        EXPECT_EQ(w.level, PeriodCalendar::Level::week);
        EXPECT_EQ(w.id, c.weekId) << c.day;
        EXPECT_EQ(w.start, seoul().dayStart(c.monday)) << c.day;
        EXPECT_EQ(w.end, seoul().dayStart(seoul().addDays(c.monday, 7))) << c.day;
        ASSERT_EQ(w.days.size(), 7u) << c.day;
        EXPECT_EQ(w.days.front(), c.monday);
        EXPECT_EQ(w.days.back(), seoul().addDays(c.monday, 6));
    }
}

TEST(PeriodCalendar, aSundayEveningBelongsToTheWeekBegunTheMondayBefore) {
    const double sundayEvening = *seoul().dayStart("2026-03-08") + 23 * 3600 + 59 * 60;
    const auto w = seoul().week(sundayEvening);
    EXPECT_EQ(w.id, "2026-W10");
    EXPECT_EQ(w.days.front(), "2026-03-02");
    EXPECT_EQ(w.days.back(), "2026-03-08");
}

TEST(PeriodCalendar, aWeekAcrossADaylightSavingChangeIsAnHourShort) {
    const auto w = newYork().week(noon(newYork(), "2024-03-10"));
    EXPECT_EQ(w.id, "2024-W10");
    EXPECT_EQ(w.end - w.start, 7 * 86'400 - 3600);
    EXPECT_EQ(w.days.size(), 7u);
}

TEST(PeriodCalendar, monthsAreLocalCalendarMonths) {
    // 20:00 UTC on the last day of February is already March in Seoul.
    const auto m = seoul().month(*PeriodCalendar("UTC").dayStart("2026-02-28") + 20 * 3600);
    EXPECT_EQ(m.id, "2026-03");
    EXPECT_EQ(m.level, PeriodCalendar::Level::month);
    EXPECT_EQ(m.start, seoul().dayStart("2026-03-01"));
    EXPECT_EQ(m.end, seoul().dayStart("2026-04-01"));
    EXPECT_EQ(m.days.size(), 31u);

    const auto feb = seoul().period("2026-02");
    ASSERT_TRUE(feb);
    EXPECT_EQ(feb->days.size(), 28u);
    EXPECT_EQ(seoul().next(*feb).id, "2026-03");
    EXPECT_EQ(seoul().period("2024-02")->days.size(), 29u);
    EXPECT_EQ(seoul().next(*seoul().period("2026-12")).id, "2027-01");
    EXPECT_EQ(seoul().next(*seoul().period("2026-W53")).id, "2027-W01");
}

TEST(PeriodCalendar, aMonthsWeeksReachIntoItsNeighbours) {
    const auto weeks = seoul().weeks(*seoul().period("2026-03"));
    ASSERT_EQ(weeks.size(), 6u);
    EXPECT_EQ(weeks.front().id, "2026-W09");
    EXPECT_EQ(weeks.back().id, "2026-W14");
    EXPECT_EQ(weeks.front().days.front(), "2026-02-23");
    EXPECT_EQ(weeks.back().days.back(), "2026-04-05");
    for (std::size_t i = 1; i < weeks.size(); ++i) EXPECT_EQ(weeks[i].start, weeks[i - 1].end);

    // February 2021 begins on a Monday and has exactly four weeks.
    EXPECT_EQ(seoul().weeks(*seoul().period("2021-02")).size(), 4u);
    // A week overlaps only itself.
    const auto w = *seoul().period("2026-W10");
    EXPECT_EQ(seoul().weeks(w), std::vector<PeriodCalendar::Period>{w});
}

TEST(PeriodCalendar, periodIdsParseByTheirOwnRules) {
    struct Case { const char* id; std::optional<const char*> expected; };
    const Case cases[] = {
        {"2026-W53", "2026-W53"},
        {"2025-W53", std::nullopt},  // 2025 has 52 ISO weeks
        {"2026-W07", "2026-W07"},
        {"2026-W7", std::nullopt},   // only the zero-padded form names a week
        {"2026-W00", std::nullopt},
        {"2026-W", std::nullopt},
        {"2026-W-07", std::nullopt},
        {"W07", std::nullopt},
        {"2020-W53", "2020-W53"},
        {"2026-03", "2026-03"},
        {"2026-3", "2026-03"},       // month ids are not compared
        {"2026-13", "2027-01"},      // and roll over as the calendar does
        {"2026-03-07", std::nullopt},
        {"march", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = seoul().period(c.id);
        ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.id;
        if (p) {
            EXPECT_EQ(p->id, *c.expected) << c.id;
        }
    }
    const auto w53 = seoul().period("2026-W53");
    EXPECT_EQ(seoul().day(w53->start), "2026-12-28");
    EXPECT_EQ(w53->days.at(4), "2027-01-01");
    EXPECT_EQ(seoul().period("2026-W10"), seoul().week(noon(seoul(), "2026-03-05")));
}

TEST(PeriodCalendar, periodsAreHashableValues) {
    const auto a = *seoul().period("2026-03");
    const auto b = seoul().month(noon(seoul(), "2026-03-15"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PeriodCalendar::Period>{}(a), std::hash<PeriodCalendar::Period>{}(b));
    std::unordered_set<PeriodCalendar::Period> set{a, b, *seoul().period("2026-W10")};
    EXPECT_EQ(set.size(), 2u);
    // The same month counted in another zone is another period.
    EXPECT_NE(a, *newYork().period("2026-03"));
}

TEST(PeriodCalendar, levelsAreStoredAsText) {
    EXPECT_EQ(toString(PeriodCalendar::Level::week), "week");
    EXPECT_EQ(toString(PeriodCalendar::Level::month), "month");
    EXPECT_EQ(periodLevel("month"), PeriodCalendar::Level::month);
    EXPECT_EQ(periodLevel("week"), PeriodCalendar::Level::week);
    EXPECT_EQ(periodLevel("Week"), std::nullopt);
}

TEST(PeriodCalendar, zones) {
    EXPECT_EQ(seoul().timeZone(), "Asia/Seoul");
    EXPECT_THROW(PeriodCalendar("Mars/Olympus_Mons"), std::invalid_argument);
    EXPECT_THROW(PeriodCalendar(""), std::invalid_argument);

    ScopedEnv tz("TZ", "Asia/Seoul");
    const auto here = PeriodCalendar::current();
    EXPECT_EQ(here.day(1'700'000'000), "2023-11-15");
}

TEST(PeriodCalendar, oneCalendarServesManyThreads) {
    const PeriodCalendar cal("Europe/Berlin");
    std::vector<std::jthread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 300; ++k) {
                const double t = 1'700'000'000.0 + (i * 300 + k) * 86'400.0;
                const auto key = cal.day(t);
                const auto start = cal.dayStart(key);
                if (!start || *start > t || t - *start >= 90'000 || cal.week(t).days.size() != 7) ++wrong;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TimePhrase, approximatesInWholeMinutes) {
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        {0, "0분"},
        {-50, "0분"},
        {20, "1분 미만"},
        {29.9, "1분 미만"},
        {30, "약 1분"},             // halves round away from zero
        {89, "약 1분"},
        {90, "약 2분"},
        {300, "약 5분"},
        {3569, "약 59분"},
        {3570, "약 1시간"},         // 59.5 minutes round up to the hour
        {3600, "약 1시간"},
        {5400, "약 1시간 30분"},
        {7199, "약 2시간"},
        {100 * 3600 + 60, "약 100시간 1분"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimePhrase::approx(c.seconds), c.text) << c.seconds;
}
