// The calendar at work in the running program: a batch of the program's own
// organizer finds an appointment through the configured model, the user opens
// the calendar tab and registers it through the accessibility tree, and the
// event lands in the desktop's calendar store (Evolution Data Server on the
// test's session bus), read back through libecal as another calendar
// program would. The suggestion's notification comes and goes with it. A
// registration after the calendar service started again lands.
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/CalendarServer.hpp"
#include "support/CalendarStore.hpp"
#include "support/LoopbackServer.hpp"
#include "support/NotificationServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

// Tomorrow at 15:00 on this machine's clock, and its day as the model
// writes it.
std::pair<double, std::string> tomorrowAtThree() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    t.tm_mday += 1;
    t.tm_hour = 15;
    t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    const std::time_t start = std::mktime(&t);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &t);
    return {static_cast<double>(start), day};
}

// Presses the button once it shows, enabled. Six programs on one core reach
// the accessibility tree slowly: the calendar tab and a suggestion's card are
// waited for longer than the helper's own press waits.
bool pressWhenShown(AccessibilityBus& a11y, const Node& app, const std::string& name) {
    std::optional<Node> button;
    return eventually(60, [&] { return (button = a11y.find(app, name, {"push button"})) && a11y.enabled(*button); }) &&
           a11y.press(*button);
}

TEST(CalendarProgram, aSuggestionFoundByABatchIsRegisteredIntoTheProgramsOwnCalendar) {
    const auto [start, day] = tomorrowAtThree();
    const std::string title = "기획 팀 회의";

    // The model organises the day as in the demo and, asked for coming
    // events, names one appointment the user agreed to.
    LoopbackServer server;
    std::mutex mutex;
    std::set<std::string> otherTools;
    server.on("/v1/chat/completions", [&](const LoopRequest& request) {
        const json body = json::parse(request.body);
        if (const auto args = organizingArguments(body)) return LoopResponse{200, toolCallReply(*args)};
        const std::string tool = body["tools"][0]["function"].value("name", "");
        if (tool == "find_events") {
            const auto rows = promptRows(body["messages"].back().value("content", ""));
            const json mention = {{"row", rows.empty() ? 1 : rows.front()},
                                  {"evidence", "내일 3시 회의실에서 봬요 — 좋아요"},
                                  {"title", title},
                                  {"date", day},
                                  {"start_time", "15:00"},
                                  {"end_time", "16:00"},
                                  {"whose", "mine"},
                                  {"keep", true}};
            return LoopResponse{200, toolCallReply({{"mentions", {mention}}})};
        }
        std::lock_guard lock(mutex);
        otherTools.insert(tool);
        return LoopResponse{400, R"({"error":{"message":"no script for this tool"}})"};
    });

    AccessibilityBus a11y;
    CalendarServer calendars;
    ASSERT_TRUE(calendars.ready) << "Evolution Data Server did not start on the test's bus";

    Home home;
    const PeriodCalendar calendar = PeriodCalendar::current();
    ASSERT_GT(home.seedDemoDay(*calendar.dayStart(calendar.addDays(calendar.day(systemNow()), -1))), 0);
    json defaults = json::parse(organizingDefaults(server.url()));
    defaults["calendar"] = true;
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << defaults.dump();
    home.extra["TESSALOOM_FIRST_BATCH_SECONDS"] = "1";
    home.showWindowToAssistiveTools();

    NotificationServer notifications(true);
    Program program(home);
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.logText();

    TLDatabase db(home.database().string());
    auto count = [&](const std::string& where) {
        return db.read([&](Connection& c) {
            return c.scalarInt("SELECT COUNT(*) FROM event_suggestions WHERE title = '" + title + "' AND " + where)
                .value_or(-1);
        });
    };
    ASSERT_TRUE(eventually(50, [&] { return count("status = 'pending'") == 1; })) << home.logText();
    // The new suggestion is announced on the desktop.
    EXPECT_TRUE(eventually(10, [&] { return notifications.displayed() == 1; }));

    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    ASSERT_TRUE(pressWhenShown(a11y, *app, "캘린더"));
    ASSERT_TRUE(pressWhenShown(a11y, *app, "등록: " + title)) << home.logText();

    // The program made its own calendar in the store and put the event there,
    // at the moment the model named. The store is read once the program says
    // the event is in: a calendar just made cannot be opened until the
    // calendar service has learnt of it, which the program waits out.
    ASSERT_TRUE(eventually(60, [&] { return count("status = 'registered'") == 1; })) << home.logText();
    StoreWriter store;
    std::vector<std::string> own;
    EXPECT_TRUE(eventually(60, [&] { return (own = store.calendarsTitled("옴브릭")).size() == 1; }))
        << own.size() << " calendars\n"
        << home.logText();
    const auto events = own.size() == 1 ? store.events(own.front()) : std::vector<std::string>{};
    EXPECT_EQ(events.size(), 1u);
    if (events.size() == 1) {
        EXPECT_NE(events.front().find("SUMMARY:" + title), std::string::npos) << events.front();
        EXPECT_NE(events.front().find("DTSTART:" + icalUTC(start)), std::string::npos) << events.front();
        EXPECT_NE(events.front().find("DTEND:" + icalUTC(start + 3600)), std::string::npos) << events.front();
    }
    // Decided in the calendar tab, its announcement is withdrawn.
    EXPECT_TRUE(eventually(10, [&] { return notifications.displayed() == 0; }));
    EXPECT_EQ(home.logText().find("캘린더 등록 실패"), std::string::npos) << home.logText();
    {
        std::lock_guard lock(mutex);
        for (const auto& tool : otherTools) ADD_FAILURE() << "unscripted model call: " << tool;
    }

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// The calendar service ends and is started again while the program runs (a
// crash, or the desktop's own restart of it), after the program had put an
// event into its own calendar: the calendar it opened then leads to a
// process that is gone. The next registration opens it anew and lands.
TEST(CalendarProgram, aRegistrationAfterTheCalendarServiceStartedAgainLands) {
    const double start = tomorrowAtThree().first;
    const std::string before = "다시 켜기 전 회의";
    const std::string after = "다시 켠 뒤 회의";
    LoopbackServer server;
    server.on("/v1/chat/completions", [](const LoopRequest&) {
        return LoopResponse{400, R"({"error":{"message":"no script for this test"}})"};
    });
    AccessibilityBus a11y;
    CalendarServer calendars;
    ASSERT_TRUE(calendars.ready) << "Evolution Data Server did not start on the test's bus";

    Home home;
    {
        TLDatabase seeded = home.openDatabase();
        for (const auto& title : {before, after})
            seeded.write([&](Connection& c) {
                return EventSuggestionStore::insert(c, title, start, start + 3600, false, std::nullopt,
                                                    "내일 3시에 봬요", systemNow(), "Asia/Seoul");
            });
    }
    json defaults = json::parse(organizingDefaults(server.url()));
    defaults["calendar"] = true;
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << defaults.dump();
    home.showWindowToAssistiveTools();

    // Six programs on one core take some twenty seconds to be ready and on
    // the accessibility bus: each is given a minute.
    Program program(home);
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    ASSERT_TRUE(pressWhenShown(a11y, *app, "캘린더"));
    TLDatabase db(home.database().string());
    const auto status = [&](const std::string& title) {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT status FROM event_suggestions WHERE title = ?");
            q.bind(1, title);
            return q.step() ? q.text(0) : std::string();
        });
    };
    const auto failure = [&] {
        const auto shown = a11y.findWhere(
            *app, [](const std::string& n) { return n.starts_with("등록하지 못했어요"); }, {});
        return shown ? a11y.nameOf(*shown) : std::string();
    };
    ASSERT_TRUE(pressWhenShown(a11y, *app, "등록: " + before));
    ASSERT_TRUE(eventually(60, [&] { return status(before) == "registered"; })) << failure() << "\n"
                                                                                 << home.logText();

    calendars.stop();
    calendars.start();
    ASSERT_TRUE(calendars.ready) << "Evolution Data Server did not start again";
    ASSERT_TRUE(pressWhenShown(a11y, *app, "등록: " + after)) << failure();
    EXPECT_TRUE(eventually(60, [&] { return status(after) == "registered" || !failure().empty(); }));
    EXPECT_EQ(status(after), "registered") << failure() << "\n" << home.logText();
    EXPECT_EQ(failure(), "");

    StoreWriter store;
    std::vector<std::string> own;
    ASSERT_TRUE(eventually(60, [&] { return (own = store.calendarsTitled("옴브릭")).size() == 1; }))
        << own.size() << " calendars\n" << home.logText();
    std::vector<std::string> summaries;
    for (const auto& event : store.events(own.front()))
        for (const auto& title : {before, after})
            if (event.find("SUMMARY:" + title) != std::string::npos) summaries.push_back(title);
    EXPECT_EQ(summaries.size(), 2u);

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
