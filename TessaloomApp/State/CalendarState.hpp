#pragma once
#include "TessaloomApp/Shell/SuggestionNotifier.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace tessaloom {

class CalendarService;
class ConnectorAuth;
class Organizer;
class TLDatabase;
class UserDefaults;

// What the calendar takes from the program: the user defaults and the
// connector sign-ins its service reads, whether the calendar feature is on
// for this process, whether this is a preview (its service reads no desktop
// calendar store), the notifier that announces event
// suggestions (none: nothing is announced), and opening the tray panel as a
// click on the tray icon does (false when there is no tray to open).
struct CalendarStateOptions {
    UserDefaults* defaults = nullptr;
    ConnectorAuth* connectors = nullptr;
    bool featureOn = false;
    bool preview = false;
    std::function<std::shared_ptr<SuggestionNotifier>()> notifier;
    std::function<bool()> openTrayPanel;
};

// The calendar for the program: the one calendar service, which exists
// whether or not the calendar feature is on; only with it on is it attached,
// are new suggestions announced and notification answers taken. The service
// announces its own changes. GUI thread only.
class CalendarState {
public:
    explicit CalendarState(CalendarStateOptions options);
    ~CalendarState();
    CalendarState(const CalendarState&) = delete;
    CalendarState& operator=(const CalendarState&) = delete;

    CalendarService& service() const { return *service_; }
    void attachCalendar(TLDatabase* db, Organizer* organizer);
    // Announces at most `limit` suggestions not announced before; how many.
    int announceEventSuggestions(int limit);
    void handleEventNotificationAction(SuggestionNotifier::EventAction action, std::int64_t id);
    // An organizing run begins, and one of its passes was applied: a run
    // announces at most three new event suggestions over all its passes.
    void batchStarted() { eventsAnnounced_ = 0; }
    void batchPassApplied();

private:
    CalendarStateOptions options_;
    std::unique_ptr<CalendarService> service_;
    // The suggestions announced during the batch run under way.
    int eventsAnnounced_ = 0;
};

}  // namespace tessaloom
