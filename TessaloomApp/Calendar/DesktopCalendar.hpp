#pragma once
#include <QObject>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

// The desktop's calendar store: Evolution Data Server's source registry and
// its calendar factory, spoken to through libecal on a thread of its own (the
// store's thread), which runs a GLib main loop for the store's signals. Every
// call that waits on the store runs there, one after another; the screen
// thread only asks, and each answer comes back to it as a queued call. The
// registry is D-Bus activated; "connected" means it answered on the session
// bus.
//
// A call that has not ended within its time (`readTime` for a read,
// `waitTime` for connecting and saving) is cancelled: a slow or stopped store
// never keeps an answer away for long. Going away cancels what still runs and
// ends the store's thread.
//
// Occurrences are expanded on the store's thread too: an invitation that
// repeats every second would otherwise take minutes. Each calendar gives at
// most `instanceCap` occurrences per range. What a read could not read (cut
// short, or the calendar did not answer) is given as it was last read.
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
    struct Range {
        double from = 0;
        double to = 0;
    };
    // What a read gives: the enabled calendars of events in the registry's
    // order, and for each range asked for the occurrences overlapping it.
    struct Snapshot {
        std::vector<Calendar> calendars;
        std::vector<std::vector<Event>> events;
        bool cut = false;  // the store did not answer in time: what it missed is as last read
    };
    // A saved event's UID, or why it was not saved, in Korean.
    using Saved = std::expected<std::string, std::string>;
    struct Options {
        std::chrono::milliseconds readTime{5000};
        std::chrono::milliseconds waitTime{30000};
        // The UID of the program's own calendar: the program's mark on it. A
        // calendar made by an earlier run, or by an attempt the registry
        // answered only after it was given up, is found by it instead of
        // being made again.
        std::string ownUid = "ombrik-calendar";
    };
    // The program's own calendar: the first writable one with its title, or
    // else the one with the program's UID, made when missing.
    struct Own {
        std::string title;
        std::string color;
    };
    static constexpr int instanceCap = 2000;

    explicit DesktopCalendar(Options options, QObject* parent = nullptr);
    ~DesktopCalendar() override;

    // Screen thread; each `done` runs on it later.
    // Connects to the registry, starting it where the bus can; `done` gets
    // whether it answers.
    void connect(std::function<void(bool)> done = {});
    bool connected() const { return connected_; }
    bool connecting() const { return !connectWaiters_.empty(); }
    // The connection was tried and the bus knows no calendar store at all.
    bool missing() const { return missing_; }
    // Reads the calendars and the occurrences of each range, recurring events
    // expanded, times read in `timeZone` where the event names none.
    void read(std::vector<Range> ranges, std::string timeZone, std::function<void(Snapshot)> done);
    // Saves one event in the calendar `calendarId`.
    void create(std::string calendarId, NewEvent event, std::string timeZone, std::function<void(Saved)> done);
    // Saves one event in the program's own calendar.
    void create(Own own, NewEvent event, std::string timeZone, std::function<void(Saved)> done);

    // Any thread but the screen's: the same read, waited for. Empty when the
    // store is not connected, or when `stop` is asked first.
    Snapshot readNow(std::vector<Range> ranges, std::string timeZone, std::stop_token stop = {});

signals:
    // Calendars came or went, or events of a watched calendar changed.
    void changed();

private:
    class Store;
    void connectAnswered(bool ok, bool missing);
    void save(std::optional<Own> own, std::string calendarId, NewEvent event, std::string timeZone,
              std::function<void(Saved)> done);
    void noteChange();

    bool connected_ = false;
    bool missing_ = false;
    bool changePending_ = false;
    std::vector<std::function<void(bool)>> connectWaiters_;
    std::unique_ptr<Store> store_;
};

// Opens the desktop's calendar application (the default handler of
// text/calendar); a missing one is logged.
void openCalendarApp();

}  // namespace tessaloom
