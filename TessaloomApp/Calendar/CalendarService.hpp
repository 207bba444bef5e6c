#pragma once
#include "TessaloomApp/Calendar/DesktopCalendar.hpp"
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomCore/Calendar/CalendarFeed.hpp"
#include "TessaloomCore/Calendar/EventFinder.hpp"
#include "TessaloomCore/Calendar/GoogleCalendarClient.hpp"
#include "TessaloomCore/Models/EventSuggestion.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaloom {

class ConnectorAuth;
class TLDatabase;
class UserDefaults;

// Which pending suggestions were already announced. Everything pending when
// it first looks counts as seen, so a restart announces nothing old.
struct EventAnnouncer {
    std::optional<std::set<std::int64_t>> seen;
    std::vector<std::int64_t> fresh(const std::vector<std::int64_t>& ids);
};

struct CalendarServiceOptions {
    UserDefaults* defaults = nullptr;       // the program's when absent
    ConnectorAuth* connectors = nullptr;    // no Google calendars when absent
    std::string googleOrigin = std::string(GoogleCalendarClient::defaultOrigin);
    std::function<double()> now;            // the system clock when absent
    std::string timeZone;                   // the machine's when empty
    // The calendar feature is switched on: only then is the desktop's store
    // read and watched from the start.
    bool enabled = true;
    // How long the desktop's store may take to answer (tests shorten it).
    DesktopCalendar::Options desktop;
};

// The user's calendars and the pending event suggestions, for every screen:
// the desktop's calendar store, the Google account connected through the
// app, today's events, the calendar list with visibility and registration
// target, and a change counter the web calendar follows. GUI thread only,
// except the reads that block (`items`, `events`, `knownEvents`), which
// workers call.
//
// Nothing here waits on the desktop's store: a refresh asks it and
// publishes when the answer lands, showing the last known events meanwhile;
// a registration shows that it runs and ends in the suggestion's decision or
// in a Korean failure on the suggestion, which then stays pending.
class CalendarService : public QObject {
    Q_OBJECT
public:
    struct TodayEvent {
        std::string id;
        std::string title;
        std::string time;  // "종일" or "HH:mm"
        bool operator==(const TodayEvent&) const = default;
    };
    static constexpr int kPendingLimit = 50;
    static constexpr double kGoogleCacheSeconds = 300;
    // The longest range the web calendar's feed reads: its month view
    // shows six weeks.
    static constexpr double kFeedRangeSeconds = 62 * 86400.0;
    static constexpr std::string_view ombrikTitle = "옴브릭";

    explicit CalendarService(CalendarServiceOptions options = {}, QObject* parent = nullptr);
    ~CalendarService() override;

    // Published; `changed()` follows every change.
    bool granted() const { return granted_; }
    // The store was asked for and has not answered yet.
    bool connecting() const;
    // Access was asked for and the bus has no calendar store at all.
    bool storeMissing() const;
    // Why the store could not be reached the last time it was asked.
    const std::optional<std::string>& accessError() const { return accessError_; }
    // Set while what is shown is the last known: the store's last read was
    // cut at its time.
    const std::optional<std::string>& readFailure() const { return readFailure_; }
    // A registration of the suggestion runs.
    bool registering(std::int64_t id) const { return registering_.contains(id); }
    // Why the suggestion's last registration failed, in Korean.
    std::optional<std::string> registerFailure(std::int64_t id) const;
    const std::vector<TodayEvent>& today() const { return today_; }
    const std::vector<EventSuggestion>& suggestions() const { return suggestions_; }
    const std::vector<CalendarFeed::Source>& sources() const { return sources_; }
    const std::set<std::string, std::less<>>& hidden() const { return hidden_; }
    const std::optional<CalendarFeed::Source>& target() const { return target_; }
    std::int64_t changes() const { return changes_; }
    bool googleConnected() const { return googleConnected_; }
    bool googleBusy() const { return googleBusy_; }
    const std::optional<std::string>& googleError() const { return googleError_; }
    // This build can sign in to Google, as the keyring last said.
    bool googleAvailable() const { return googleAvailable_; }

    // Told whenever a suggestion leaves the pending state.
    std::function<void(std::int64_t)> onDecided;

    // `done` runs once the refresh it starts has landed.
    void attach(TLDatabase* db, std::function<void()> done = {});
    TLDatabase* database() const { return db_; }
    // Reads everything published here but the Google state again; `done`
    // runs once what is published reflects a read begun after this call. A
    // refresh asked while one reads runs once after it.
    void refresh(std::function<void()> done = {});
    // Connects to the desktop's calendar store, starting it where the bus
    // can; `done` gets the access afterwards.
    void requestAccess(std::function<void(bool)> done = {});
    void setVisible(const std::string& id, bool visible);
    void mergeSources();
    // The desktop calendars' events in a range, without those of calendars
    // titled `excluding`. Blocks; called from a worker thread.
    std::vector<EventFinder::Known> events(double from, double to, const std::optional<std::string>& excluding);
    // "#RRGGBB" for a colour text the store gave; the default for anything else.
    static std::string hex(const std::string& color);

    // Registration and dismissal. `done` runs on this thread when the
    // registration has ended, whatever came of it.
    void registerSuggestion(const EventSuggestion& suggestion, std::function<void()> done = {});
    void dismiss(const EventSuggestion& suggestion);
    std::vector<EventSuggestion> freshSuggestions();

    // Google Calendar.
    void connectGoogle(std::function<void()> done = {});
    void disconnectGoogle();
    void loadGoogle(std::function<void()> done = {});
    // The desktop calendars' occurrences in a range. Blocks; called from a
    // worker thread.
    std::vector<CalendarFeed::Item> items(double from, double to);
    // The web calendar's records of a range (at most `kFeedRangeSeconds`
    // from its start), read on a worker and handed to `done` on this thread.
    void feed(double from, double to, std::function<void(std::vector<JSONValue>)> done);
    // Desktop and Google events in a range, for the event finder. Blocks;
    // called from a worker thread.
    std::vector<EventFinder::Known> knownEvents(double from, double to);

    DesktopCalendar& desktop() { return *desktop_; }
    // Where the calendar's settings live (hidden calendars, target, view).
    UserDefaults& defaults() const;

signals:
    void changed();

private:
    struct GoogleRead {
        std::vector<CalendarFeed::Item> items;
        bool unauthorized = false;
    };
    std::string zone() const;
    double now() const;
    std::vector<EventSuggestion> pendingSuggestions();
    void connectDesktop(std::function<void(bool)> done);
    void startRefresh();
    void landRefresh(const DesktopCalendar::Snapshot& read, const std::vector<double>& days, bool hasToday,
                     const std::string& timeZone);
    void finishRegistering(std::int64_t id, std::optional<std::string> failure);
    std::optional<GoogleCalendarClient> google() const;
    // Reads the Google calendars among `sources` in turn; any thread.
    GoogleRead readGoogle(double from, double to, const std::vector<CalendarFeed::Source>& sources,
                          const std::set<std::string, std::less<>>& skip, std::stop_token stop);
    void setGoogleError(std::optional<std::string> error);
    void registerToGoogle(const EventSuggestion& suggestion, const std::string& calendarId, std::function<void()> done);
    void registerToDesktop(const EventSuggestion& suggestion, std::function<void()> done);
    void decided(std::int64_t id);
    void setStatus(std::int64_t id, std::string_view status);
    std::set<std::string, std::less<>> storedHidden() const;
    void publish() { emit changed(); }

    CalendarServiceOptions options_;
    std::unique_ptr<DesktopCalendar> desktop_;
    TLDatabase* db_ = nullptr;
    bool granted_ = false;
    std::optional<std::string> accessError_;
    std::optional<std::string> readFailure_;
    // The refresh under way, and what waits for it and for the one after it.
    bool reading_ = false;
    bool readAgain_ = false;
    std::vector<std::function<void()>> afterThisRead_;
    std::vector<std::function<void()>> afterNextRead_;
    std::set<std::int64_t> registering_;
    std::map<std::int64_t, std::string> registerFailures_;
    std::vector<TodayEvent> today_;
    std::vector<EventSuggestion> suggestions_;
    std::vector<CalendarFeed::Source> sources_;
    std::set<std::string, std::less<>> hidden_;
    std::optional<CalendarFeed::Source> target_;
    std::int64_t changes_ = 0;
    EventAnnouncer announcer_;
    bool googleConnected_ = false;
    bool googleAvailable_ = false;
    // The keyring has said whether Google is connected; loads asked before wait here.
    bool signInRead_ = true;
    std::vector<std::function<void()>> awaitingSignIn_;
    bool googleBusy_ = false;
    std::optional<std::string> googleError_;
    std::vector<GoogleCalendarClient::Calendar> googleCalendars_;
    std::vector<CalendarFeed::Source> desktopSources_;
    // Google events by calendar and range; read and written from workers.
    std::mutex cacheMutex_;
    std::map<std::string, std::pair<double, std::vector<GoogleCalendarClient::Event>>> googleCache_;
    BackgroundJobs jobs_;
};

}  // namespace tessaloom
