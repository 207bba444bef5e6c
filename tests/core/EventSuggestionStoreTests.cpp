#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "core/CalendarTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

std::optional<std::int64_t> add(TLDatabase& db, const std::string& title, double start,
                                std::optional<double> end = std::nullopt, bool allDay = false,
                                const char* zone = kSeoul) {
    return db.write([&](Connection& c) {
        return EventSuggestionStore::insert(c, title, start, end, allDay, 7, "카카오톡 · 내일 7시", 100, zone);
    });
}


}  // namespace

TEST(EventSuggestionStore, insertedRowReadsBackWhole) {
    TempDatabase db;
    const auto id = add(db.get(), "기획 팀 회의", seoul("2026-12-17T15:00"), seoul("2026-12-17T16:00"));
    ASSERT_TRUE(id);
    const auto listed = EventSuggestionStore(db.get()).upcoming(0, 10);
    ASSERT_EQ(listed.size(), 1u);
    const EventSuggestion expected{*id,  "기획 팀 회의",  seoul("2026-12-17T15:00"), seoul("2026-12-17T16:00"), false, 7,
                                   "카카오톡 · 내일 7시", "pending", 100};
    EXPECT_EQ(listed[0], expected);
}

TEST(EventSuggestionStore, oneRowPerTitleAndLocalDayWhateverItsStatus) {
    TempDatabase db;
    EventSuggestionStore store(db.get());
    const auto first = add(db.get(), "과제 3 마감", seoul("2026-12-18T23:59"));
    ASSERT_TRUE(first);
    store.setStatus(*first, EventSuggestionStore::Status::dismissed);

    EXPECT_FALSE(add(db.get(), "과제 3 마감", seoul("2026-12-18T09:00"), std::nullopt, true));
    EXPECT_EQ(store.dismissed(10).at(0).status, "dismissed");
    EXPECT_EQ(store.dismissed(10).at(0).allDay, false);

    EXPECT_TRUE(add(db.get(), "과제 3 마감", seoul("2026-12-19T09:00")));  // another day
    EXPECT_TRUE(add(db.get(), "Design Review", seoul("2026-12-18T10:00")));
    EXPECT_TRUE(add(db.get(), "design review", seoul("2026-12-18T10:00")));  // case differs
    // 23:30 in UTC is already the next day in Seoul: the day is the inserting zone's.
    const double lateUTC = *ZonedCalendar::parseInternetDateTime("2026-12-18T23:30:00Z", false);
    EXPECT_TRUE(add(db.get(), "시차", lateUTC, std::nullopt, false, "UTC"));
    EXPECT_TRUE(add(db.get(), "시차", lateUTC, std::nullopt, false, kSeoul));
    EXPECT_FALSE(add(db.get(), "시차", seoul("2026-12-19T20:00")));
}

TEST(EventSuggestionStore, listsHoldWhatIsNotOverYet) {
    TempDatabase db;
    EventSuggestionStore store(db.get());
    add(db.get(), "all day", seoul("2026-12-17T00:00"), std::nullopt, true);
    add(db.get(), "timed", seoul("2026-12-17T10:00"));
    add(db.get(), "with end", seoul("2026-12-17T11:00"), seoul("2026-12-17T13:00"));

    struct Case { const char* at; std::vector<std::string> pending; };
    const Case cases[] = {
        {"2026-12-17T09:00", {"all day", "timed", "with end"}},
        {"2026-12-17T10:00", {"all day", "timed", "with end"}},
        {"2026-12-17T10:01", {"all day", "with end"}},
        {"2026-12-17T13:00", {"all day", "with end"}},
        {"2026-12-17T13:01", {"all day"}},
        {"2026-12-18T00:00", {"all day"}},
        {"2026-12-18T00:01", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(store.pending(seoul(c.at), 50)), c.pending) << c.at;
    EXPECT_EQ(titles(store.pending(seoul("2026-12-17T09:00"), 2)), (std::vector<std::string>{"all day", "timed"}));
}

TEST(EventSuggestionStore, upcomingTakesEveryStatusPendingOnlyPending) {
    TempDatabase db;
    EventSuggestionStore store(db.get());
    const char* statuses[] = {"pending", "registered", "dismissed", "in_calendar"};
    std::vector<std::string> all;
    for (int i = 0; i < 4; ++i) {
        const auto id = add(db.get(), statuses[i], seoul("2026-12-17T10:00") + i * 60);
        store.setStatus(*id, statuses[i]);
        all.push_back(statuses[i]);
    }
    EXPECT_EQ(titles(store.upcoming(seoul("2026-12-17T00:00"), 40)), all);
    EXPECT_EQ(titles(store.pending(seoul("2026-12-17T00:00"), 40)), std::vector<std::string>{"pending"});
}

TEST(EventSuggestionStore, dismissedNewestRowFirstAndUnknownIdsIgnored) {
    TempDatabase db;
    EventSuggestionStore store(db.get());
    const auto early = add(db.get(), "first", seoul("2026-12-20T10:00"));
    const auto late = add(db.get(), "second", seoul("2026-12-18T10:00"));
    store.setStatus(*late, EventSuggestionStore::Status::dismissed);
    store.setStatus(*early, EventSuggestionStore::Status::dismissed);  // dismissed last, inserted first
    EXPECT_EQ(titles(store.dismissed(15)), (std::vector<std::string>{"second", "first"}));
    EXPECT_NO_THROW(store.setStatus(9999, EventSuggestionStore::Status::registered));
    EXPECT_EQ(titles(store.dismissed(1)), std::vector<std::string>{"second"});
}
