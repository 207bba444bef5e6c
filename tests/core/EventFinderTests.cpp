#include "TessaloomCore/Calendar/EventFinder.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "core/CalendarTestSupport.hpp"
#include "core/JudgeTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
using EventFinder::Found;
using EventFinder::Known;

namespace {

const double kNow = seoul("2026-12-16T10:00");  // a Wednesday

ActivityRow row(int number, const char* app, const char* bundle, std::vector<std::int64_t> observations,
                bool isChat = false, std::optional<std::string> title = std::nullopt) {
    ActivityRow r;
    r.row = number;
    r.start = kNow - 3600 + number * 60;
    r.end = r.start + 50;
    r.dwell = isChat ? 0 : 50;
    r.app = app;
    r.appBundle = bundle;
    r.title = std::move(title);
    r.observationIds = std::move(observations);
    r.isChat = isChat;
    return r;
}

// A messenger row, a browser page of an assignment, a coding-assistant
// conversation and the desktop's calendar.
std::vector<ActivityRow> batch() {
    return {row(1, "카카오톡", "com.kakao.talk", {41, 42}, false, "도윤"),
            row(2, "Firefox", "org.mozilla.firefox", {50}, false, "과제 3 제출"),
            row(3, "Claude Code", "claude-code", {}, true),
            row(4, "달력", "org.gnome.Calendar", {60}, false, "12월")};
}

json mention(int rowNumber, const char* title, const char* date, std::optional<const char*> start = std::nullopt,
             std::optional<const char*> end = std::nullopt) {
    json m = {{"row", rowNumber}, {"title", title}, {"date", date}, {"evidence", "내일 7시에 보자"},
              {"whose", "mine"},  {"keep", true}};
    if (start) m["start_time"] = *start;
    if (end) m["end_time"] = *end;
    return m;
}

std::string answer(const json& mentions) { return json{{"mentions", mentions}}.dump(); }

std::vector<EventSuggestion> stored(TLDatabase& db) { return EventSuggestionStore(db).upcoming(0, 100); }


std::vector<std::int64_t> find(TLDatabase& db, LLMClient& llm, const std::vector<Known>& calendar = {}) {
    return EventFinder::run(db, llm, batch(), {}, calendar, kNow, kSeoul);
}

}  // namespace

TEST(EventFinder, readingATime) {
    struct Case { std::optional<std::string> text; std::optional<EventFinder::Clock> clock; };
    const Case cases[] = {
        {"19:00", EventFinder::Clock{19, 0}},
        {" 7:05 ", EventFinder::Clock{7, 5}},
        {"09:30:15", EventFinder::Clock{9, 30}},
        {"24:00", EventFinder::Clock{23, 59}},
        {"24:30", std::nullopt},
        {"25:00", std::nullopt},
        {"7:5", std::nullopt},
        {"12:60", std::nullopt},
        {"123:00", std::nullopt},
        {"-1:00", std::nullopt},
        {"7", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EventFinder::clock(c.text), c.clock) << c.text.value_or("(absent)");
}

TEST(EventFinder, timesOfAMention) {
    Found f;
    f.date = " 2026-12-17 ";
    f.startTime = "19:00";
    f.endTime = "21:30";
    EXPECT_EQ(EventFinder::times(f, kSeoul),
              (EventFinder::Times{seoul("2026-12-17T19:00"), seoul("2026-12-17T21:30"), false}));
    f.endTime = "18:00";  // before the start: no end, and no roll-over to the next day
    EXPECT_EQ(EventFinder::times(f, kSeoul), (EventFinder::Times{seoul("2026-12-17T19:00"), std::nullopt, false}));
    for (const char* noTime : {"7:5", "25:00", ""}) {
        f.startTime = noTime;
        EXPECT_EQ(EventFinder::times(f, kSeoul), (EventFinder::Times{seoul("2026-12-17T00:00"), std::nullopt, true}))
            << noTime;
    }
    for (const char* badDate : {"2026-02-30", "12/17", "내일", ""}) {
        f.date = badDate;
        EXPECT_FALSE(EventFinder::times(f, kSeoul)) << badDate;
    }

    // A clock change that skips 02:00–03:00 gives the next valid time.
    f.date = "2026-03-08";
    f.startTime = "02:30";
    f.endTime = std::nullopt;
    const auto t = EventFinder::times(f, "America/New_York");
    ASSERT_TRUE(t);
    EXPECT_EQ(ZonedCalendar::internetDateTime(t->start, "America/New_York"), "2026-03-08T03:00:00-04:00");
}

TEST(EventFinder, decodingIsLenient) {
    const std::string element = R"({"row":"3","title":"회의","date":"2026-12-17","start_time":19,"evidence":"내일",
                                   "whose":" Mine ","keep":"TRUE","extra":[1]})";
    struct Case { std::string arguments; std::size_t count; };
    const Case cases[] = {
        {R"({"mentions":[)" + element + "]}", 1},
        {R"({"events":[)" + element + "]}", 1},
        {json{{"mentions", "[" + element + "]"}}.dump(), 1},  // the list as a string
        {json("{\"mentions\":[" + element + "]}").dump(), 1},  // the whole answer as a string
        {"[" + element + "]", 0},                              // a bare list
        {R"({"mentions":[)" + element + R"(,"오늘"]})", 0},   // one element that is no object
        {R"({"mentions":{"row":1}})", 0},
        {R"({"other":[]})", 0},
        {"not json", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(EventFinder::decode(c.arguments).size(), c.count) << c.arguments;

    const Found f = EventFinder::decode(R"({"mentions":[)" + element + "]}").at(0);
    EXPECT_EQ(f.row, 3);
    EXPECT_EQ(f.startTime, std::nullopt);  // mistyped optional field
    EXPECT_EQ(f.whose, "mine");
    EXPECT_EQ(f.keep, true);
    EXPECT_TRUE(f.wanted());

    const auto bare = EventFinder::decode(R"({"mentions":[{"row":2.9}, {"whose":"others"}, {"keep":false}]})");
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[0].row, 2);
    EXPECT_TRUE(bare[0].wanted());
    EXPECT_FALSE(bare[1].wanted());
    EXPECT_FALSE(bare[2].wanted());
}

TEST(EventFinder, sameEventTest) {
    const double at20 = seoul("2026-12-18T20:00");
    struct Case { Known a; Known b; bool same; };
    const Case cases[] = {
        {{"기획 팀 회의", at20, false}, {"기획팀-회의!", at20 + 3 * 3600, false}, true},
        {{"Design Review", at20, false}, {"design  review", at20 - 7200, false}, true},
        {{"데이터베이스 과제 3 마감", at20, false}, {"과제 3", at20 + 1200, false}, true},
        {{"데이터베이스 과제 3 마감", at20, false}, {"과제 3", at20 + 2400, false}, false},
        {{"데이터베이스 과제 3 마감", at20, false}, {"과제 3", seoul("2026-12-18T00:00"), true}, true},
        {{"과제 3", at20, false}, {"과제 13", at20, false}, false},
        {{"3월 5일 모임", at20, false}, {"5월 3일 모임", at20, false}, false},
        {{"회의", at20, false}, {"회의", seoul("2026-12-19T20:00"), false}, false},
        {{"!!!", at20, false}, {"!!!", at20, false}, false},
        {{"a", at20, true}, {"abc", at20, true}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventFinder::isSame(c.a, c.b, kSeoul), c.same) << c.a.title << " / " << c.b.title;
        EXPECT_EQ(EventFinder::isSame(c.b, c.a, kSeoul), c.same) << c.b.title << " / " << c.a.title;
    }
}

TEST(EventFinder, evidenceText) {
    Found f;
    f.evidence = "  내일 7시\n강남역 | 좋아  ";
    auto chat = row(1, "카카오톡", "com.kakao.talk", {41});
    EXPECT_EQ(EventFinder::evidence(f, &chat), "카카오톡 · 내일 7시 강남역 / 좋아");
    EXPECT_EQ(EventFinder::evidence(f, nullptr), "내일 7시 강남역 / 좋아");

    f.evidence = std::string(150, 'x');
    EXPECT_EQ(EventFinder::evidence(f, nullptr), std::string(100, 'x') + "…");

    f.evidence = " ";
    auto page = row(2, "Firefox", "org.mozilla.firefox", {}, false, "과제 3 제출");
    EXPECT_EQ(EventFinder::evidence(f, &page), "Firefox · 과제 3 제출");
    page.title.reset();
    page.uri = "https://lms.example/a/3";
    EXPECT_EQ(EventFinder::evidence(f, &page), "Firefox · https://lms.example/a/3");
    page.uri.reset();
    EXPECT_EQ(EventFinder::evidence(f, &page), "Firefox");
}

TEST(EventFinder, promptLaysOutTheWeekWhatIsKnownAndWhatWasRejected) {
    EventSuggestion rejected;
    rejected.title = "주간 스터디\n계획";
    rejected.start = seoul("2026-12-15T00:00");
    rejected.allDay = true;
    rejected.evidence = "Firefox · 11.9~11.13 | 주차";
    const std::vector<Known> known = {{"도윤와 저녁 약속", seoul("2026-12-17T19:00"), false},
                                      {std::string(70, 'k'), seoul("2026-12-18T00:00"), true}};
    const std::string expected =
        "NOW: 2026-12-16 Wed 10:00 (Asia/Seoul)\n"
        "THIS_WEEK: 2026-12-14 Mon, 2026-12-15 Tue, 2026-12-16 Wed (today), 2026-12-17 Thu, 2026-12-18 Fri, "
        "2026-12-19 Sat, 2026-12-20 Sun\n"
        "NEXT_WEEK: 2026-12-21 Mon, 2026-12-22 Tue, 2026-12-23 Wed, 2026-12-24 Thu, 2026-12-25 Fri, 2026-12-26 Sat, "
        "2026-12-27 Sun\n"
        "KNOWN (already in the calendar or already suggested):\n"
        "- 2026-12-17 19:00 도윤와 저녁 약속\n"
        "- 2026-12-18 all day " + std::string(60, 'k') + "…\n"
        "REJECTED (suggestions the user dismissed; do not keep events like these):\n"
        "- 2026-12-15 all day 주간 스터디 계획 ← Firefox · 11.9~11.13 / 주차\n"
        "ROWS (row | time | dwell | app | type | title | uri) — find the user's upcoming events:\n"
        "DATE 2026-12-16 Wed\n"
        "1 | 09:01-09:02 | 50s | 카카오톡 | - | 도윤 | -";
    EXPECT_EQ(EventFinder::prompt({"DATE 2026-12-16 Wed", "1 | 09:01-09:02 | 50s | 카카오톡 | - | 도윤 | -"}, known,
                                  {rejected}, kNow, kSeoul),
              expected);

    const std::string empty = EventFinder::prompt({}, {}, {}, kNow, kSeoul);
    EXPECT_NE(empty.find("suggested):\n- (none)\nREJECTED"), std::string::npos);
    EXPECT_NE(empty.find("these):\n- (none)\nROWS"), std::string::npos);
}

TEST(EventFinder, calendarRowsAloneAskNothing) {
    TempDatabase db;
    ScriptedLLM llm;
    const auto rows = std::vector<ActivityRow>{batch()[3], row(5, "Calendar", "com.apple.iCal", {61})};
    EXPECT_TRUE(EventFinder::run(db.get(), llm, rows, {}, {}, kNow, kSeoul).empty());
    EXPECT_TRUE(llm.calls.empty());
}

TEST(EventFinder, storesOnlyNewOwnComingEvents) {
    TempDatabase db;
    json others = mention(2, "도윤 시험", "2026-12-18");
    others["whose"] = "others";
    json declined = mention(2, "언제 한번 보자", "2026-12-18");
    declined["keep"] = false;
    json undecided = mention(2, "과제 3 마감", "2026-12-18", "23:59");
    undecided.erase("whose");
    undecided.erase("keep");
    undecided["evidence"] = "";
    // The messenger row holds two mentions; the rest sit in the assistant
    // conversation, which may hold any number.
    ScriptedLLM llm({answer(json::array({
        mention(1, "도윤와 저녁 약속", "2026-12-17", "19:00"),
        mention(1, " 도윤와 저녁 약속 ", "2026-12-17", "19:10"),  // the same one again
        mention(3, "지난 모임", "2026-12-15"),                    // yesterday
        mention(3, "아침 회의", "2026-12-16", "09:00"),           // today, already begun
        mention(3, "오전 워크숍", "2026-12-16", "09:00", "11:00"),  // today, still going
        mention(3, "오늘 할 일", "2026-12-16"),                   // today, all day
        others, declined, undecided,
        mention(99, "행 없는 약속", "2026-12-20", "12:00"),
        mention(3, "1년 뒤 (365일)", "2027-12-16"),
        mention(3, "1년 뒤 (367일)", "2027-12-18"),
        mention(3, "  ", "2026-12-19"),
        mention(3, "날짜 모름", "다음 주"),
    }))});

    const auto ids = find(db.get(), llm);

    ASSERT_EQ(llm.calls.size(), 1u);
    EXPECT_EQ(llm.calls[0].tool, "find_events");
    EXPECT_EQ(llm.calls[0].system, EventFinder::system());
    EXPECT_EQ(llm.calls[0].user.find("달력"), std::string::npos) << "calendar rows are never shown";
    const auto rows = stored(db.get());
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"오늘 할 일", "오전 워크숍", "도윤와 저녁 약속", "과제 3 마감",
                                                      "행 없는 약속", "1년 뒤 (365일)"}));
    ASSERT_EQ(ids.size(), 6u);

    const auto& dinner = rows[2];
    EXPECT_EQ(dinner.id, ids[0]);
    EXPECT_EQ(dinner.start, seoul("2026-12-17T19:00"));
    EXPECT_FALSE(dinner.allDay);
    EXPECT_EQ(dinner.evidenceId, 41);
    EXPECT_EQ(dinner.evidence, "카카오톡 · 내일 7시에 보자");
    EXPECT_EQ(dinner.status, "pending");
    EXPECT_EQ(dinner.createdAt, kNow);
    EXPECT_EQ(rows[1].end, seoul("2026-12-16T11:00"));
    EXPECT_EQ(rows[1].evidence, "Claude Code · 내일 7시에 보자");
    EXPECT_EQ(rows[1].evidenceId, std::nullopt);
    EXPECT_EQ(rows[0].start, seoul("2026-12-16T00:00"));
    EXPECT_TRUE(rows[0].allDay);
    EXPECT_EQ(rows[3].evidence, "Firefox · 과제 3 제출");
    EXPECT_EQ(rows[3].evidenceId, 50);
    EXPECT_EQ(rows[4].evidenceId, std::nullopt);
    EXPECT_EQ(rows[4].evidence, "내일 7시에 보자");
}

TEST(EventFinder, aRowFullOfDatesIsASchedule) {
    struct Case { int row; bool kept; };
    const Case cases[] = {{2, false}, {3, true}, {0, false}};  // page, conversation, no such row
    for (const auto& c : cases) {
        TempDatabase db;
        ScriptedLLM llm({answer(json::array({mention(c.row, "1주차", "2026-12-17"), mention(c.row, "2주차", "2026-12-18"),
                                             mention(c.row, "3주차", "2026-12-19"), mention(1, "약속", "2026-12-20")}))});
        EXPECT_EQ(find(db.get(), llm).size(), c.kept ? 4u : 1u) << c.row;
    }
    // Unwanted mentions do not make a row crowded.
    TempDatabase db;
    json others = mention(2, "남의 일정", "2026-12-21");
    others["whose"] = "public";
    ScriptedLLM llm({answer(json::array({mention(2, "과제 1", "2026-12-17"), mention(2, "과제 2", "2026-12-18"), others}))});
    EXPECT_EQ(find(db.get(), llm).size(), 2u);
}

TEST(EventFinder, knownAndRejectedEventsAreNotProposedAgain) {
    TempDatabase db;
    EventSuggestionStore store(db.get());
    const auto rejected = db.get().write([&](Connection& c) {
        return *EventSuggestionStore::insert(c, "팀 회식", seoul("2026-12-10T19:00"), std::nullopt, false, 1,
                                             "카카오톡 · 금요일 회식", kNow - 86400 * 7, kSeoul);
    });
    store.setStatus(rejected, EventSuggestionStore::Status::dismissed);
    db.get().write([&](Connection& c) {
        EventSuggestionStore::insert(c, "데이터베이스 과제 3 마감", seoul("2026-12-18T23:59"), std::nullopt, false, 2, "",
                                     kNow - 3600, kSeoul);
    });
    const std::vector<Known> calendar = {{"기획 팀 회의", seoul("2026-12-17T15:00"), false}};

    ScriptedLLM llm({answer(json::array({
        mention(3, "팀 회식", "2026-12-10", "19:00"),  // rejected, and past
        mention(3, "기획팀 회의", "2026-12-17", "15:00"),
        mention(3, "과제 3", "2026-12-18", "23:40"),
        mention(3, "팀 회식", "2026-12-24", "19:00"),
    }))});
    const auto ids = find(db.get(), llm, calendar);

    const std::string& user = llm.calls.at(0).user;
    EXPECT_NE(user.find("- 2026-12-17 15:00 기획 팀 회의\n- 2026-12-18 23:59 데이터베이스 과제 3 마감\nREJECTED"),
              std::string::npos)
        << user;
    EXPECT_NE(user.find("- 2026-12-10 19:00 팀 회식 ← 카카오톡 · 금요일 회식\nROWS"), std::string::npos) << user;
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(store.upcoming(seoul("2026-12-24T00:00"), 5).at(0).title, "팀 회식");
}

TEST(EventFinder, thePromptShowsSixtyKnownEventsButAllOfThemCount) {
    TempDatabase db;
    std::vector<Known> calendar;
    for (int i = 0; i < 61; ++i)
        calendar.push_back({"회의 " + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i),
                            seoul("2026-12-17T08:00") + i * 600, false});
    const Known last = calendar.back();
    ScriptedLLM llm({answer(json::array({mention(3, last.title.c_str(), "2026-12-17", "18:00")}))});

    EXPECT_TRUE(find(db.get(), llm, calendar).empty());

    const std::string& user = llm.calls.at(0).user;
    const std::string knownPart = user.substr(0, user.find("REJECTED"));
    std::size_t lines = 0;
    for (std::size_t at = knownPart.find("\n- "); at != std::string::npos; at = knownPart.find("\n- ", at + 1)) ++lines;
    EXPECT_EQ(lines, 60u);
    EXPECT_EQ(knownPart.find(last.title), std::string::npos);
}

TEST(EventFinder, aTakenTitleAndDayInsertNothingEvenUnseenByTheModel) {
    TempDatabase db;
    EventSuggestionStore store(db.get());
    db.get().write([&](Connection& c) {
        // Forty earlier suggestions fill the known list, so the dismissed
        // party below is neither known nor among the newest rejected ones.
        for (int i = 0; i < 40; ++i)
            EventSuggestionStore::insert(c, "일정 " + std::to_string(i), seoul("2026-12-17T10:00") + i, std::nullopt,
                                         false, 1, "", 1, kSeoul);
    });
    const auto party = db.get().write([&](Connection& c) {
        return *EventSuggestionStore::insert(c, "연말 파티", seoul("2026-12-24T00:00"), std::nullopt, true, 1, "", 0,
                                             kSeoul);
    });
    store.setStatus(party, EventSuggestionStore::Status::dismissed);
    db.get().write([&](Connection& c) { c.exec("UPDATE event_suggestions SET status = 'registered' WHERE id != " +
                                               std::to_string(party)); });
    ScriptedLLM llm({answer(json::array({mention(1, "연말 파티", "2026-12-24", "18:00")}))});

    EXPECT_TRUE(find(db.get(), llm).empty());

    const std::string& user = llm.calls.at(0).user;
    const std::string knownPart = user.substr(0, user.find("REJECTED"));
    EXPECT_EQ(knownPart.find("연말 파티"), std::string::npos);
    EXPECT_EQ(stored(db.get()).size(), 41u);
    EXPECT_EQ(store.dismissed(5).at(0).allDay, true);
}

TEST(EventFinder, failuresStoreNothing) {
    TempDatabase db;
    ScriptedLLM failing({LLMError::http(500, "down")});
    EXPECT_THROW(find(db.get(), failing), LLMError);

    ScriptedLLM prose({std::string("I found nothing")});
    EXPECT_TRUE(find(db.get(), prose).empty());

    // A failed insertion undoes the run's earlier ones.
    db.get().write([&](Connection& c) {
        c.exec("CREATE TRIGGER refuse BEFORE INSERT ON event_suggestions WHEN NEW.title = '둘째' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    ScriptedLLM llm({answer(json::array({mention(1, "첫째", "2026-12-17"), mention(1, "둘째", "2026-12-18")}))});
    EXPECT_ANY_THROW(find(db.get(), llm));
    EXPECT_TRUE(stored(db.get()).empty());
}

TEST(EventFinder, runsThroughTheOpenAICompatibleClient) {
    LoopbackServer server;
    const json arguments = {{"mentions", json::array({mention(1, "도윤와 저녁 약속", "2026-12-17", "19:00")})}};
    server.on("/v1/chat/completions", [&](const LoopRequest&) {
        const json message = {{"tool_calls", json::array({{{"function", {{"name", "find_events"},
                                                                          {"arguments", arguments.dump()}}}}})}};
        return LoopResponse{200, json{{"choices", json::array({{{"message", message}}})}}.dump()};
    });
    OpenAICompatClient client(server.url() + "/v1", "m", std::nullopt, 30);
    TempDatabase db;

    const auto ids = find(db.get(), client);

    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(stored(db.get()).at(0).title, "도윤와 저녁 약속");
    const json sent = json::parse(server.requests().at(0).body);
    EXPECT_EQ(sent["messages"][0]["content"], EventFinder::system());
    EXPECT_EQ(sent["tools"][0]["function"]["name"], "find_events");
    EXPECT_EQ(sent["tools"][0]["function"]["parameters"]["properties"]["mentions"]["items"]["required"],
              json::parse(R"(["row","evidence","title","date","whose","keep"])"));
}
