#include "TessaloomApp/Calendar/DesktopCalendar.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "calendar/CalendarTestSupport.hpp"
#include "support/BusCallWatch.hpp"
#include "support/LoopbackServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

const CalendarFeed::Source* sourceTitled(const CalendarService& s, const std::string& title) {
    for (const auto& c : s.sources())
        if (c.title == title) return &c;
    return nullptr;
}

const CalendarService::TodayEvent* todayTitled(const CalendarService& s, const std::string& title) {
    for (const auto& e : s.today())
        if (e.title == title) return &e;
    return nullptr;
}

std::vector<CalendarFeed::Item> itemsOf(const std::vector<CalendarFeed::Item>& items, const std::string& calendar) {
    std::vector<CalendarFeed::Item> out;
    for (const auto& i : items)
        if (i.calendarId == calendar) out.push_back(i);
    return out;
}

}  // namespace

TEST(CalendarService, readsTheDesktopCalendarsTheirEventsAndToday) {
    CalendarFixture f;
    const auto work = f.store.addCalendar("업무 A", "#3366cc");
    const auto day = icalUTC(seoul("2026-12-15T09:00"));
    f.store.addEvent(work, vevent("timed-1", "SUMMARY:주간 보고\r\n",
                                  "DTSTART:" + icalUTC(seoul("2026-12-15T09:00")) + "\r\nDTEND:" +
                                      icalUTC(seoul("2026-12-15T10:00")) + "\r\n"));
    f.store.addEvent(work, vevent("allday-1", "SUMMARY:휴가\r\n",
                                  "DTSTART;VALUE=DATE:20261214\r\nDTEND;VALUE=DATE:20261216\r\n"));
    f.store.addEvent(work, vevent("untitled-1", "", "DTSTART:" + icalUTC(seoul("2026-12-15T13:00")) + "\r\n"));
    f.store.addEvent(work, vevent("daily-1", "SUMMARY:스탠드업\r\n",
                                  "DTSTART:" + icalUTC(seoul("2026-12-16T09:30")) + "\r\nDTEND:" +
                                      icalUTC(seoul("2026-12-16T09:45")) + "\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"));
    (void)day;

    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    ASSERT_TRUE(s.granted());
    const auto* a = sourceTitled(s, "업무 A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->color, "#3366CC");
    EXPECT_TRUE(a->writable);
    EXPECT_FALSE(a->account.empty());  // the local account's own name

    // Today: the all-day event that began yesterday first, then by time.
    std::vector<std::pair<std::string, std::string>> today;
    for (const auto& e : s.today()) today.emplace_back(e.title, e.time);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"휴가", "종일"}, {"주간 보고", "09:00"}, {"제목 없음", "13:00"}};
    EXPECT_EQ(today, expected);

    // A recurring event gives one item per occurrence, each with its own id.
    const auto items = itemsOf(itemsOffScreen(s, seoul("2026-12-16T00:00"), seoul("2026-12-20T00:00")), work);
    std::set<std::string> ids;
    int standups = 0;
    for (const auto& i : items)
        if (i.title == "스탠드업") {
            ++standups;
            ids.insert(i.id);
        }
    EXPECT_EQ(standups, 3);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_TRUE(itemsOffScreen(s, seoul("2026-12-16T00:00"), seoul("2026-12-16T00:00")).empty());
}

TEST(CalendarService, eventsTheStoreCannotReadWholeNeverStopTheRest) {
    CalendarFixture f;
    const auto odd = f.store.addCalendar("이상한 캘린더");
    const double at = seoul("2026-12-17T11:00");
    f.store.addEvent(odd, vevent("huge-1", "SUMMARY:긴 설명\r\n", "DTSTART:" + icalUTC(at) + "\r\n"),
                     std::string(10 * 1024 * 1024, 'x'));
    f.store.addEvent(odd, vevent("badrule-1", "SUMMARY:규칙 깨짐\r\n", "DTSTART:" + icalUTC(at) + "\r\n",
                                 "RRULE:FREQ=SOMETIMES;COUNT=x\r\n"));
    f.store.addEvent(odd, vevent("badzone-1", "SUMMARY:없는 시간대\r\n",
                                 "DTSTART;TZID=Mars/Olympus:20261217T120000\r\n"));
    f.store.addEvent(odd, vevent("fine-1", "SUMMARY:멀쩡한 일정\r\n", "DTSTART:" + icalUTC(at) + "\r\n"));

    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    // A busy machine may cut a read of the long event at the read's time
    // limit; a later read has what the store can give.
    std::set<std::string> titles;
    waitFor([&] {
        titles.clear();
        for (const auto& i : itemsOf(itemsOffScreen(s, seoul("2026-12-17T00:00"), seoul("2026-12-18T00:00")), odd))
            titles.insert(i.title);
        return titles.contains("멀쩡한 일정") && titles.contains("긴 설명");
    }, 60000);
    EXPECT_TRUE(titles.contains("멀쩡한 일정"));
    EXPECT_TRUE(titles.contains("긴 설명"));
}

TEST(CalendarService, suggestionsAlreadyInAnotherCalendarAreDecided) {
    CalendarFixture f;
    const auto personal = f.store.addCalendar("개인 B");
    const auto own = f.store.calendarsTitled("옴브릭").empty() ? f.store.addCalendar("옴브릭")
                                                                 : f.store.calendarsTitled("옴브릭").front();
    const double dentist = seoul("2026-12-18T15:00");
    f.store.addEvent(personal, vevent("dentist-1", "SUMMARY:치과 예약\r\n", "DTSTART:" + icalUTC(dentist) + "\r\n"));
    f.store.addEvent(own, vevent("meeting-1", "SUMMARY:팀 회의 준비\r\n",
                                 "DTSTART:" + icalUTC(seoul("2026-12-18T10:00")) + "\r\n"));
    const auto a = f.suggest("치과 예약", dentist);
    const auto b = f.suggest("팀 회의 준비", seoul("2026-12-18T10:00"));

    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    EXPECT_EQ(f.status(a), "in_calendar");
    EXPECT_EQ(f.decided, std::vector<std::int64_t>{a});
    ASSERT_EQ(s.suggestions().size(), 1u);
    EXPECT_EQ(s.suggestions().front().id, b);  // only our own calendar holds it
}

// An event that began the day before and runs into the suggestion's day
// holds that day: a holiday from Monday to Wednesday is in the calendar on
// Tuesday, and so is a night shift running past midnight.
TEST(CalendarService, anEventThatBeganTheDayBeforeHoldsTheSuggestionsDay) {
    CalendarFixture f;
    const auto personal = f.store.addCalendar("개인 D");
    f.store.addEvent(personal, vevent("trip-1", "SUMMARY:제주 출장\r\n",
                                      "DTSTART;VALUE=DATE:20261221\r\nDTEND;VALUE=DATE:20261224\r\n"));
    f.store.addEvent(personal, vevent("night-1", "SUMMARY:야간 점검\r\n",
                                      "DTSTART:" + icalUTC(seoul("2026-12-25T23:00")) + "\r\nDTEND:" +
                                          icalUTC(seoul("2026-12-26T03:00")) + "\r\n"));
    const auto trip = f.suggest("제주 출장", seoul("2026-12-22T00:00"), true);
    const auto night = f.suggest("야간 점검", seoul("2026-12-26T00:00"));
    const auto other = f.suggest("야간 점검 보고", seoul("2026-12-26T10:00"));

    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    EXPECT_EQ(f.status(trip), "in_calendar");
    EXPECT_EQ(f.status(night), "in_calendar");
    EXPECT_EQ(f.status(other), "pending");
    f.store.removeCalendar(personal);
}

TEST(CalendarService, withoutTheStoreEveryPendingSuggestionShowsAndNothingIsRead) {
    CalendarFixture f;
    f.suggest("보고서 마감", seoul("2026-12-19T18:00"));
    auto& s = f.make(false);
    const auto before = s.changes();
    s.attach(&f.db.get());
    EXPECT_FALSE(s.granted());
    EXPECT_EQ(s.suggestions().size(), 1u);
    EXPECT_TRUE(s.sources().empty());
    EXPECT_TRUE(s.today().empty());
    EXPECT_GT(s.changes(), before);
    EXPECT_TRUE(itemsOffScreen(s, seoul("2026-12-15T00:00"), seoul("2026-12-20T00:00")).empty());
}

TEST(CalendarService, registersIntoItsOwnCalendarOrTheChosenOne) {
    CalendarFixture f;
    const double at = seoul("2026-12-21T23:30");
    const auto late = f.suggest("야간 배포", at, false, "Slack · 월요일 밤 11시 반 배포");
    const auto allDay = f.suggest("워크숍", seoul("2026-12-22T00:00"), true);
    auto& s = f.make();
    ASSERT_TRUE(f.read(s));

    bool done = false;
    s.registerSuggestion(s.suggestions().front(), [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(f.status(late), "registered");
    EXPECT_EQ(f.decided, std::vector<std::int64_t>{late});
    const auto own = f.store.calendarsTitled("옴브릭");
    ASSERT_EQ(own.size(), 1u);
    bool found = false;
    for (const auto& text : f.store.events(own.front())) {
        if (text.find("SUMMARY:야간 배포") == std::string::npos) continue;
        found = true;
        // Notes say where it came from; a timed event without an end stops
        // at midnight.
        EXPECT_NE(text.find("옴브릭 기록에서 찾은 일정: Slack"), std::string::npos) << text;
        EXPECT_NE(text.find("DTEND:" + icalUTC(seoul("2026-12-22T00:00"))), std::string::npos) << text;
    }
    EXPECT_TRUE(found);

    // A chosen writable calendar receives the next one.
    const auto chosen = f.store.addCalendar("업무 C");
    ASSERT_TRUE(waitFor([&] { return sourceTitled(s, "업무 C") != nullptr; }));
    f.defaults.setString("calendarRegisterTarget", chosen);
    s.mergeSources();
    ASSERT_TRUE(s.target());
    done = false;
    s.registerSuggestion(s.suggestions().front(), [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(f.status(allDay), "registered");
    const auto events = f.store.events(chosen);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events.front().find("DTSTART;VALUE=DATE:20261222"), std::string::npos) << events.front();
    EXPECT_NE(events.front().find("DTEND;VALUE=DATE:20261223"), std::string::npos) << events.front();
    EXPECT_EQ(events.front().find("DESCRIPTION"), std::string::npos);
    EXPECT_TRUE(s.suggestions().empty());
}

TEST(CalendarService, dismissingAndAnnouncingFollowTheUsersDecisions) {
    CalendarFixture f;
    const auto old = f.suggest("오래된 제안", seoul("2026-12-23T10:00"));
    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    EXPECT_TRUE(s.freshSuggestions().empty());  // pending at the start: seen

    const auto a = f.suggest("새 제안 하나", seoul("2026-12-23T11:00"));
    const auto b = f.suggest("새 제안 둘", seoul("2026-12-23T12:00"));
    bool landed = false;
    s.refresh([&] { landed = true; });
    ASSERT_TRUE(waitFor([&] { return landed; }));
    std::vector<std::int64_t> fresh;
    for (const auto& x : s.freshSuggestions()) fresh.push_back(x.id);
    EXPECT_EQ(fresh, (std::vector<std::int64_t>{a, b}));
    EXPECT_TRUE(s.freshSuggestions().empty());

    s.dismiss(s.suggestions().front());
    EXPECT_EQ(f.status(old), "dismissed");
    EXPECT_EQ(f.decided, std::vector<std::int64_t>{old});
    EXPECT_EQ(s.suggestions().size(), 2u);

    // Without a database the decision is still told.
    CalendarService bare(f.options());
    std::vector<std::int64_t> told;
    bare.onDecided = [&](std::int64_t id) { told.push_back(id); };
    bare.dismiss(EventSuggestion{.id = 99});
    EXPECT_EQ(told, std::vector<std::int64_t>{99});
}

TEST(CalendarService, followsChangesOtherProgramsMakeToTheStore) {
    CalendarFixture f;
    const auto cal = f.store.addCalendar("바뀌는 캘린더");
    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    ASSERT_NE(sourceTitled(s, "바뀌는 캘린더"), nullptr);
    const auto before = s.changes();
    f.store.addEvent(cal, vevent("changed-1", "SUMMARY:밖에서 넣은 일정\r\n",
                                 "DTSTART:" + icalUTC(seoul("2026-12-24T10:00")) + "\r\n"));
    EXPECT_TRUE(waitFor([&] { return s.changes() > before; }));

    // A calendar that goes away between two reads takes its events along.
    f.store.removeCalendar(cal);
    EXPECT_TRUE(waitFor([&] { return sourceTitled(s, "바뀌는 캘린더") == nullptr; }));
    EXPECT_TRUE(itemsOf(itemsOffScreen(s, seoul("2026-12-24T00:00"), seoul("2026-12-25T00:00")), cal).empty());
}

TEST(CalendarService, hidingACalendarIsStoredOnceAndCounted) {
    CalendarFixture f;
    auto& s = f.make();
    const auto before = s.changes();
    s.setVisible("cal-x", false);
    s.setVisible("cal-x", false);
    EXPECT_EQ(f.defaults.jsonValue("calendarHidden"), std::optional<std::string>(R"(["cal-x"])"));
    s.setVisible("cal-y", true);
    EXPECT_EQ(s.hidden(), (std::set<std::string, std::less<>>{"cal-x"}));
    EXPECT_EQ(s.changes(), before + 3);
    s.setVisible("cal-x", true);
    EXPECT_TRUE(s.hidden().empty());
}

// Google Calendar on a loopback server standing in for Google's API.
struct GoogleCalendars : ::testing::Test {
    void SetUp() override {
        google.on("/calendar/v3/users/me/calendarList", [this](const LoopRequest&) {
            if (refuse) return LoopResponse(401, "{}");
            return LoopResponse(200, R"({"items":[
                {"id":"team@group.calendar.google.com","summary":"팀 일정","backgroundColor":"#16a765","accessRole":"writer"},
                {"id":"holidays","summary":"공휴일","accessRole":"reader"}]})");
        });
        google.on("/calendar/v3/calendars/team@group.calendar.google.com/events", [this](const LoopRequest& r) {
            if (r.method == "POST") {
                inserted = nlohmann::json::parse(r.body);
                return LoopResponse(200, R"({"id":"new-event"})");
            }
            return LoopResponse(200, R"({"items":[{"id":"g1","summary":"구글 회의",
                "start":{"dateTime":"2026-12-16T14:00:00+09:00"},"end":{"dateTime":"2026-12-16T15:00:00+09:00"}}]})");
        });
        google.on("/calendar/v3/calendars/holidays/events", [](const LoopRequest&) {
            return LoopResponse(200, R"({"items":[{"id":"h1","summary":"성탄절","start":{"date":"2026-12-25"},
                "end":{"date":"2026-12-26"}}]})");
        });
        f.signInGoogle();
    }
    CalendarService& make() {
        auto o = f.options();
        o.googleOrigin = google.url();
        f.service = std::make_unique<CalendarService>(o);
        f.service->onDecided = [this](std::int64_t id) { f.decided.push_back(id); };
        return *f.service;
    }
    std::vector<JSONValue> feed(CalendarService& s, double from, double to) {
        std::optional<std::vector<JSONValue>> out;
        s.feed(from, to, [&](std::vector<JSONValue> records) { out = std::move(records); });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }));
        return out.value_or(std::vector<JSONValue>{});
    }
    static std::set<std::string> titles(const std::vector<JSONValue>& records) {
        std::set<std::string> out;
        for (const auto& r : records) out.insert(nlohmann::json::parse(r.dump())["title"].get<std::string>());
        return out;
    }

    LoopbackServer google;
    CalendarFixture f;
    std::atomic<bool> refuse{false};
    nlohmann::json inserted;
};

TEST_F(GoogleCalendars, mergeIntoTheListFeedTheWebCalendarAndTheFinder) {
    auto& s = make();
    s.attach(&f.db.get());
    ASSERT_TRUE(waitFor([&] { return sourceTitled(s, "팀 일정") != nullptr; }));
    const auto* team = sourceTitled(s, "팀 일정");
    EXPECT_EQ(team->id, "google:team@group.calendar.google.com");
    EXPECT_EQ(team->color, "#16A765");
    EXPECT_FALSE(sourceTitled(s, "공휴일")->writable);

    const double from = seoul("2026-12-14T00:00"), to = seoul("2026-12-28T00:00");
    auto records = feed(s, from, to);
    EXPECT_TRUE(titles(records).contains("구글 회의"));
    EXPECT_TRUE(titles(records).contains("성탄절"));
    feed(s, from, to);  // within five minutes: from the cache
    EXPECT_EQ(google.count("/calendar/v3/calendars/holidays/events"), 1u);

    s.setVisible("google:holidays", false);
    records = feed(s, from, to);
    EXPECT_FALSE(titles(records).contains("성탄절"));
    // The finder still hears of the hidden calendar's events.
    std::vector<EventFinder::Known> known;
    std::thread worker([&] { known = s.knownEvents(from, to); });
    ASSERT_TRUE(waitFor([&] { return !known.empty(); }));
    worker.join();
    std::set<std::string> knownTitles;
    for (const auto& k : known) knownTitles.insert(k.title);
    EXPECT_TRUE(knownTitles.contains("성탄절"));
    EXPECT_TRUE(knownTitles.contains("구글 회의"));
}

TEST_F(GoogleCalendars, registerIntoAChosenGoogleCalendar) {
    const auto id = f.suggest("구글에 넣을 일정", seoul("2026-12-26T10:00"), false, "메일 · 토요일 10시");
    f.defaults.setString("calendarRegisterTarget", "google:team@group.calendar.google.com");
    auto& s = make();
    // The target resolves once the calendars are loaded, which the
    // registration waits for.
    bool done = false;
    s.attach(&f.db.get());
    s.registerSuggestion(s.suggestions().front(), [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(f.status(id), "registered");
    EXPECT_EQ(inserted["summary"], "구글에 넣을 일정");
    EXPECT_EQ(inserted["description"], "옴브릭 기록에서 찾은 일정: 메일 · 토요일 10시");
    EXPECT_EQ(inserted["start"]["dateTime"], "2026-12-26T10:00:00+09:00");
    EXPECT_EQ(inserted["end"]["dateTime"], "2026-12-26T11:00:00+09:00");
    EXPECT_TRUE(s.suggestions().empty());

    // Disconnecting forgets the token and a Google target.
    s.disconnectGoogle();
    EXPECT_FALSE(s.googleConnected());
    EXPECT_FALSE(f.defaults.has("calendarRegisterTarget"));
    EXPECT_TRUE(waitFor([&] { return !f.vault.item("plugin-gcal"); })) << "the token is erased off the screen";
    EXPECT_EQ(sourceTitled(s, "팀 일정"), nullptr);
}

TEST_F(GoogleCalendars, aRejectedSignInIsSaidOnTheScreen) {
    refuse = true;
    auto& s = make();
    s.attach(&f.db.get());
    ASSERT_TRUE(waitFor([&] { return s.googleError().has_value(); }));
    EXPECT_EQ(*s.googleError(), "구글 로그인이 만료됐어요. 다시 연결해 주세요.");
    EXPECT_TRUE(s.googleConnected());  // until the user signs in again or disconnects
}

// An invitation that repeats every second, begun the day before. The store
// is asked and answers by a queued call: its occurrences are read off the
// screen thread (every wait on the store fails the test where the screen
// thread makes it). Today's list and the page's week come back with at most
// the cap of them beside the other calendars' events, and a range of years
// is cut to what a page shows.
TEST(CalendarService, anEventRepeatingEverySecondNeverHoldsTheScreen) {
    CalendarFixture f;
    const auto flood = f.store.addCalendar("초대 폭탄");
    const auto work = f.store.addCalendar("업무 E");
    f.store.addEvent(flood, vevent("secondly-1", "SUMMARY:매초 초대\r\n",
                                   "DTSTART:" + icalUTC(seoul("2026-12-14T09:00")) + "\r\nDTEND:" +
                                       icalUTC(seoul("2026-12-14T09:00") + 1) + "\r\n",
                                   "RRULE:FREQ=SECONDLY\r\n"));
    f.store.addEvent(work, vevent("retro-1", "SUMMARY:주간 회고\r\n",
                                  "DTSTART:" + icalUTC(seoul("2026-12-17T16:00")) + "\r\n"));
    f.store.addEvent(work, vevent("later-1", "SUMMARY:석 달 뒤\r\n",
                                  "DTSTART:" + icalUTC(seoul("2027-03-17T16:00")) + "\r\n"));

    // Expanding thousands of occurrences takes the store more than the usual
    // read time on a crowded core, and a read cut short gives what was last
    // read: nothing, the first time. The store gets all the time it needs.
    auto o = f.options();
    o.desktop.readTime = std::chrono::minutes(3);
    auto& s = f.make(std::move(o));
    s.attach(&f.db.get());
    ASSERT_TRUE(waitFor([&] { return !s.connecting(); }));
    bool landed = false;
    s.refresh([&] { landed = true; });
    EXPECT_FALSE(landed);
    ASSERT_TRUE(waitFor([&] { return landed; }, 180000));
    const auto floods = [](const std::vector<std::string>& titles) {
        return std::count(titles.begin(), titles.end(), "매초 초대");
    };
    std::vector<std::string> today;
    for (const auto& e : s.today()) today.push_back(e.title);
    // At most the cap (one may only touch the range's start and drop out).
    const auto bounded = [](std::ptrdiff_t n) { return n <= DesktopCalendar::instanceCap && n >= DesktopCalendar::instanceCap - 1; };
    EXPECT_TRUE(bounded(floods(today))) << floods(today);

    // The page's week: asked, answered later on this thread.
    std::optional<std::vector<std::string>> week;
    s.feed(seoul("2026-12-14T00:00"), seoul("2026-12-21T00:00"), [&](std::vector<JSONValue> records) {
        week.emplace();
        for (const auto& r : records) week->push_back(r.find("title")->stringValue().value_or(""));
    });
    EXPECT_FALSE(week.has_value());
    ASSERT_TRUE(waitFor([&] { return week.has_value(); }, 180000));
    EXPECT_TRUE(bounded(floods(*week))) << floods(*week);
    EXPECT_EQ(std::count(week->begin(), week->end(), "주간 회고"), 1);

    // Ten years asked for: the first weeks are read, the rest is not.
    std::optional<std::vector<std::string>> years;
    s.feed(seoul("2026-12-16T00:00"), seoul("2036-12-16T00:00"), [&](std::vector<JSONValue> records) {
        years.emplace();
        for (const auto& r : records) years->push_back(r.find("title")->stringValue().value_or(""));
    });
    ASSERT_TRUE(waitFor([&] { return years.has_value(); }, 180000));
    EXPECT_EQ(std::count(years->begin(), years->end(), "주간 회고"), 1);
    EXPECT_EQ(std::count(years->begin(), years->end(), "석 달 뒤"), 0);
    f.store.removeCalendar(flood);
    f.store.removeCalendar(work);
}

// A stopped calendar service: a change makes the service read again, and
// the read, cut at its time, keeps what was last read instead of emptying
// today, and says so. Going away while a read waits on the stopped service
// cancels it: no thread of the service remains.
TEST(CalendarService, aStoppedStoreKeepsTheLastKnownEventsAndNoThreadOutlivesTheService) {
    CalendarFixture f;
    const auto work = f.store.addCalendar("멈추기 전 캘린더");
    f.store.addEvent(work, vevent("before-stop-1", "SUMMARY:멈추기 전 일정\r\n",
                                  "DTSTART:" + icalUTC(seoul("2026-12-15T11:00")) + "\r\n"));
    const auto earlier = threadsNamed("");
    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    ASSERT_NE(todayTitled(s, "멈추기 전 일정"), nullptr);
    std::string added;
    {
        Stopped factory(kCalendarFactory);
        ASSERT_TRUE(factory.found());
        added = f.store.addCalendar("멈춘 동안 생긴 캘린더");
        EXPECT_NE(todayTitled(s, "멈추기 전 일정"), nullptr);
        ASSERT_TRUE(waitFor([&] { return sourceTitled(s, "멈춘 동안 생긴 캘린더") != nullptr; }, 60000));
        EXPECT_NE(todayTitled(s, "멈추기 전 일정"), nullptr);
        EXPECT_EQ(s.readFailure(), "캘린더 서비스가 제때 답하지 않아 마지막으로 읽은 일정을 보여 줘요");

        s.refresh();
        f.service.reset();
        for (const auto& thread : threadsNamed("ombrik-cal")) EXPECT_TRUE(earlier.contains(thread)) << thread;
        EXPECT_LE(threadsNamed("").size(), earlier.size());
    }
    f.store.removeCalendar(added);
    f.store.removeCalendar(work);
}

// The program's own calendar carries the program's UID. While the registry
// does not answer, an attempt to make it is given up; the registry still
// makes it once it goes on, and a later run's attempt, made meanwhile,
// finds it there instead of making a second one.
TEST(CalendarService, theOwnCalendarIsMadeOnceThoughTheRegistryAnswersLate) {
    CalendarFixture f;
    f.removeOwnCalendars();
    const auto id = f.suggest("늦게 생길 캘린더에 넣을 일정", seoul("2026-12-27T10:00"));
    auto options = f.options();
    options.desktop.waitTime = std::chrono::seconds(3);
    // Both runs have read the store: opening a calendar the first time asks
    // the registry, which is about to stop.
    std::vector<std::unique_ptr<CalendarService>> runs;
    for (int run = 0; run < 2; ++run) {
        runs.push_back(std::make_unique<CalendarService>(options));
        ASSERT_TRUE(f.read(*runs.back()));
        ASSERT_FALSE(runs.back()->suggestions().empty());
    }
    {
        Stopped registry(kSourceRegistry);
        ASSERT_TRUE(registry.found());
        for (auto& s : runs) {
            bool done = false;
            s->registerSuggestion(s->suggestions().front(), [&] { done = true; });
            EXPECT_TRUE(s->registering(id));
            ASSERT_TRUE(waitFor([&] { return done; }));
            EXPECT_TRUE(s->registerFailure(id).has_value());
            EXPECT_EQ(f.status(id), "pending");
            s.reset();
        }
    }
    // Made after both attempts, so listed after whatever they made.
    const auto after = f.store.addCalendar("순서 확인");
    EXPECT_EQ(f.store.calendarsTitled("옴브릭").size(), 1u);
    f.store.removeCalendar(after);
    f.removeOwnCalendars();
}

// The calendar service starts again while the store's thread is busy with
// another call (the making of the program's own calendar, held by a registry
// that does not answer): a save queued behind it meets the calendar opened
// before, whose process is gone, before the watch on the service's names has
// let go of it. Its one retry opens the calendar through the service there
// now, and the event lands.
TEST(DesktopCalendar, aSaveThatMeetsACalendarOfAServiceGoneSinceLandsThroughTheOneThereNow) {
    CalendarFixture f;
    f.removeOwnCalendars();
    const auto work = f.store.addCalendar("다시 켜기 전에 연 캘린더");
    // Known to the calendar service before the program opens it.
    f.store.events(work);
    auto options = f.options().desktop;
    // The registry is held as long as the test needs: nothing is cut short.
    options.waitTime = std::chrono::minutes(5);
    DesktopCalendar desktop(options);
    std::optional<bool> connected;
    desktop.connect([&](bool ok) { connected = ok; });
    ASSERT_TRUE(waitFor([&] { return connected.has_value(); }));
    ASSERT_TRUE(*connected);
    std::optional<DesktopCalendar::Snapshot> read;
    desktop.read({}, kSeoul, [&](DesktopCalendar::Snapshot s) { read = std::move(s); });
    ASSERT_TRUE(waitFor([&] { return read.has_value(); }));
    ASSERT_TRUE(std::ranges::any_of(read->calendars, [&](const auto& c) { return c.id == work && c.writable; }));

    const auto event = [](const std::string& title) {
        DesktopCalendar::NewEvent e;
        e.title = title;
        e.start = seoul("2026-12-29T10:00");
        e.end = e.start + 3600;
        return e;
    };
    // The log says whether the save met the calendar of the ended service.
    struct LogOn {
        LogOn() { AppLog::setTesting(false); }
        ~LogOn() { AppLog::setTesting(true); }
    } logOn;
    AppLog::flush();
    const auto logged = std::filesystem::exists(AppLog::fileURL()) ? std::filesystem::file_size(AppLog::fileURL()) : 0;
    std::optional<DesktopCalendar::Saved> own, saved;
    {
        Stopped registry(kSourceRegistry);
        ASSERT_TRUE(registry.found());
        BusCallWatch making("CreateSources");
        desktop.create(DesktopCalendar::Own{"옴브릭", "#8A7566"}, event("먼저 넣을 일정"), kSeoul,
                       [&](DesktopCalendar::Saved s) { own = std::move(s); });
        desktop.create(work, event("다시 켠 뒤 회의"), kSeoul, [&](DesktopCalendar::Saved s) { saved = std::move(s); });
        // From here the store's thread waits on the registry.
        ASSERT_TRUE(waitFor([&] { return making.seen(); }));
        const auto factory = serviceProcesses(kCalendarFactory);
        ASSERT_FALSE(factory.empty());
        for (const pid_t pid : factory) ::kill(pid, SIGKILL);
        ASSERT_TRUE(waitFor([&] { return !onTheBus(factory); }));
    }
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }, 120000));
    EXPECT_TRUE(saved->has_value()) << saved->error();
    AppLog::flush();
    std::ifstream log(AppLog::fileURL());
    log.seekg(static_cast<std::streamoff>(logged));
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("캘린더를 다시 여는 중"), std::string::npos) << text;
    StoreWriter store;
    const auto events = store.events(work);
    EXPECT_TRUE(std::ranges::any_of(events, [](const std::string& e) {
        return e.find("SUMMARY:다시 켠 뒤 회의") != std::string::npos;
    }));

    // The first save ends before the calendars it may have made are removed.
    ASSERT_TRUE(waitFor([&] { return own.has_value(); }, 120000));
    f.store.removeCalendar(work);
    f.removeOwnCalendars();
}

// The program's own calendar is listed but the calendar service cannot open
// it yet. The failed opening does not stay with it: once the calendar can be
// opened, the waiting registration lands there.
TEST(CalendarService, aCalendarThatFailedToOpenIsOpenedOnceItCan) {
    CalendarFixture f;
    f.unopenableOwnCalendar();
    const auto id = f.suggest("열리면 넣을 일정", seoul("2026-12-28T10:00"));
    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    const auto* own = sourceTitled(s, "옴브릭");
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->writable);

    bool done = false;
    s.registerSuggestion(s.suggestions().front(), [&] { done = true; });
    f.store.setBackend(f.ownUid, "local");
    ASSERT_TRUE(waitFor([&] { return done; }, 60000));
    EXPECT_EQ(f.status(id), "registered");
    EXPECT_FALSE(s.registerFailure(id).has_value());
    bool found = false;
    for (const auto& text : f.store.events(f.ownUid))
        found = found || text.find("SUMMARY:열리면 넣을 일정") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_EQ(f.store.calendarsTitled("옴브릭").size(), 1u);
    f.removeOwnCalendars();
}

// A calendar the service could not open at first, made openable behind the
// program's back: the registry's word of the change is enough for the next
// reads to open it, show its events and take it as writable, with no
// registration between.
TEST(CalendarService, aCalendarThatFailedToOpenShowsItsEventsOnceItCan) {
    CalendarFixture f;
    const auto late = f.store.addCalendar("늦게 열린 캘린더", "#3366cc", {}, "no-such-backend");
    auto& s = f.make();
    ASSERT_TRUE(f.read(s));
    ASSERT_NE(sourceTitled(s, "늦게 열린 캘린더"), nullptr);
    EXPECT_FALSE(sourceTitled(s, "늦게 열린 캘린더")->writable);

    f.store.setBackend(late, "local");
    f.store.addEvent(late, vevent("late-open-1", "SUMMARY:열린 뒤 보인 일정\r\n",
                                  "DTSTART:" + icalUTC(seoul("2026-12-15T14:00")) + "\r\n"));
    EXPECT_TRUE(waitFor([&] {
        const auto* c = sourceTitled(s, "늦게 열린 캘린더");
        return c && c->writable && todayTitled(s, "열린 뒤 보인 일정");
    }, 60000));
    EXPECT_NE(todayTitled(s, "열린 뒤 보인 일정"), nullptr);
    const auto items = itemsOf(itemsOffScreen(s, seoul("2026-12-15T00:00"), seoul("2026-12-16T00:00")), late);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().title, "열린 뒤 보인 일정");
    f.store.removeCalendar(late);
}
