#include "TessaloomCore/Calendar/GoogleCalendarClient.hpp"
#include "core/CalendarTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
using Failure = GoogleCalendarClient::Failure;

namespace {

std::string queryItem(const std::string& query, const std::string& name) {
    const std::string key = name + "=";
    for (std::size_t at = 0; at < query.size();) {
        const auto end = std::min(query.find('&', at), query.size());
        if (query.compare(at, key.size(), key) == 0) return query.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

// A Calendar v3 server on loopback. Event lists answer page by page: the
// page named by "pageToken" (the first without one), each page naming the
// next until the last.
struct GoogleServer {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> urls;  // as the client sent them, still encoded
    std::string token = "tok-1";

    GoogleServer() {
        server.on("/calendar/v3/users/me/calendarList", [](const LoopRequest& r) {
            if (queryItem(r.query, "pageToken").empty())
                return LoopResponse{200, json{{"items", json::array({
                                                  {{"id", "me@example.com"}, {"summary", "내 캘린더"},
                                                   {"summaryOverride", "개인"}, {"backgroundColor", "#a1b2c3"},
                                                   {"accessRole", "owner"}, {"primary", true}},
                                                  {{"id", "team"}, {"accessRole", "writer"}, {"primary", "yes"}},
                                                  {{"summary", "id 없음"}},
                                                  "not an object",
                                              })},
                                              {"nextPageToken", "cal-2"}}
                                             .dump()};
            return LoopResponse{200, json{{"items", json::array({{{"id", "holidays"}, {"summary", "공휴일"},
                                                                  {"accessRole", "reader"}}})}}
                                         .dump()};
        });
    }

    // Pages of one calendar's events; the last one has no next-page token.
    void events(const std::string& decodedId, std::vector<json> pages) {
        server.on("/calendar/v3/calendars/" + decodedId + "/events", [pages](const LoopRequest& r) {
            const std::string t = queryItem(r.query, "pageToken");
            const std::size_t index = t.empty() ? 0 : std::stoul(t.substr(1));
            if (index >= pages.size()) return LoopResponse{500, "no such page"};
            json page = pages[index];
            if (index + 1 < pages.size()) page["nextPageToken"] = "p" + std::to_string(index + 1);
            return LoopResponse{200, page.dump()};
        });
    }

    void reply(const std::string& decodedPath, LoopResponse response) {
        server.on(decodedPath, [response](const LoopRequest&) { return response; });
    }

    GoogleCalendarClient client() {
        return GoogleCalendarClient(
            [this](std::stop_token) { return token; },
            [this](const HTTPRequest& request, std::stop_token stop) {
                {
                    std::lock_guard lock(mutex);
                    urls.push_back(request.url);
                }
                return HTTPClient::shared().send(request, stop);
            },
            server.url());
    }
};

json timed(const char* id, const char* start, const char* end) {
    return {{"id", id}, {"summary", id}, {"start", {{"dateTime", start}}}, {"end", {{"dateTime", end}}}};
}

template <class F>
Failure failureOf(F&& f) {
    try {
        f();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return Failure::http(-1, "");
}

const double kMarch1 = seoul("2025-03-01T09:00");  // 2025-03-01T00:00:00Z
const double kMarch8 = seoul("2025-03-08T09:00");

}  // namespace

TEST(GoogleCalendarClient, listsEveryCalendarOfEveryPage) {
    GoogleServer g;
    const auto calendars = g.client().calendars();
    const std::vector<GoogleCalendarClient::Calendar> expected = {
        {"me@example.com", "개인", "#A1B2C3", true, true},
        {"team", "team", "#8A7566", true, false},
        {"holidays", "공휴일", "#8A7566", false, false},
    };
    EXPECT_EQ(calendars, expected);
    const auto sent = g.server.requests("/calendar/v3/users/me/calendarList");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[1].query, "pageToken=cal-2");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
}

TEST(GoogleCalendarClient, readsEveryPageOfARange) {
    GoogleServer g;
    g.events("team@example.com#1",
             {json{{"items", json::array({timed("a", "2025-03-03T10:00:00+09:00", "2025-03-03T11:00:00+09:00")})}},
              json{{"items", json::array({timed("b", "2025-03-04T10:00:00.250+09:00", "bad"), "junk"})}},
              json{{"items", json::array({timed("c", "2025-03-05T01:00:00Z", "2025-03-05T02:00:00Z")})}}});

    const auto result = g.client().events("team@example.com#1", kMarch1, kMarch8);

    ASSERT_EQ(result.events.size(), 3u);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.events[0], (GoogleCalendarClient::Event{"a", "a", seoul("2025-03-03T10:00"),
                                                             seoul("2025-03-03T11:00"), false, std::nullopt,
                                                             std::nullopt}));
    EXPECT_EQ(result.events[1].start, seoul("2025-03-04T10:00") + 0.25);
    EXPECT_EQ(result.events[1].end, std::nullopt);
    EXPECT_EQ(result.events[2].start, seoul("2025-03-05T10:00"));

    ASSERT_EQ(g.urls.size(), 3u);
    const std::string base = g.server.url() + "/calendar/v3/calendars/team%40example.com%231/events?";
    const std::string params = "timeMin=2025-03-01T00%3a00%3a00Z&timeMax=2025-03-08T00%3a00%3a00Z&singleEvents=true"
                               "&orderBy=startTime&maxResults=250";
    EXPECT_EQ(g.urls[0], base + params);
    EXPECT_EQ(g.urls[1], base + params + "&pageToken=p1");
    EXPECT_EQ(g.urls[2], base + params + "&pageToken=p2");
}

TEST(GoogleCalendarClient, eventResourcesReadOrLeftOut) {
    ScopedEnv zone("TZ", "Asia/Seoul");
    GoogleServer g;
    g.events("c", {json{{"items", json::array({
                           {{"id", "gone"}, {"status", "cancelled"}, {"start", {{"date", "2025-03-04"}}}},
                           {{"summary", "no id"}, {"start", {{"date", "2025-03-04"}}}},
                           {{"id", "bad-start"}, {"start", {{"dateTime", "tomorrow"}, {"date", "2025-03-04"}}}},
                           {{"id", "no-start"}},
                           {{"id", "holiday"},
                            {"start", {{"date", "2025-03-04"}}},
                            {"end", {{"date", "2025-03-05"}}},
                            {"location", "서울"},
                            {"description", "쉬는 날"}},
                       })}}});
    const auto result = g.client().events("c", kMarch1, kMarch8);
    const std::vector<GoogleCalendarClient::Event> expected = {
        {"holiday", "(제목 없음)", seoul("2025-03-04T00:00"), seoul("2025-03-05T00:00"), true, "서울", "쉬는 날"}};
    EXPECT_EQ(result.events, expected);
}

TEST(GoogleCalendarClient, pagesThatNeverEndAreCutAndSaidSo) {
    GoogleServer g;
    std::atomic<int> served = 0;
    g.server.on("/calendar/v3/calendars/loop/events", [](const LoopRequest&) {
        return LoopResponse{200, json{{"items", json::array({timed("x", "2025-03-03T10:00:00Z", "2025-03-03T11:00:00Z")})},
                                      {"nextPageToken", "same"}}
                                     .dump()};
    });
    g.server.on("/calendar/v3/calendars/endless/events", [&](const LoopRequest&) {
        return LoopResponse{200, json{{"items", json::array()}, {"nextPageToken", "t" + std::to_string(++served)}}.dump()};
    });

    const auto looping = g.client().events("loop", kMarch1, kMarch8);
    EXPECT_FALSE(looping.complete);
    EXPECT_EQ(looping.events.size(), 2u);
    EXPECT_EQ(g.server.count("/calendar/v3/calendars/loop/events"), 2u);

    const auto endless = g.client().events("endless", kMarch1, kMarch8);
    EXPECT_FALSE(endless.complete);
    EXPECT_EQ(served.load(), GoogleCalendarClient::maxPages);
}

TEST(GoogleCalendarClient, refusedRequests) {
    GoogleServer g;
    g.reply("/calendar/v3/calendars/forbidden/events",
            LoopResponse{403, R"({"error":{"code":403,"message":"Calendar usage limits exceeded."}})"});
    g.reply("/calendar/v3/calendars/broken/events", LoopResponse{500, "<html>oops</html>", "text/html"});
    g.reply("/calendar/v3/calendars/expired/events", LoopResponse{401, R"({"error":{"message":"Invalid Credentials"}})"});
    g.reply("/calendar/v3/calendars/odd-error/events", LoopResponse{400, R"({"error":"bad"})"});
    // Nesting far past what any service writes is no answer, whatever else it holds.
    g.reply("/calendar/v3/calendars/deep/events",
            LoopResponse{400, R"({"error":{"message":"deep"},"pad":)" + std::string(100'000, '[') +
                                  std::string(100'000, ']') + "}"});
    g.reply("/calendar/v3/calendars/echo/events",
            LoopResponse{400, R"({"error":{"message":"Bad request: access_token=ya29.secret"}})"});
    auto client = g.client();

    struct Case { const char* calendar; Failure failure; };
    const Case cases[] = {
        {"forbidden", Failure::http(403, "Calendar usage limits exceeded.")},
        {"broken", Failure::http(500, "구글 캘린더 요청 실패")},
        {"expired", Failure::unauthorized()},
        {"odd-error", Failure::http(400, "구글 캘린더 요청 실패")},
        {"deep", Failure::http(400, "구글 캘린더 요청 실패")},
        {"echo", Failure::http(400, "Bad request: access_token=***")},
        {"halfway", Failure::http(500, "구글 캘린더 요청 실패")},  // its second page fails
    };
    g.server.on("/calendar/v3/calendars/halfway/events", [](const LoopRequest& r) {
        if (queryItem(r.query, "pageToken").empty())
            return LoopResponse{200, json{{"items", json::array({timed("a", "2025-03-03T10:00:00Z", "2025-03-03T11:00:00Z")})},
                                          {"nextPageToken", "p1"}}
                                         .dump()};
        return LoopResponse{500, "down"};
    });
    for (const auto& c : cases) {
        const Failure f = failureOf([&] { client.events(c.calendar, kMarch1, kMarch8); });
        EXPECT_EQ(f, c.failure) << c.calendar;
        EXPECT_EQ(f.description(), c.failure.message()) << c.calendar;
    }

    // No HTTP answer at all.
    GoogleCalendarClient silent([](std::stop_token) { return std::string("t"); },
                                [](const HTTPRequest&, std::stop_token) { return HTTPResponse{0, ""}; });
    EXPECT_EQ(failureOf([&] { silent.calendars(); }), Failure::http(0, "구글 캘린더 요청 실패"));
}

TEST(GoogleCalendarClient, tokenAndTransportFailuresPassThrough) {
    GoogleCalendarClient noToken([](std::stop_token) -> std::string { throw std::runtime_error("로그인이 필요해요"); },
                                 [](const HTTPRequest&, std::stop_token) -> HTTPResponse {
                                     ADD_FAILURE() << "sent without a token";
                                     return {};
                                 });
    EXPECT_THROW(noToken.calendars(), std::runtime_error);

    std::string closed;
    {
        LoopbackServer gone;
        closed = gone.url();
    }
    auto offline = GoogleCalendarClient::live([](std::stop_token) { return std::string("t"); }, closed);
    EXPECT_THROW(offline.events("c", kMarch1, kMarch8), HTTPError);
}

TEST(GoogleCalendarClient, insertsTimedAndAllDayEvents) {
    GoogleServer g;
    g.reply("/calendar/v3/calendars/me@example.com/events", LoopResponse{200, R"({"id":"new-1","status":"confirmed"})"});
    auto client = g.client();

    struct Case {
        double start;
        std::optional<double> end;
        bool allDay;
        std::optional<std::string> notes;
        json body;
    };
    const Case cases[] = {
        {seoul("2025-03-04T10:00"), std::nullopt, false, "",
         {{"summary", "회의"},
          {"start", {{"dateTime", "2025-03-04T10:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
          {"end", {{"dateTime", "2025-03-04T11:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}}}},
        {seoul("2025-03-04T10:00"), seoul("2025-03-04T12:30"), false, "카카오톡 · 내일 10시",
         {{"summary", "회의"},
          {"description", "카카오톡 · 내일 10시"},
          {"start", {{"dateTime", "2025-03-04T10:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
          {"end", {{"dateTime", "2025-03-04T12:30:00+09:00"}, {"timeZone", "Asia/Seoul"}}}}},
        {seoul("2025-03-04T15:00"), std::nullopt, true, std::nullopt,
         {{"summary", "회의"}, {"start", {{"date", "2025-03-04"}}}, {"end", {{"date", "2025-03-05"}}}}},
        {seoul("2025-03-04T00:00"), seoul("2025-03-04T18:00"), true, std::nullopt,
         {{"summary", "회의"}, {"start", {{"date", "2025-03-04"}}}, {"end", {{"date", "2025-03-05"}}}}},
        {seoul("2025-03-04T00:00"), seoul("2025-03-06T09:00"), true, std::nullopt,
         {{"summary", "회의"}, {"start", {{"date", "2025-03-04"}}}, {"end", {{"date", "2025-03-06"}}}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(client.insert("me@example.com", "회의", c.start, c.end, c.allDay, c.notes, kSeoul), "new-1");
        const auto sent = g.server.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(json::parse(sent.body), c.body) << i;
    }
    EXPECT_EQ(g.urls.back(), g.server.url() + "/calendar/v3/calendars/me%40example.com/events");

    g.reply("/calendar/v3/calendars/me@example.com/events", LoopResponse{201, R"({"kind":"calendar#event"})"});
    const Failure f = failureOf([&] { client.insert("me@example.com", "회의", kMarch1, std::nullopt, false, {}, kSeoul); });
    EXPECT_EQ(f, Failure::http(200, "일정 id 를 받지 못했어요"));
    EXPECT_EQ(f.description(), "일정 id 를 받지 못했어요");
}

TEST(ZonedCalendar, internetDateTimes) {
    struct Case { const char* text; bool fractions; std::optional<double> time; };
    const Case cases[] = {
        {"2025-03-04T01:00:00Z", false, 1741050000},
        {"2025-03-04T10:00:00+09:00", false, 1741050000},
        {"2025-03-03T20:00:00-05:00", false, 1741050000},
        {"2025-03-04T10:00:00.5+09:00", true, 1741050000.5},
        {"2025-03-04T10:00:00.5+09:00", false, std::nullopt},
        {"2025-03-04T10:00:00", false, std::nullopt},
        {"2025-02-30T10:00:00Z", false, std::nullopt},
        {"2025-03-04 10:00:00Z", false, std::nullopt},
        {"2025-03-04T10:00:00+0900", false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ZonedCalendar::parseInternetDateTime(c.text, c.fractions), c.time) << c.text;
    EXPECT_EQ(ZonedCalendar::internetDateTime(1741050000, "Asia/Seoul"), "2025-03-04T10:00:00+09:00");
    EXPECT_EQ(ZonedCalendar::internetDateTime(1741050000, "UTC"), "2025-03-04T01:00:00Z");
}
