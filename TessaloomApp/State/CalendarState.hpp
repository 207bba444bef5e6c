#pragma once
#include "TessaloomApp/Calendar/CalendarService.hpp"
#include "TessaloomApp/Desktop/SuggestionNotifier.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tessaloom {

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
// are new suggestions announced and notification answers taken. The
// calendar screens read it and act through it; `changed()` follows every
// change of the service. GUI thread only.
class CalendarState : public QObject {
    Q_OBJECT
public:
    explicit CalendarState(CalendarStateOptions options, QObject* parent = nullptr);
    // Over a service made elsewhere (the tests' own clock and store).
    CalendarState(CalendarStateOptions options, std::unique_ptr<CalendarService> service, QObject* parent = nullptr);
    ~CalendarState() override;

    CalendarService& service() const { return *service_; }
    void attachCalendar(TLDatabase* db, Organizer* organizer);
    // Refreshes the service and, once that read has landed, announces at most
    // `limit` suggestions not announced before; `done` gets how many.
    void announceEventSuggestions(int limit, std::function<void(int)> done = {});
    void handleEventNotificationAction(SuggestionNotifier::EventAction action, std::int64_t id);
    // An organizing run begins, and one of its passes was applied: a run
    // announces at most three new event suggestions over all its passes.
    void batchStarted() { eventsAnnounced_ = 0; }
    void batchPassApplied();

    // What the calendar screens show, as the service publishes it.
    static constexpr std::string_view ombrikTitle = CalendarService::ombrikTitle;
    bool granted() const { return service_->granted(); }
    bool connecting() const { return service_->connecting(); }
    bool storeMissing() const { return service_->storeMissing(); }
    const std::optional<std::string>& accessError() const { return service_->accessError(); }
    const std::optional<std::string>& readFailure() const { return service_->readFailure(); }
    bool registering(std::int64_t id) const { return service_->registering(id); }
    std::optional<std::string> registerFailure(std::int64_t id) const { return service_->registerFailure(id); }
    const std::vector<CalendarService::TodayEvent>& today() const { return service_->today(); }
    const std::vector<EventSuggestion>& suggestions() const { return service_->suggestions(); }
    const std::vector<CalendarFeed::Source>& sources() const { return service_->sources(); }
    const std::set<std::string, std::less<>>& hidden() const { return service_->hidden(); }
    const std::optional<CalendarFeed::Source>& target() const { return service_->target(); }
    std::int64_t changes() const { return service_->changes(); }
    bool googleConnected() const { return service_->googleConnected(); }
    bool googleBusy() const { return service_->googleBusy(); }
    const std::optional<std::string>& googleError() const { return service_->googleError(); }
    bool googleAvailable() const { return service_->googleAvailable(); }
    // Where the calendar's settings live (hidden calendars, target, view).
    UserDefaults& defaults() const { return service_->defaults(); }

    // What the calendar screens do.
    void attach(TLDatabase* db) { service_->attach(db); }
    void refresh() { service_->refresh(); }
    void requestAccess() { service_->requestAccess(); }
    void setVisible(const std::string& id, bool visible) { service_->setVisible(id, visible); }
    void mergeSources() { service_->mergeSources(); }
    void registerSuggestion(const EventSuggestion& suggestion) { service_->registerSuggestion(suggestion); }
    void dismiss(const EventSuggestion& suggestion) { service_->dismiss(suggestion); }
    void connectGoogle() { service_->connectGoogle(); }
    void disconnectGoogle() { service_->disconnectGoogle(); }
    void feed(double from, double to, std::function<void(std::vector<JSONValue>)> done) {
        service_->feed(from, to, std::move(done));
    }
    // Opens the desktop's calendar application.
    static void openCalendarApp();

signals:
    void changed();

private:
    int announceFresh(int limit);

    CalendarStateOptions options_;
    std::unique_ptr<CalendarService> service_;
    // The suggestions announced during the batch run under way.
    int eventsAnnounced_ = 0;
};

}  // namespace tessaloom
