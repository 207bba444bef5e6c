#include "TessaloomApp/Calendar/DesktopCalendar.hpp"

#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <QTimer>

// GLib's headers use the word Qt reserves for signal sections.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <pthread.h>

namespace tessaloom {
namespace {

// A calendar is opened without waiting for its backend to come online: a
// network calendar that is slow, or a birthday calendar without an address
// book service, must not hold the other calendars back; they answer what
// they have.
constexpr guint32 kConnectSeconds = static_cast<guint32>(-1);  // do not wait
const std::string kLate = "캘린더 서비스가 제때 답하지 않았어요";
const std::string kNotConnected = "캘린더 서비스에 연결하지 못했어요";

// The calendar service's two processes, by the names they own on the bus.
constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* kFactoryName = "org.gnome.evolution.dataserver.Calendar8";

std::string text(const gchar* s) { return s ? std::string(s) : std::string(); }

// The call reached no calendar: the process that held it is gone (the
// service stopped or started again since it was opened), or the service
// does not know the calendar yet. Such a call did nothing, and one made
// through a calendar opened anew may pass.
bool unreached(const GError* error) {
    if (!error) return false;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE: return true;
        default: return false;
        }
    }
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

std::string failureText(GError* error) {
    std::string out = error && error->message ? error->message : "알 수 없는 오류";
    if (error) g_error_free(error);
    return out;
}

ICalTimezone* zoneFor(const std::string& id) {
    if (ICalTimezone* z = i_cal_timezone_get_builtin_timezone(id.c_str())) return z;
    return i_cal_timezone_get_utc_timezone();
}

std::string upperColor(const std::string& color) {
    std::string out = color;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// A date value (all-day) as local midnight of that day in `timeZone`.
std::optional<double> dayStart(ICalTime* t, const std::string& timeZone) {
    const auto day = fmt::format("{:04d}-{:02d}-{:02d}", i_cal_time_get_year(t), i_cal_time_get_month(t),
                                 i_cal_time_get_day(t));
    return ZonedCalendar::parseDay(day, timeZone);
}

std::optional<double> moment(ICalTime* t, ICalTimezone* fallback, const std::string& timeZone) {
    if (!t || i_cal_time_is_null_time(t) || !i_cal_time_is_valid_time(t)) return std::nullopt;
    if (i_cal_time_is_date(t)) return dayStart(t, timeZone);
    ICalTimezone* zone = i_cal_time_get_timezone(t);
    if (!zone && !i_cal_time_is_utc(t)) zone = fallback;
    return static_cast<double>(i_cal_time_as_timet_with_zone(t, zone));
}

ICalTime* dateValue(double time, const std::string& timeZone) {
    const std::string day = DateText::format(time, "yyyy-MM-dd", timeZone);
    ICalTime* t = i_cal_time_new_from_string(fmt::format("{}{}{}", day.substr(0, 4), day.substr(5, 2), day.substr(8, 2)).c_str());
    i_cal_time_set_is_date(t, TRUE);
    return t;
}

ICalTime* utcValue(double time) {
    return i_cal_time_new_from_timet_with_zone(static_cast<time_t>(time), FALSE, i_cal_timezone_get_utc_timezone());
}


using Clock = std::chrono::steady_clock;

// Cancels each call on the store that outlives its time. It runs on a thread
// of its own, started with the first call, because the store's thread may be
// inside the very call that waits for an answer, and the screen thread may
// be waiting for the store's thread as the program ends.
class Deadlines {
public:
    Deadlines() = default;
    ~Deadlines() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
        for (auto& due : due_) g_object_unref(due.second);
    }
    Deadlines(const Deadlines&) = delete;
    Deadlines& operator=(const Deadlines&) = delete;

    void add(GCancellable* cancellable, Clock::time_point at) {
        g_object_ref(cancellable);
        {
            std::lock_guard lock(mutex_);
            due_.emplace(at, cancellable);
            if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        }
        wake_.notify_all();
    }

private:
    void run(std::stop_token stop) {
        pthread_setname_np(pthread_self(), "ombrik-cal-time");
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            std::vector<GCancellable*> late;
            while (!due_.empty() && due_.begin()->first <= Clock::now()) {
                late.push_back(due_.begin()->second);
                due_.erase(due_.begin());
            }
            if (!late.empty()) {
                // Cancelling runs the call's own handlers: never under the lock.
                lock.unlock();
                for (GCancellable* c : late) {
                    g_cancellable_cancel(c);
                    g_object_unref(c);
                }
                lock.lock();
                continue;
            }
            if (due_.empty()) {
                wake_.wait(lock, stop, [&] { return !due_.empty(); });
            } else {
                const auto next = due_.begin()->first;
                wake_.wait_until(lock, stop, next, [&] { return due_.empty() || due_.begin()->first < next; });
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::multimap<Clock::time_point, GCancellable*> due_;  // each holds a reference
    std::jthread thread_;
};

// One call on the store: its cancellable, cancelled once its time is up
// (counted from when the store's thread takes it up) or when the store closes.
struct Call {
    explicit Call(std::chrono::milliseconds time) : time(time) {}
    ~Call() { g_object_unref(cancellable); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    void start(Deadlines& deadlines) { deadlines.add(cancellable, Clock::now() + time); }
    bool cancelled() const { return g_cancellable_is_cancelled(cancellable); }

    GCancellable* cancellable = g_cancellable_new();
    std::chrono::milliseconds time;
};
using CallPtr = std::shared_ptr<Call>;

struct Gather {
    std::vector<DesktopCalendar::Event>* out;
    const DesktopCalendar::Calendar* calendar;
    ICalTimezone* zone;
    const std::string* timeZone;
    const std::set<double>* moved = nullptr;  // occurrences of a series held by detached ones
    // Read a stretch at a time: the last start taken, so that an occurrence
    // two stretches both touch is taken once.
    std::optional<double> after{};
    bool stretched = false;
    bool full = false;
};

std::optional<std::string> property(ICalComponent* comp, const gchar* (*get)(ICalComponent*)) {
    const gchar* value = get(comp);
    if (!value) return std::nullopt;
    return std::string(value);
}

gboolean gatherInstance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
    auto* g = static_cast<Gather*>(data);
    if (g->out->size() >= static_cast<std::size_t>(DesktopCalendar::instanceCap)) {
        g->full = true;
        return FALSE;
    }
    const auto begins = moment(start, g->zone, *g->timeZone);
    // An occurrence whose start cannot be read is left out; the others of
    // its calendar are still shown.
    if (!begins) return TRUE;
    if (g->moved && g->moved->contains(*begins)) return TRUE;
    if (g->stretched) {
        if (g->after && *begins <= *g->after) return TRUE;
        g->after = *begins;
    }
    DesktopCalendar::Event e;
    e.id = text(i_cal_component_get_uid(comp));
    e.title = property(comp, i_cal_component_get_summary);
    e.start = *begins;
    e.end = moment(end, g->zone, *g->timeZone);
    if (e.end && *e.end < e.start) e.end.reset();
    e.allDay = i_cal_time_is_date(start);
    e.calendarId = g->calendar->id;
    e.calendarTitle = g->calendar->title;
    e.location = property(comp, i_cal_component_get_location);
    e.notes = property(comp, i_cal_component_get_description);
    g->out->push_back(std::move(e));
    return TRUE;
}

// Whether an event's rules may repeat it more often than any person's day
// holds: more than daily, or at listed minutes or seconds, or at many hours.
// The store's expansion gathers every occurrence of a range before it hands
// over the first, so such a rule is expanded a stretch at a time.
bool repeatsDensely(ICalComponent* comp) {
    bool dense = false;
    for (ICalProperty* p = i_cal_component_get_first_property(comp, I_CAL_RRULE_PROPERTY); p && !dense;) {
        if (ICalRecurrence* rule = i_cal_property_get_rrule(p)) {
            const auto freq = i_cal_recurrence_get_freq(rule);
            dense = freq == I_CAL_SECONDLY_RECURRENCE || freq == I_CAL_MINUTELY_RECURRENCE ||
                    freq == I_CAL_HOURLY_RECURRENCE ||
                    i_cal_recurrence_get_by_second(rule, 0) != I_CAL_RECURRENCE_ARRAY_MAX ||
                    i_cal_recurrence_get_by_minute(rule, 0) != I_CAL_RECURRENCE_ARRAY_MAX ||
                    i_cal_recurrence_get_by_hour(rule, 6) != I_CAL_RECURRENCE_ARRAY_MAX;
            g_object_unref(rule);
        }
        g_object_unref(p);
        p = dense ? nullptr : i_cal_component_get_next_property(comp, I_CAL_RRULE_PROPERTY);
    }
    return dense;
}

std::string isoTime(double time) {
    gchar* iso = isodate_from_time_t(static_cast<time_t>(time));
    std::string out = text(iso);
    g_free(iso);
    return out;
}

// The occurrences of one calendar overlapping [from, to), at most the cap;
// nothing when the store could not be asked or the read was cancelled
// before its list came.
std::optional<std::vector<DesktopCalendar::Event>> expand(ECalClient* client, const DesktopCalendar::Calendar& calendar,
                                                          DesktopCalendar::Range range, const std::string& timeZone,
                                                          GCancellable* cancellable, bool& missed) {
    WaitCheck::mayWait("calendar service");
    ICalTimezone* zone = zoneFor(timeZone);
    // The store is asked to test only single events against the range: it
    // tests a recurring one by expanding all of it, which a rule repeating
    // every second makes take minutes. Recurring events come whole and are
    // expanded here, within bounds.
    const std::string query =
        fmt::format(R"((or (has-recurrences?) (occur-in-time-range? (make-time "{}") (make-time "{}"))))",
                    isoTime(range.from), isoTime(range.to));
    GSList* comps = nullptr;
    GError* error = nullptr;
    if (!e_cal_client_get_object_list_sync(client, query.c_str(), &comps, cancellable, &error)) {
        // A calendar that vanished meanwhile answers nothing; the rest stand.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        missed = unreached(error);
        const std::string why = failureText(error);
        if (!cancelled) AppLog::write("캘린더 일정을 읽지 못함: " + why);
        return std::nullopt;
    }
    // A detached occurrence (one moved or changed on its own) stands in for
    // the series' occurrence at its recurrence id.
    std::map<std::string, std::set<double>> moved;
    for (GSList* l = comps; l; l = l->next) {
        auto* comp = static_cast<ICalComponent*>(l->data);
        if (!e_cal_util_component_is_instance(comp)) continue;
        ICalTime* rid = i_cal_component_get_recurrenceid(comp);
        if (const auto at = moment(rid, zone, timeZone)) moved[text(i_cal_component_get_uid(comp))].insert(*at);
        if (rid) g_object_unref(rid);
    }
    std::vector<DesktopCalendar::Event> out;
    Gather g{&out, &calendar, zone, &timeZone};
    ICalTime* from = utcValue(range.from);
    ICalTime* to = utcValue(range.to);
    for (GSList* l = comps; l && !g.full && !g_cancellable_is_cancelled(cancellable); l = l->next) {
        auto* comp = static_cast<ICalComponent*>(l->data);
        const auto series = moved.find(text(i_cal_component_get_uid(comp)));
        g.moved = series != moved.end() && !e_cal_util_component_is_instance(comp) ? &series->second : nullptr;
        g.after.reset();
        g.stretched = repeatsDensely(comp);
        // An occurrence rule the store cannot read leaves out that event.
        if (!g.stretched) {
            e_cal_recur_generate_instances_sync(comp, from, to, gatherInstance, &g, e_cal_client_tzlookup_cb, client,
                                                zone, cancellable, nullptr);
            continue;
        }
        // No stretch can hold more occurrences than the cap: one a second.
        constexpr double stretch = DesktopCalendar::instanceCap;
        for (double at = range.from; at < range.to && !g.full && !g_cancellable_is_cancelled(cancellable);
             at += stretch) {
            ICalTime* a = utcValue(at);
            ICalTime* b = utcValue(std::min(range.to, at + stretch));
            e_cal_recur_generate_instances_sync(comp, a, b, gatherInstance, &g, e_cal_client_tzlookup_cb, client, zone,
                                                cancellable, nullptr);
            g_object_unref(a);
            g_object_unref(b);
        }
    }
    g_object_unref(from);
    g_object_unref(to);
    g_slist_free_full(comps, g_object_unref);
    if (g_cancellable_is_cancelled(cancellable)) return std::nullopt;
    return out;
}

// Instances that only touch the range's start are not in it.
void keepOverlapping(std::vector<DesktopCalendar::Event>& events, DesktopCalendar::Range range) {
    std::erase_if(events, [&](const DesktopCalendar::Event& e) {
        const bool spans = e.end && *e.end > e.start;
        return e.start >= range.to || (spans ? *e.end <= range.from : e.start < range.from);
    });
}

// An opened calendar and its watch on the calendar's events.
struct Client {
    ECalClient* client = nullptr;
    ECalClientView* view = nullptr;
    std::vector<gulong> handlers;
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // The view goes without a call to stop it: letting it go tells the store
    // without waiting for an answer, and a store that does not answer must
    // not hold the program's end.
    ~Client() {
        if (view) {
            for (auto h : handlers) g_signal_handler_disconnect(view, h);
            g_object_unref(view);
        }
        if (client) g_object_unref(client);
    }
};

}  // namespace

class DesktopCalendar::Store {
public:
    Store(DesktopCalendar* owner, Options options)
        : owner_(owner), options_(options), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const Options& options() const { return options_; }
    DesktopCalendar* owner() const { return owner_; }
    // A new call, cancelled at once when the store closes.
    CallPtr begin(std::chrono::milliseconds time);
    // Any thread: runs `job` on the store's thread after the jobs asked for
    // before it. Once the store closes, `dropped` runs instead, at once.
    void post(std::function<void()> job, std::function<void()> dropped = {});
    // Hands `then` to the owner's thread.
    template <class F>
    void answer(F then) {
        QMetaObject::invokeMethod(owner_, std::move(then), Qt::QueuedConnection);
    }

    // The store's thread.
    bool connect(Call& call, bool& missing);
    Snapshot read(Call& call, const std::vector<Range>& ranges, const std::string& timeZone);
    // `done` runs on the store's thread, at once or once the program's own
    // calendar can take the event.
    void save(CallPtr call, const std::optional<Own>& own, const std::string& calendarId, const NewEvent& event,
              const std::string& timeZone, std::function<void(Saved)> done);

private:
    struct Job {
        std::function<void()> run;
        std::function<void()> dropped;
    };
    // A save that waits for the program's own calendar to be listed and to
    // open.
    struct Waiter {
        CallPtr call;
        NewEvent event;
        std::string timeZone;
        std::function<void(Saved)> done;
        GSource* cancelled = nullptr;  // dispatched once the call is cancelled
    };
    struct Cached {
        std::vector<Event> events;
        bool fresh = true;  // false once the store reported a change since
    };

    void run();
    static gboolean runJobs(gpointer self);
    void closeOnThread();
    Client* client(const std::string& id, Call& call, bool retryFailed = false, bool quiet = false);
    std::vector<Calendar> calendars(Call& call);
    Saved saveEvent(Call& call, const std::string& calendarId, const NewEvent& event, const std::string& timeZone);
    std::optional<std::string> makeOwn(Call& call, const Own& own);
    void tryOwn();
    void expireOwn();
    void stopOwnRetry();
    void sourceChanged(const std::string& uid, bool gone);
    void storeChanged();
    // The bus owner of one of the service's names changed: the service
    // stopped, or came back as new processes.
    void serviceOwner(const std::string& name, const std::string& owner);
    void watchService();
    // Whether one of the service's processes is known to be gone.
    bool serviceDown() const {
        return std::ranges::any_of(owners_, [](const auto& entry) { return entry.second.empty(); });
    }
    // The calendar as opened anew: the one held reached nothing.
    Client* reopen(const std::string& id, Call& call);

    DesktopCalendar* owner_;
    Options options_;
    Deadlines deadlines_;
    GMainContext* context_;
    GMainLoop* loop_;

    std::mutex mutex_;  // guards jobs_, scheduled_, calls_, thread_ and the setting of closing_
    std::deque<Job> jobs_;
    bool scheduled_ = false;
    std::vector<std::weak_ptr<Call>> calls_;
    std::atomic<bool> closing_{false};

    // The store's thread only.
    ESourceRegistry* registry_ = nullptr;
    std::vector<gulong> registryHandlers_;
    std::map<std::string, std::unique_ptr<Client>> clients_;  // null: could not be opened
    // What the store answered, kept until it reports a change: the web
    // calendar asks for the same range on every refetch and a refresh reads
    // today and the suggestions' days again. An entry out of date still
    // stands in for a read that fails.
    std::optional<std::vector<Calendar>> calendarCache_;
    std::map<std::tuple<std::string, double, double, std::string>, Cached> eventCache_;
    std::list<Waiter> ownWaiters_;
    bool ownAsked_ = false;  // the registry was asked for the program's own calendar in this run
    GSource* ownRetry_ = nullptr;
    int ownTries_ = 0;
    std::string openFailure_;  // why the last opening failed
    std::vector<guint> watches_;  // of the service's names on the bus
    std::map<std::string, std::string> owners_;  // by name; empty while none owns it

    std::thread thread_;  // started by the first job
};

DesktopCalendar::Store::~Store() {
    std::deque<Job> dropped;
    std::vector<CallPtr> live;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        dropped.swap(jobs_);
        for (const auto& weak : calls_)
            if (auto call = weak.lock()) live.push_back(std::move(call));
        calls_.clear();
    }
    for (const auto& call : live) g_cancellable_cancel(call->cancellable);
    live.clear();
    for (auto& job : dropped)
        if (job.dropped) job.dropped();
    dropped.clear();
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void DesktopCalendar::Store::run() {
    // The store's own thread: its loop waits on the calendar service.
    WaitCheck::mayWait("calendar service");
    pthread_setname_np(pthread_self(), "ombrik-calendar");
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    closeOnThread();
    g_main_context_pop_thread_default(context_);
}

void DesktopCalendar::Store::closeOnThread() {
    for (auto& w : ownWaiters_) {
        g_source_destroy(w.cancelled);
        g_source_unref(w.cancelled);
    }
    ownWaiters_.clear();
    stopOwnRetry();
    for (const guint watch : watches_) g_bus_unwatch_name(watch);
    watches_.clear();
    clients_.clear();
    if (registry_) {
        for (auto h : registryHandlers_) g_signal_handler_disconnect(registry_, h);
        g_object_unref(registry_);
        registry_ = nullptr;
    }
}

CallPtr DesktopCalendar::Store::begin(std::chrono::milliseconds time) {
    auto call = std::make_shared<Call>(time);
    std::lock_guard lock(mutex_);
    if (closing_) {
        g_cancellable_cancel(call->cancellable);
        return call;
    }
    std::erase_if(calls_, [](const std::weak_ptr<Call>& c) { return c.expired(); });
    calls_.push_back(call);
    return call;
}

void DesktopCalendar::Store::post(std::function<void()> job, std::function<void()> dropped) {
    {
        std::lock_guard lock(mutex_);
        if (!closing_) {
            jobs_.push_back({std::move(job), std::move(dropped)});
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            if (!scheduled_) {
                scheduled_ = true;
                GSource* idle = g_idle_source_new();
                g_source_set_callback(idle, &Store::runJobs, this, nullptr);
                g_source_attach(idle, context_);
                g_source_unref(idle);
            }
            return;
        }
    }
    if (dropped) dropped();
}

gboolean DesktopCalendar::Store::runJobs(gpointer data) {
    auto* self = static_cast<Store*>(data);
    for (;;) {
        Job job;
        {
            std::lock_guard lock(self->mutex_);
            if (self->closing_ || self->jobs_.empty()) {
                self->scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(self->jobs_.front());
            self->jobs_.pop_front();
        }
        job.run();
    }
}

bool DesktopCalendar::Store::connect(Call& call, bool& missing) {
    WaitCheck::mayWait("calendar service");
    missing = false;
    if (registry_) return true;
    call.start(deadlines_);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(call.cancellable, &error);
    if (!registry) {
        // Only the bus's own answer that no such service exists means the
        // store is not installed; a time-out or a crash of the registry may
        // pass on the next try.
        missing = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
        AppLog::write("캘린더 저장소에 연결하지 못함: " + failureText(error));
        return false;
    }
    registry_ = registry;
    // The process has one registry, which tells of changes on the thread
    // that made it first: the handlers only hand the news to this thread.
    for (const char* signal : {"source-removed", "source-disabled"})
        registryHandlers_.push_back(g_signal_connect_swapped(
            registry, signal, G_CALLBACK(+[](Store* self, ESource* source) {
                self->post([self, uid = text(e_source_get_uid(source))] { self->sourceChanged(uid, true); });
            }), this));
    for (const char* signal : {"source-added", "source-changed", "source-enabled"})
        registryHandlers_.push_back(g_signal_connect_swapped(
            registry, signal, G_CALLBACK(+[](Store* self, ESource* source) {
                self->post([self, uid = text(e_source_get_uid(source))] { self->sourceChanged(uid, false); });
            }), this));
    watchService();
    return true;
}

// The calendars opened through a service that stopped lead nowhere once it
// comes back as new processes: every call on them fails. The names of its
// processes are watched on this thread, and a change of owner lets go of
// them; the screens read again, opening what they show anew.
void DesktopCalendar::Store::watchService() {
    WaitCheck::mayWait("calendar service");
    // The process's session connection, which the registry holds already:
    // taken here as it is, so no connecting runs behind the watch.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    for (const char* name : {kRegistryName, kFactoryName})
        watches_.push_back(g_bus_watch_name_on_connection(
            bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar* watched, const gchar* owner, gpointer self) {
                static_cast<Store*>(self)->serviceOwner(watched, text(owner));
            },
            +[](GDBusConnection*, const gchar* watched, gpointer self) {
                static_cast<Store*>(self)->serviceOwner(watched, {});
            },
            this, nullptr));
    g_object_unref(bus);
}

void DesktopCalendar::Store::serviceOwner(const std::string& name, const std::string& owner) {
    const auto known = owners_.find(name);
    const bool changed = known != owners_.end() && known->second != owner;
    owners_[name] = owner;
    if (!changed || closing_) return;
    AppLog::write(owner.empty() ? "캘린더 서비스가 멈춤: " + name : "캘린더 서비스가 다시 시작됨: " + name);
    clients_.clear();
    // The registry that comes back reads its calendars from its files: the
    // program's own is looked up there again before one is made.
    if (name == kRegistryName) ownAsked_ = false;
    // Gone, it leaves the last read on the screens; back, they read again.
    if (owner.empty()) return;
    storeChanged();
    tryOwn();
}

Client* DesktopCalendar::Store::reopen(const std::string& id, Call& call) {
    clients_.erase(id);
    calendarCache_.reset();
    return client(id, call, true);
}

void DesktopCalendar::Store::sourceChanged(const std::string& uid, bool gone) {
    // A calendar that went away or was switched off takes its connection
    // with it; one that was only changed (renamed, recoloured, gone online)
    // keeps it, and one that could not be opened is tried again.
    if (const auto it = clients_.find(uid); it != clients_.end() && (gone || !it->second)) clients_.erase(it);
    // The program's own calendar, removed, is made again when next needed.
    if (gone && uid == options_.ownUid) ownAsked_ = false;
    storeChanged();
    if (!gone) tryOwn();
}

void DesktopCalendar::Store::storeChanged() {
    calendarCache_.reset();
    for (auto& entry : eventCache_) entry.second.fresh = false;
    answer([owner = owner_] { owner->noteChange(); });
}

Client* DesktopCalendar::Store::client(const std::string& id, Call& call, bool retryFailed, bool quiet) {
    WaitCheck::mayWait("calendar service");
    // A calendar that could not be opened is not tried again until the
    // registry reports a change of it, unless the caller must have it.
    if (const auto it = clients_.find(id); it != clients_.end()) {
        if (it->second || !retryFailed) return it->second.get();
        clients_.erase(it);
        calendarCache_.reset();
    }
    if (!registry_ || call.cancelled()) return nullptr;
    ESource* source = e_source_registry_ref_source(registry_, id.c_str());
    if (!source) return nullptr;
    GError* error = nullptr;
    EClient* connected =
        e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, call.cancellable, &error);
    g_object_unref(source);
    if (!connected) {
        const bool cut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        openFailure_ = failureText(error);
        // An opening cut short says nothing of the calendar: the next read
        // tries again.
        if (cut || quiet) return nullptr;
        AppLog::write("캘린더를 열지 못함: " + openFailure_);
        clients_.emplace(id, nullptr);
        return nullptr;
    }
    auto c = std::make_unique<Client>();
    c->client = E_CAL_CLIENT(connected);
    ECalClientView* view = nullptr;
    if (e_cal_client_get_view_sync(c->client, "#t", &view, call.cancellable, &error)) {
        c->view = view;
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            c->handlers.push_back(g_signal_connect_swapped(view, signal, G_CALLBACK(+[](Store* self, GSList*) {
                self->post([self] { self->storeChanged(); });
            }), this));
        e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        e_cal_client_view_start(view, &error);
        if (error) AppLog::write("캘린더 변경을 지켜보지 못함: " + failureText(error));
    } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        AppLog::write("캘린더 변경을 지켜보지 못함: " + failureText(error));
    } else {
        g_error_free(error);
    }
    return clients_.insert_or_assign(id, std::move(c)).first->second.get();
}

std::vector<DesktopCalendar::Calendar> DesktopCalendar::Store::calendars(Call& call) {
    if (!registry_) return {};
    if (calendarCache_) return *calendarCache_;
    std::vector<Calendar> out;
    GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = sources; l; l = l->next) {
        ESource* source = E_SOURCE(l->data);
        Calendar c;
        c.id = text(e_source_get_uid(source));
        c.title = text(e_source_get_display_name(source));
        if (const gchar* parent = e_source_get_parent(source)) {
            if (ESource* p = e_source_registry_ref_source(registry_, parent)) {
                c.account = text(e_source_get_display_name(p));
                g_object_unref(p);
            }
        }
        auto* ext = static_cast<ESourceSelectable*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        gchar* color = e_source_selectable_dup_color(ext);
        c.color = upperColor(text(color));
        g_free(color);
        if (Client* cl = client(c.id, call)) c.writable = !e_client_is_readonly(E_CLIENT(cl->client));
        out.push_back(std::move(c));
    }
    g_list_free_full(sources, g_object_unref);
    // A list whose calendars could not all be asked is not kept.
    if (!call.cancelled()) calendarCache_ = out;
    return out;
}

DesktopCalendar::Snapshot DesktopCalendar::Store::read(Call& call, const std::vector<Range>& ranges,
                                                       const std::string& timeZone) {
    WaitCheck::mayWait("calendar service");
    Snapshot out;
    out.events.resize(ranges.size());
    if (!registry_) return out;
    call.start(deadlines_);
    out.calendars = calendars(call);
    if (eventCache_.size() > 64) std::erase_if(eventCache_, [](const auto& entry) { return !entry.second.fresh; });
    if (eventCache_.size() > 64) eventCache_.clear();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range range = ranges[i];
        if (!(range.to > range.from)) continue;
        auto& events = out.events[i];
        for (const auto& calendar : out.calendars) {
            const auto key = std::make_tuple(calendar.id, range.from, range.to, timeZone);
            const auto hit = eventCache_.find(key);
            std::optional<std::vector<Event>> read;
            if (hit != eventCache_.end() && hit->second.fresh) {
                read = hit->second.events;
            } else if (Client* c = call.cancelled() ? nullptr : client(calendar.id, call)) {
                bool missed = false;
                e_cal_client_set_default_timezone(c->client, zoneFor(timeZone));
                read = expand(c->client, calendar, range, timeZone, call.cancellable, missed);
                // Opened through a service that has gone since: once more
                // through the one there now.
                if (missed && !call.cancelled() && (c = reopen(calendar.id, call))) {
                    e_cal_client_set_default_timezone(c->client, zoneFor(timeZone));
                    read = expand(c->client, calendar, range, timeZone, call.cancellable, missed);
                }
                if (read) eventCache_.insert_or_assign(key, Cached{*read, true});
            }
            // What could not be read now is given as it was last read.
            if (!read && hit != eventCache_.end()) read = hit->second.events;
            if (read) events.insert(events.end(), read->begin(), read->end());
        }
        keepOverlapping(events, range);
    }
    out.cut = call.cancelled() && !closing_;
    if (out.cut) AppLog::write("캘린더 일정 읽기가 길어져 멈춤");
    return out;
}

void DesktopCalendar::Store::save(CallPtr call, const std::optional<Own>& own, const std::string& calendarId,
                                  const NewEvent& event, const std::string& timeZone, std::function<void(Saved)> done) {
    WaitCheck::mayWait("calendar service");
    if (!registry_) return done(std::unexpected(kNotConnected));
    call->start(deadlines_);
    if (!own) return done(saveEvent(*call, calendarId, event, timeZone));
    for (const auto& c : calendars(*call)) {
        if (c.title != own->title) continue;
        // One that could not be opened for the list is tried again: the
        // user waits on this.
        Client* opened = c.writable ? nullptr : client(c.id, *call, true);
        if (c.writable || (opened && !e_client_is_readonly(E_CLIENT(opened->client))))
            return done(saveEvent(*call, c.id, event, timeZone));
    }
    if (const auto failure = makeOwn(*call, *own)) return done(std::unexpected(*failure));
    Waiter& waiter = ownWaiters_.emplace_back(Waiter{call, event, timeZone, std::move(done)});
    waiter.cancelled = g_cancellable_source_new(call->cancellable);
    g_source_set_callback(waiter.cancelled, G_SOURCE_FUNC(+[](GCancellable*, gpointer self) -> gboolean {
        static_cast<Store*>(self)->expireOwn();
        return G_SOURCE_REMOVE;
    }), this, nullptr);
    g_source_attach(waiter.cancelled, context_);
    tryOwn();
}

std::optional<std::string> DesktopCalendar::Store::makeOwn(Call& call, const Own& own) {
    WaitCheck::mayWait("calendar service");
    if (ownAsked_) return std::nullopt;
    if (ESource* ours = e_source_registry_ref_source(registry_, options_.ownUid.c_str())) {
        g_object_unref(ours);
        ownAsked_ = true;
        return std::nullopt;
    }
    // The calendar lives on this computer; where the desktop has no local
    // account, beside the default calendar.
    std::string parent;
    std::string backend = "local";
    if (ESource* local = e_source_registry_ref_source(registry_, "local-stub")) {
        parent = "local-stub";
        g_object_unref(local);
    } else if (ESource* fallback = e_source_registry_ref_default_calendar(registry_)) {
        parent = text(e_source_get_parent(fallback));
        backend = text(e_source_backend_get_backend_name(
            E_SOURCE_BACKEND(e_source_get_extension(fallback, E_SOURCE_EXTENSION_CALENDAR))));
        g_object_unref(fallback);
    }
    if (parent.empty()) return "일정을 담을 캘린더 계정이 없어요";
    GError* error = nullptr;
    ESource* source = e_source_new_with_uid(options_.ownUid.c_str(), nullptr, &error);
    if (!source) {
        AppLog::write("새 캘린더를 만들지 못함: " + failureText(error));
        return "새 캘린더를 만들지 못했어요";
    }
    e_source_set_parent(source, parent.c_str());
    e_source_set_display_name(source, own.title.c_str());
    auto* ext = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), backend.c_str());
    e_source_selectable_set_color(E_SOURCE_SELECTABLE(ext), own.color.c_str());
    const bool made = e_source_registry_commit_source_sync(registry_, source, call.cancellable, &error);
    g_object_unref(source);
    calendarCache_.reset();
    // The registry already holds one with the program's UID: made by an
    // attempt it answered only after it was given up, or by an earlier run,
    // and not listed here yet.
    if (made || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
        if (error) g_error_free(error);
        ownAsked_ = true;
        return std::nullopt;
    }
    const bool cut = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const std::string why = failureText(error);
    if (cut) return kLate;
    AppLog::write("새 캘린더를 만들지 못함: " + why);
    return "새 캘린더를 만들지 못했어요";
}

// The registry lists a new calendar some time after it made it, and the
// calendar service learns of it later still: until both have, it cannot be
// opened. Each change the registry reports tries again, and so does a timer
// on this thread, more slowly each time, until the waiting saves run out of
// time.
void DesktopCalendar::Store::tryOwn() {
    if (ownWaiters_.empty()) return;
    if (ESource* listed = e_source_registry_ref_source(registry_, options_.ownUid.c_str())) {
        g_object_unref(listed);
        Client* c = client(options_.ownUid, *ownWaiters_.front().call, true, true);
        if (c && !e_client_is_readonly(E_CLIENT(c->client))) {
            stopOwnRetry();
            auto waiters = std::exchange(ownWaiters_, {});
            for (auto& w : waiters) {
                g_source_destroy(w.cancelled);
                g_source_unref(w.cancelled);
                w.done(w.call->cancelled() ? Saved(std::unexpected(kLate))
                                           : saveEvent(*w.call, options_.ownUid, w.event, w.timeZone));
            }
            return;
        }
    }
    if (ownRetry_) return;
    ownRetry_ = g_timeout_source_new(static_cast<guint>(std::min(2000, 50 << std::min(ownTries_++, 6))));
    g_source_set_callback(
        ownRetry_,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<Store*>(data);
            g_source_unref(std::exchange(self->ownRetry_, nullptr));
            self->tryOwn();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(ownRetry_, context_);
}

void DesktopCalendar::Store::expireOwn() {
    ESource* listed = e_source_registry_ref_source(registry_, options_.ownUid.c_str());
    if (listed) g_object_unref(listed);
    for (auto it = ownWaiters_.begin(); it != ownWaiters_.end();) {
        if (!it->call->cancelled()) {
            ++it;
            continue;
        }
        g_source_destroy(it->cancelled);
        g_source_unref(it->cancelled);
        if (listed && !openFailure_.empty()) AppLog::write("캘린더를 열지 못함: " + openFailure_);
        it->done(std::unexpected(listed ? std::string("새 캘린더를 열지 못했어요")
                                        : std::string("새 캘린더가 캘린더 저장소에 나타나지 않았어요")));
        it = ownWaiters_.erase(it);
    }
    if (ownWaiters_.empty()) stopOwnRetry();
}

void DesktopCalendar::Store::stopOwnRetry() {
    ownTries_ = 0;
    if (!ownRetry_) return;
    g_source_destroy(ownRetry_);
    g_source_unref(std::exchange(ownRetry_, nullptr));
}

DesktopCalendar::Saved DesktopCalendar::Store::saveEvent(Call& call, const std::string& calendarId,
                                                         const NewEvent& event, const std::string& timeZone) {
    WaitCheck::mayWait("calendar service");
    Client* c = client(calendarId, call, true);
    if (!c) {
        if (call.cancelled()) return std::unexpected(kLate);
        return std::unexpected(serviceDown() ? kNotConnected : std::string("캘린더를 열지 못했어요"));
    }
    ICalComponent* comp = i_cal_component_new_vevent();
    gchar* uid = e_util_generate_uid();
    i_cal_component_set_uid(comp, uid);
    g_free(uid);
    i_cal_component_set_summary(comp, event.title.c_str());
    ICalTime* start = event.allDay ? dateValue(event.start, timeZone) : utcValue(event.start);
    i_cal_component_set_dtstart(comp, start);
    g_object_unref(start);
    if (event.allDay) {
        // The calendar's end of an all-day event is the day after its last.
        double last = std::max(event.start, event.end.value_or(event.start));
        const auto after = ZonedCalendar::addingDays(ZonedCalendar::startOfDay(last, timeZone), 1, timeZone);
        ICalTime* end = dateValue(after.value_or(last + 86400), timeZone);
        i_cal_component_set_dtend(comp, end);
        g_object_unref(end);
    } else if (event.end) {
        ICalTime* end = utcValue(*event.end);
        i_cal_component_set_dtend(comp, end);
        g_object_unref(end);
    }
    if (event.notes && !event.notes->empty()) i_cal_component_set_description(comp, event.notes->c_str());
    GError* error = nullptr;
    gchar* created = nullptr;
    bool ok = e_cal_client_create_object_sync(c->client, comp, E_CAL_OPERATION_FLAG_NONE, &created,
                                              call.cancellable, &error);
    // The calendar was opened through a service that has gone since; the
    // call reached nothing, so it is made once more through the one there
    // now.
    if (!ok && unreached(error)) {
        AppLog::write("캘린더를 다시 여는 중: " + failureText(std::exchange(error, nullptr)));
        if ((c = reopen(calendarId, call)))
            ok = e_cal_client_create_object_sync(c->client, comp, E_CAL_OPERATION_FLAG_NONE, &created,
                                                 call.cancellable, &error);
    }
    g_object_unref(comp);
    for (auto& entry : eventCache_) entry.second.fresh = false;
    if (!ok) {
        if (call.cancelled() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            if (error) g_error_free(error);
            return std::unexpected(kLate);
        }
        if (!c || unreached(error)) {
            const std::string why = error ? failureText(error) : openFailure_;
            AppLog::write("캘린더에 일정을 넣지 못함: " + why);
            return std::unexpected(serviceDown() || c ? kNotConnected : std::string("캘린더를 열지 못했어요"));
        }
        AppLog::write("캘린더에 일정을 넣지 못함: " + failureText(error));
        return std::unexpected(std::string("캘린더가 일정을 받지 않았어요"));
    }
    std::string out = text(created);
    g_free(created);
    return out;
}

DesktopCalendar::DesktopCalendar(Options options, QObject* parent)
    : QObject(parent), store_(std::make_unique<Store>(this, options)) {}

// The store closes before the object goes: its thread's last answers are
// dropped with the object's queued calls.
DesktopCalendar::~DesktopCalendar() { store_.reset(); }

void DesktopCalendar::connect(std::function<void(bool)> done) {
    connectWaiters_.push_back(std::move(done));
    if (connectWaiters_.size() > 1) return;
    Store* store = store_.get();
    auto call = store->begin(store->options().waitTime);
    store->post([store, call] {
        bool missing = false;
        const bool ok = store->connect(*call, missing);
        store->answer([owner = store->owner(), ok, missing] { owner->connectAnswered(ok, missing); });
    });
}

void DesktopCalendar::connectAnswered(bool ok, bool missing) {
    connected_ = ok;
    missing_ = !ok && missing;
    for (auto& done : std::exchange(connectWaiters_, {}))
        if (done) done(ok);
}

void DesktopCalendar::read(std::vector<Range> ranges, std::string timeZone, std::function<void(Snapshot)> done) {
    Store* store = store_.get();
    auto call = store->begin(store->options().readTime);
    store->post([store, call, ranges = std::move(ranges), timeZone = std::move(timeZone), done = std::move(done)] {
        auto snapshot = store->read(*call, ranges, timeZone);
        store->answer([done, snapshot = std::move(snapshot)] { done(snapshot); });
    });
}

void DesktopCalendar::create(std::string calendarId, NewEvent event, std::string timeZone,
                             std::function<void(Saved)> done) {
    save(std::nullopt, std::move(calendarId), std::move(event), std::move(timeZone), std::move(done));
}

void DesktopCalendar::create(Own own, NewEvent event, std::string timeZone, std::function<void(Saved)> done) {
    save(std::move(own), {}, std::move(event), std::move(timeZone), std::move(done));
}

void DesktopCalendar::save(std::optional<Own> own, std::string calendarId, NewEvent event, std::string timeZone,
                           std::function<void(Saved)> done) {
    Store* store = store_.get();
    auto call = store->begin(store->options().waitTime);
    store->post([store, call, own = std::move(own), calendarId = std::move(calendarId), event = std::move(event),
                 timeZone = std::move(timeZone), done = std::move(done)] {
        store->save(call, own, calendarId, event, timeZone, [store, done](Saved saved) {
            store->answer([done, saved = std::move(saved)] { done(saved); });
        });
    });
}

DesktopCalendar::Snapshot DesktopCalendar::readNow(std::vector<Range> ranges, std::string timeZone,
                                                   std::stop_token stop) {
    WaitCheck::mayWait("calendar service");
    struct Answer {
        std::mutex mutex;
        std::condition_variable_any given;
        std::optional<Snapshot> snapshot;
    };
    auto answer = std::make_shared<Answer>();
    auto give = [answer](Snapshot snapshot) {
        {
            std::lock_guard lock(answer->mutex);
            answer->snapshot = std::move(snapshot);
        }
        answer->given.notify_all();
    };
    Store* store = store_.get();
    auto call = store->begin(store->options().readTime);
    store->post([store, call, ranges = std::move(ranges), timeZone = std::move(timeZone),
                 give] { give(store->read(*call, ranges, timeZone)); },
                [give] { give({}); });
    std::stop_callback cancel(stop, [call] { g_cancellable_cancel(call->cancellable); });
    std::unique_lock lock(answer->mutex);
    answer->given.wait(lock, stop, [&] { return answer->snapshot.has_value(); });
    return answer->snapshot ? std::move(*answer->snapshot) : Snapshot{};
}

void DesktopCalendar::noteChange() {
    // A burst of changes (an import, a sync) is told once.
    if (changePending_) return;
    changePending_ = true;
    QTimer::singleShot(0, this, [this] {
        changePending_ = false;
        emit changed();
    });
}

void openCalendarApp() {
    GAppInfo* app = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!app) {
        AppLog::write("캘린더 앱을 찾지 못함: text/calendar 를 여는 앱이 없어요");
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch(app, nullptr, nullptr, &error)) {
        AppLog::write(std::string("캘린더 앱을 열지 못함: ") + (error ? error->message : ""));
        if (error) g_error_free(error);
    }
    g_object_unref(app);
}

}  // namespace tessaloom
