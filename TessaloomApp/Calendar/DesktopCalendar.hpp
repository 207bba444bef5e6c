#pragma once
#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tessaloom {

// The desktop's calendar store: Evolution Data Server's source registry and
// its calendar factory, spoken to through libecal on the GUI thread (Qt runs
// the GLib main loop, so the store's signals arrive there). The registry is
// D-Bus activated; "reachable" means it answered on the session bus.
//
// Occurrences are expanded on a thread of their own: an invitation that
// repeats every second would otherwise hold the screen for minutes. Each
// calendar gives at most `instanceCap` occurrences per range, and a read that
// has not ended after `readTime` is cancelled; what it gathered by then is
// shown but not kept, so the next read tries again.
class DesktopCalendar : public QObject {
    Q_OBJECT
public:
    struct Calendar {
        std::string id;  // the source's UID
        std::string title;
        std::string account;  // the parent source's display name, empty when none
        std::string color;    // "#RRGGBB" upper case, empty when the source has none
        bool writable = false;
        bool operator==(const Calendar&) const = default;
    };
    // One occurrence; recurring events give one per instance in the range.
    struct Event {
        std::string id;  // the event's UID, empty when it has none
        std::optional<std::string> title;
        double start = 0;
        std::optional<double> end;
        bool allDay = false;
        std::string calendarId;
        std::string calendarTitle;
        std::optional<std::string> location;
        std::optional<std::string> notes;
    };
    struct NewEvent {
        std::string title;
        double start = 0;
        std::optional<double> end;  // an all-day event ends on its own day when absent or earlier
        bool allDay = false;
        std::optional<std::string> notes;
    };
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    struct Range {
        double from = 0;
        double to = 0;
    };
    static constexpr int instanceCap = 2000;
    static constexpr std::chrono::milliseconds readTime{5000};

    // A read of several ranges: prepared on the GUI thread (answers the
    // cache holds, and the calendars still to read), run on any thread,
    // and kept on the GUI thread.
    struct Reading;

    explicit DesktopCalendar(QObject* parent = nullptr);
    ~DesktopCalendar() override;

    // Connects to the registry when not connected yet (this starts it when
    // the bus can); whether it answers.
    bool connect();
    bool connected() const { return registry_ != nullptr; }
    // The connection was tried and the bus knows no calendar store at all.
    bool missing() const { return missing_; }

    // Enabled calendars of events, in the registry's order.
    std::vector<Calendar> calendars();
    // Occurrences overlapping [from, to) in every enabled calendar, recurring
    // events expanded, times read in `timeZone` where the event names none.
    std::vector<Event> events(double from, double to, const std::string& timeZone);
    // The same for several ranges in one read; one list per range.
    std::vector<std::vector<Event>> events(const std::vector<Range>& ranges, const std::string& timeZone);

    // The parts of a read, for callers that must not wait on the GUI
    // thread: `prepare` on the GUI thread, `run` on a worker (it returns by
    // `readTime`), `keep` back on the GUI thread to fill the cache.
    std::shared_ptr<Reading> prepare(const std::vector<Range>& ranges, const std::string& timeZone);
    static std::vector<std::vector<Event>> run(const std::shared_ptr<Reading>& reading);
    void keep(Reading& reading);
    // Saves one event in the calendar; its UID. Throws Failure.
    std::string create(const std::string& calendarId, const NewEvent& event, const std::string& timeZone);
    // A new local calendar with this title; its id. Throws Failure when no
    // account can hold it or the registry refuses.
    std::string createCalendar(const std::string& title, const std::string& color);

signals:
    // Calendars came or went, or events of a watched calendar changed.
    void changed();

private:
    struct Client;
    Client* client(const std::string& id);
    void announceChange();
    static void onRegistryChange(void* registry, void* source, void* self);
    static void onViewChange(void* view, void* objects, void* self);

    // What the store answered, kept until it reports a change: the web
    // calendar asks for the same range on every refetch and a refresh reads
    // today and the suggestions' days again.
    std::optional<std::vector<Calendar>> calendarCache_;
    std::map<std::tuple<std::string, double, double, std::string>, std::vector<Event>> eventCache_;
    void* registry_ = nullptr;  // ESourceRegistry
    std::uint64_t generation_ = 0;  // counts the store's changes; a read from before one is not kept
    bool missing_ = false;
    bool changePending_ = false;
    std::map<std::string, std::unique_ptr<Client>> clients_;
    std::vector<unsigned long> registryHandlers_;
};

// Opens the desktop's calendar application (the default handler of
// text/calendar); a missing one is logged.
void openCalendarApp();

}  // namespace tessaloom
