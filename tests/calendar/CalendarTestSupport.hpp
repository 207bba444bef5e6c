#pragma once
#include "TessaloomApp/Calendar/CalendarService.hpp"
#include "TessaloomApp/Calendar/DesktopCalendar.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Connectors/ConnectorToken.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "calendar/CalendarTestDesktop.hpp"
#include "core/CalendarTestSupport.hpp"
#include "support/CalendarServices.hpp"
#include "support/MemoryVault.hpp"
#include "support/TestSupport.hpp"

#include <QTest>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessaloom::testing {

// Generous by default: creating a calendar in Evolution Data Server takes
// seconds on a busy machine. A condition that holds ends the wait at once.
inline bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
    return QTest::qWaitFor(condition, ms);
}

// A calendar service over the test desktop's store, a real database and
// defaults file, and a keyring in memory; the clock stands on 15 December
// 2026, 09:00 in Seoul. Each fixture marks the program's own calendar with a
// UID of its own: the registry, told that a calendar's file is gone, removes
// whatever calendar has its UID by the time it looks, so a UID is never made
// again soon after its calendar was removed.
class CalendarFixture {
public:
    static inline const double kNow = seoul("2026-12-15T09:00");

    CalendarFixture() : defaults((dir / "defaults.json")) {
        static int made = 0;
        ownUid = "ombrik-calendar-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    }

    CalendarServiceOptions options(bool enabled = true) {
        CalendarServiceOptions o;
        o.defaults = &defaults;
        o.connectors = &connectors;
        o.now = [] { return kNow; };
        o.timeZone = kSeoul;
        o.enabled = enabled;
        o.desktop.ownUid = ownUid;
        return o;
    }
    CalendarService& make(bool enabled = true) { return make(options(enabled)); }
    CalendarService& make(CalendarServiceOptions o) {
        service = std::make_unique<CalendarService>(std::move(o));
        service->onDecided = [this](std::int64_t id) { decided.push_back(id); };
        return *service;
    }
    // The calendar screens' state over a service made as `make` makes it.
    CalendarState& makeState(bool enabled = true) { return makeState(options(enabled)); }
    CalendarState& makeState(CalendarServiceOptions o) {
        state = std::make_unique<CalendarState>(CalendarStateOptions{}, std::make_unique<CalendarService>(o));
        state->service().onDecided = [this](std::int64_t id) { decided.push_back(id); };
        return *state;
    }
    // Attaches the service and waits until it has connected to the store and
    // a read begun after that has landed.
    bool read(CalendarService& s) {
        s.attach(&db.get());
        if (!waitFor([&] { return !s.connecting(); })) return false;
        bool landed = false;
        s.refresh([&] { landed = true; });
        return waitFor([&] { return landed; });
    }
    // No calendar titled as the program's own, and none with its UID: the
    // store outlives each test.
    void removeOwnCalendars() {
        for (const auto& uid : store.calendarsTitled("옴브릭")) store.removeCalendar(uid);
        store.removeCalendar(ownUid);
    }
    // The program's own calendar, listed, but with a backend the calendar
    // service does not have: it cannot be opened.
    void unopenableOwnCalendar() {
        removeOwnCalendars();
        store.addCalendar("옴브릭", "#8A7566", ownUid, "no-such-backend");
    }
    std::int64_t suggest(const std::string& title, double start, bool allDay = false,
                         const std::string& evidence = {}) {
        return *db.get().write([&](Connection& c) {
            return EventSuggestionStore::insert(c, title, start, std::nullopt, allDay, std::nullopt, evidence, kNow,
                                                kSeoul);
        });
    }
    std::string status(std::int64_t id) {
        for (const auto& s : EventSuggestionStore(db.get()).upcoming(0, 1000))
            if (s.id == id) return s.status;
        return {};
    }
    // A Google account whose token is good for a day.
    void signInGoogle() {
        ConnectorToken token;
        token.accessToken = "google-access";
        token.expiresAt = systemNow() + 86400;
        vault.items["plugin-gcal"] = token.json();
    }

    std::string ownUid;
    TempDir dir;
    TempDatabase db;
    UserDefaults defaults;
    MemoryVault vault;
    ConnectorAuth connectors{vault};
    StoreWriter store;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<CalendarState> state;
    std::vector<std::int64_t> decided;
};


// The reads that block, made from a worker as the program makes them.
inline std::vector<CalendarFeed::Item> itemsOffScreen(CalendarService& s, double from, double to) {
    return std::async(std::launch::async, [&] { return s.items(from, to); }).get();
}

// This process's threads whose names begin with `prefix`, by thread id. A
// thread takes the name of the thread that started it until it names itself.
inline std::set<std::string> threadsNamed(const std::string& prefix) {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        if (name.starts_with(prefix)) out.insert(entry.path().filename().string());
    }
    return out;
}

}  // namespace tessaloom::testing
