#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "app/AppStateTestSupport.hpp"
#include "calendar/CalendarTestSupport.hpp"

#include <QLabel>
#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// What the app state asks of the notifier; the desktop notifier itself is
// tested against a real notification server.
struct Announcements : SuggestionNotifier {
    bool available() const override { return true; }
    void notify(const FileSuggestion&, const std::string&, bool) override {}
    void notifyTranscript(const std::string&, const std::string&) override {}
    void notifyReview(std::int64_t, const std::string&) override {}
    void remove(std::int64_t) override {}
    void notifyEvent(const EventSuggestion& s) override { posted.push_back(s.title); }
    void removeEvent(std::int64_t id) override { removed.push_back(id); }
    void pruneEvents(const std::set<std::int64_t>& keep) override { kept = keep; }
    std::vector<std::string> posted;
    std::vector<std::int64_t> removed;
    std::set<std::int64_t> kept;
};

std::int64_t suggest(AppState& state, const std::string& title, double start) {
    return *state.database()->write([&](Connection& c) {
        return EventSuggestionStore::insert(c, title, start, std::nullopt, false, std::nullopt, {}, systemNow(),
                                            kSeoul);
    });
}

std::string status(AppState& state, std::int64_t id) {
    for (const auto& s : EventSuggestionStore(*state.database()).upcoming(0, 1000))
        if (s.id == id) return s.status;
    return {};
}

}  // namespace

TEST(CalendarHooks, announcesNewSuggestionsOnceAndAnswersTheirNotifications) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    const double base = systemNow() + 30 * 86400;
    {
        // Pending before the program starts: never announced.
        AppState first(stateOptions(dir, defaults));
        suggest(first, "시작 전 제안", base);
    }
    auto notifier = std::make_shared<Announcements>();
    auto options = stateOptions(dir, defaults);
    options.notifier = notifier;
    AppState state(options);
    ASSERT_TRUE(waitFor([&] { return state.calendar().granted(); }));
    ASSERT_EQ(state.calendar().service().suggestions().size(), 1u);
    EXPECT_EQ(notifier->kept.size(), 1u);

    // Each announcement follows a read of the store.
    const auto announce = [&](int limit) {
        std::optional<int> announced;
        state.calendar().announceEventSuggestions(limit, [&](int n) { announced = n; });
        return waitFor([&] { return announced.has_value(); }) ? *announced : -1;
    };
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(suggest(state, "새 제안 " + std::to_string(i), base + 3600 * (i + 1)));
    EXPECT_EQ(announce(3), 3);
    EXPECT_EQ(notifier->posted, (std::vector<std::string>{"새 제안 0", "새 제안 1", "새 제안 2"}));
    EXPECT_EQ(announce(3), 0);  // the two cut off stay unannounced
    EXPECT_EQ(announce(0), 0);

    // Ignoring dismisses and takes the notification back.
    state.calendar().handleEventNotificationAction(SuggestionNotifier::EventAction::ignore, ids[0]);
    EXPECT_TRUE(waitFor([&] { return status(state, ids[0]) == "dismissed"; }));
    EXPECT_EQ(notifier->removed, std::vector<std::int64_t>{ids[0]});

    // Registering puts it into the desktop's calendar.
    state.calendar().handleEventNotificationAction(SuggestionNotifier::EventAction::registerEvent, ids[1]);
    EXPECT_TRUE(settle([&] { return status(state, ids[1]) == "registered"; }, 10000));
    EXPECT_EQ(notifier->removed.back(), ids[1]);

    // An answer for something no longer pending only takes its notice back.
    state.calendar().handleEventNotificationAction(SuggestionNotifier::EventAction::registerEvent, ids[0]);
    EXPECT_TRUE(waitFor([&] { return notifier->removed.back() == ids[0]; }));
    EXPECT_EQ(status(state, ids[0]), "dismissed");

    // A click on the notice opens the tray panel with its calendar open.
    int opened = 0;
    state.openTrayPanel = [&] { ++opened; };
    state.calendar().handleEventNotificationAction(SuggestionNotifier::EventAction::open, ids[2]);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(defaults.boolValue("menuCalendarExpanded"), std::optional<bool>(true));
    EXPECT_EQ(status(state, ids[2]), "pending");
}

TEST(SettingsCalendarTile, showsTheCalendarServicesAccessAndTheCalendarChosenForSuggestions) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    AppState state(stateOptions(dir, defaults));
    ASSERT_TRUE(waitFor([&] { return state.calendar().service().granted(); }));
    SettingsView view(state);
    auto* tile = view.tile(3);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->granted());
    EXPECT_FALSE(tile->button()->isVisibleTo(tile));
    EXPECT_EQ(tile->detail()->text(), QStringLiteral("오늘 일정을 보여 줘요. 등록할 캘린더: 옴브릭 (캘린더 탭에서 바꿔요)"));

    // Chosen on the calendar screen, a calendar of the store is named with its
    // account once the settings page shows again.
    StoreWriter store;
    const auto chosen = store.addCalendar("설정 탭 캘린더");
    ASSERT_TRUE(waitFor([&] {
        for (const auto& s : state.calendar().service().sources())
            if (s.id == chosen) return true;
        return false;
    }));
    defaults.setString("calendarRegisterTarget", chosen);
    state.calendar().service().mergeSources();
    ASSERT_TRUE(state.calendar().service().target());
    view.show();
    EXPECT_EQ(tile->detail()->text(), QStringLiteral("오늘 일정을 보여 줘요. 등록할 캘린더: 설정 탭 캘린더 · ") +
                                          QString::fromStdString(state.calendar().service().target()->account) +
                                          QStringLiteral(" (캘린더 탭에서 바꿔요)"));

    EXPECT_EQ(SettingsView::calendarDetail(false, nullptr),
              QStringLiteral("꺼져 있어 오늘 일정을 못 보여 주고 일정을 등록하지 못해요."));
    const CalendarFeed::Source noAccount{"x", "팀", "", "#000000", true};
    EXPECT_EQ(SettingsView::calendarDetail(true, &noAccount),
              QStringLiteral("오늘 일정을 보여 줘요. 등록할 캘린더: 팀 ·  (캘린더 탭에서 바꿔요)"));
}
