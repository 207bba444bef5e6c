#pragma once
#include "TessaloomApp/Calendar/CalendarService.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Connectors/ConnectorToken.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "calendar/CalendarTestDesktop.hpp"
#include "core/CalendarTestSupport.hpp"
#include "support/MemoryVault.hpp"
#include "support/TestSupport.hpp"

#include <QTest>

#include <atomic>
#include <memory>

namespace tessaloom::testing {

// A calendar service over the test desktop's store, a real database and
// defaults file, and a keyring in memory; the clock stands on 15 December
// 2026, 09:00 in Seoul.
class CalendarFixture {
public:
    static inline const double kNow = seoul("2026-12-15T09:00");

    CalendarFixture() : defaults((dir / "defaults.json")) {}

    CalendarServiceOptions options(bool enabled = true) {
        CalendarServiceOptions o;
        o.defaults = &defaults;
        o.connectors = &connectors;
        o.now = [] { return kNow; };
        o.timeZone = kSeoul;
        o.enabled = enabled;
        return o;
    }
    CalendarService& make(bool enabled = true) {
        service = std::make_unique<CalendarService>(options(enabled));
        service->onDecided = [this](std::int64_t id) { decided.push_back(id); };
        return *service;
    }
    // The calendar screens' state over a service made as `make` makes it.
    CalendarState& makeState(bool enabled = true) {
        state = std::make_unique<CalendarState>(CalendarStateOptions{},
                                                std::make_unique<CalendarService>(options(enabled)));
        state->service().onDecided = [this](std::int64_t id) { decided.push_back(id); };
        return *state;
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

// Generous by default: creating a calendar in Evolution Data Server takes
// seconds on a busy machine. A condition that holds ends the wait at once.
inline bool waitFor(const std::function<bool()>& condition, int ms = 30000) {
    return QTest::qWaitFor(condition, ms);
}

}  // namespace tessaloom::testing
