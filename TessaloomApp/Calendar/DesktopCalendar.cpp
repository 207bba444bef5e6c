#include "TessaloomApp/Calendar/DesktopCalendar.hpp"

#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <QTimer>

// GLib's headers use the word Qt reserves for signal sections.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

namespace tessaloom {
namespace {

// A calendar is opened without waiting for its backend to come online: a
// network calendar that is slow, or a birthday calendar without an address
// book service, must not hold the screen; they answer what they have.
constexpr guint32 kConnectSeconds = static_cast<guint32>(-1);  // do not wait
constexpr std::chrono::seconds kListedWithin{30};

std::string text(const gchar* s) { return s ? std::string(s) : std::string(); }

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

}  // namespace

struct DesktopCalendar::Client {
    ECalClient* client = nullptr;
    ECalClientView* view = nullptr;
    std::vector<gulong> handlers;
    ~Client() {
        if (view) {
            for (auto h : handlers) g_signal_handler_disconnect(view, h);
            e_cal_client_view_stop(view, nullptr);
            g_object_unref(view);
        }
        if (client) g_object_unref(client);
    }
};

DesktopCalendar::DesktopCalendar(QObject* parent) : QObject(parent) {}

DesktopCalendar::~DesktopCalendar() {
    clients_.clear();
    if (registry_) {
        for (auto h : registryHandlers_) g_signal_handler_disconnect(registry_, h);
        g_object_unref(registry_);
    }
}

bool DesktopCalendar::connect() {
    if (registry_) return true;
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
        // Only the bus's own answer that no such service exists means the
        // store is not installed; a time-out or a crash of the registry may
        // pass on the next try.
        missing_ = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
        AppLog::write("캘린더 저장소에 연결하지 못함: " + failureText(error));
        return false;
    }
    missing_ = false;
    registry_ = registry;
    // A calendar that went away or was switched off takes its connection
    // with it; one that was only changed (renamed, recoloured, gone online)
    // keeps it.
    for (const char* signal : {"source-removed", "source-disabled"})
        registryHandlers_.push_back(g_signal_connect_swapped(
            registry, signal, G_CALLBACK(+[](DesktopCalendar* self, ESource* source) {
                onRegistryChange(nullptr, source, self);
            }), this));
    for (const char* signal : {"source-added", "source-changed", "source-enabled"})
        registryHandlers_.push_back(g_signal_connect_swapped(
            registry, signal, G_CALLBACK(+[](DesktopCalendar* self, ESource*) {
                onRegistryChange(nullptr, nullptr, self);
            }), this));
    return true;
}

void DesktopCalendar::onRegistryChange(void*, void* source, void* self) {
    auto* me = static_cast<DesktopCalendar*>(self);
    if (source) me->clients_.erase(text(e_source_get_uid(E_SOURCE(source))));
    me->announceChange();
}

void DesktopCalendar::onViewChange(void*, void*, void* self) { static_cast<DesktopCalendar*>(self)->announceChange(); }

void DesktopCalendar::announceChange() {
    ++generation_;
    calendarCache_.reset();
    eventCache_.clear();
    // A burst of changes (an import, a sync) is told once.
    if (changePending_) return;
    changePending_ = true;
    QTimer::singleShot(0, this, [this] {
        changePending_ = false;
        emit changed();
    });
}

DesktopCalendar::Client* DesktopCalendar::client(const std::string& id) {
    // A calendar that could not be opened is not tried again until the
    // registry reports a change of it.
    if (auto it = clients_.find(id); it != clients_.end()) return it->second.get();
    if (!registry_) return nullptr;
    ESource* source = e_source_registry_ref_source(static_cast<ESourceRegistry*>(registry_), id.c_str());
    if (!source) return nullptr;
    GError* error = nullptr;
    EClient* connected = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, nullptr,
                                                   &error);
    g_object_unref(source);
    if (!connected) {
        AppLog::write("캘린더를 열지 못함: " + failureText(error));
        clients_.emplace(id, nullptr);
        return nullptr;
    }
    auto c = std::make_unique<Client>();
    c->client = E_CAL_CLIENT(connected);
    ECalClientView* view = nullptr;
    if (e_cal_client_get_view_sync(c->client, "#t", &view, nullptr, &error)) {
        c->view = view;
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            c->handlers.push_back(g_signal_connect_swapped(
                view, signal, G_CALLBACK(+[](DesktopCalendar* self, GSList* objects) {
                    onViewChange(nullptr, objects, self);
                }), this));
        e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        e_cal_client_view_start(view, &error);
        if (error) AppLog::write("캘린더 변경을 지켜보지 못함: " + failureText(error));
    } else {
        AppLog::write("캘린더 변경을 지켜보지 못함: " + failureText(error));
    }
    return clients_.emplace(id, std::move(c)).first->second.get();
}

std::vector<DesktopCalendar::Calendar> DesktopCalendar::calendars() {
    std::vector<Calendar> out;
    if (!registry_) return out;
    if (calendarCache_) return *calendarCache_;
    auto* registry = static_cast<ESourceRegistry*>(registry_);
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = sources; l; l = l->next) {
        ESource* source = E_SOURCE(l->data);
        Calendar c;
        c.id = text(e_source_get_uid(source));
        c.title = text(e_source_get_display_name(source));
        if (const gchar* parent = e_source_get_parent(source)) {
            if (ESource* p = e_source_registry_ref_source(registry, parent)) {
                c.account = text(e_source_get_display_name(p));
                g_object_unref(p);
            }
        }
        auto* ext = static_cast<ESourceSelectable*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        gchar* color = e_source_selectable_dup_color(ext);
        c.color = upperColor(text(color));
        g_free(color);
        if (Client* cl = client(c.id)) c.writable = !e_client_is_readonly(E_CLIENT(cl->client));
        out.push_back(std::move(c));
    }
    g_list_free_full(sources, g_object_unref);
    calendarCache_ = out;
    return out;
}

namespace {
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
                                                          GCancellable* cancellable) {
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
}  // namespace

struct DesktopCalendar::Reading {
    struct Part {
        Calendar calendar;
        ECalClient* client = nullptr;  // a reference of the read's own
        std::size_t range = 0;
        std::optional<std::vector<Event>> events;  // set once read whole
    };
    std::vector<Range> ranges;
    std::string timeZone;
    std::uint64_t generation = 0;
    std::vector<std::vector<Event>> cached;  // per range, what the cache held
    std::vector<Part> parts;                 // calendar and range pairs still to read
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;  // guards the parts' events and `finished`
    std::condition_variable ended;
    bool finished = false;

    ~Reading() {
        for (auto& p : parts)
            if (p.client) g_object_unref(p.client);
        g_object_unref(cancellable);
    }
};

std::shared_ptr<DesktopCalendar::Reading> DesktopCalendar::prepare(const std::vector<Range>& ranges,
                                                                   const std::string& timeZone) {
    auto reading = std::make_shared<Reading>();
    reading->ranges = ranges;
    reading->timeZone = timeZone;
    reading->generation = generation_;
    reading->cached.resize(ranges.size());
    if (!registry_) return reading;
    if (eventCache_.size() > 64) eventCache_.clear();
    const auto list = calendars();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (!(ranges[i].to > ranges[i].from)) continue;
        for (const auto& calendar : list) {
            const auto key = std::make_tuple(calendar.id, ranges[i].from, ranges[i].to, timeZone);
            if (const auto hit = eventCache_.find(key); hit != eventCache_.end()) {
                reading->cached[i].insert(reading->cached[i].end(), hit->second.begin(), hit->second.end());
                continue;
            }
            Client* c = client(calendar.id);
            if (!c) continue;
            e_cal_client_set_default_timezone(c->client, zoneFor(timeZone));
            reading->parts.push_back({calendar, E_CAL_CLIENT(g_object_ref(c->client)), i, std::nullopt});
        }
    }
    return reading;
}

std::vector<std::vector<DesktopCalendar::Event>> DesktopCalendar::run(const std::shared_ptr<Reading>& reading) {
    if (!reading->parts.empty()) {
        std::thread worker([reading] {
            for (auto& part : reading->parts) {
                auto read = expand(part.client, part.calendar, reading->ranges[part.range], reading->timeZone,
                                   reading->cancellable);
                std::lock_guard lock(reading->mutex);
                part.events = std::move(read);
            }
            std::lock_guard lock(reading->mutex);
            reading->finished = true;
            reading->ended.notify_all();
        });
        std::unique_lock lock(reading->mutex);
        if (reading->ended.wait_for(lock, readTime, [&] { return reading->finished; })) {
            lock.unlock();
            worker.join();
        } else {
            // The store keeps its thread until it notices the cancel; nothing
            // waits for it.
            g_cancellable_cancel(reading->cancellable);
            worker.detach();
            AppLog::write("캘린더 일정 읽기가 길어져 멈춤");
        }
    }
    std::lock_guard lock(reading->mutex);
    auto out = reading->cached;
    for (const auto& part : reading->parts)
        if (part.events) out[part.range].insert(out[part.range].end(), part.events->begin(), part.events->end());
    for (std::size_t i = 0; i < out.size(); ++i) keepOverlapping(out[i], reading->ranges[i]);
    return out;
}

void DesktopCalendar::keep(Reading& r) {
    // What was read before the store changed may be out of date already.
    if (r.generation != generation_) return;
    std::lock_guard lock(r.mutex);
    for (const auto& part : r.parts) {
        if (!part.events) continue;
        const auto& range = r.ranges[part.range];
        eventCache_[std::make_tuple(part.calendar.id, range.from, range.to, r.timeZone)] = *part.events;
    }
}

std::vector<std::vector<DesktopCalendar::Event>> DesktopCalendar::events(const std::vector<Range>& ranges,
                                                                         const std::string& timeZone) {
    auto reading = prepare(ranges, timeZone);
    auto out = run(reading);
    keep(*reading);
    return out;
}

std::vector<DesktopCalendar::Event> DesktopCalendar::events(double from, double to, const std::string& timeZone) {
    return events(std::vector<Range>{{from, to}}, timeZone).front();
}

std::string DesktopCalendar::create(const std::string& calendarId, const NewEvent& event,
                                    const std::string& timeZone) {
    Client* c = client(calendarId);
    if (!c) throw Failure("캘린더를 열지 못했어요");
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
    const bool ok = e_cal_client_create_object_sync(c->client, comp, E_CAL_OPERATION_FLAG_NONE, &created, nullptr,
                                                    &error);
    g_object_unref(comp);
    ++generation_;
    eventCache_.clear();
    if (!ok) throw Failure(failureText(error));
    std::string out = text(created);
    g_free(created);
    return out;
}

std::string DesktopCalendar::createCalendar(const std::string& title, const std::string& color) {
    if (!registry_) throw Failure("일정을 담을 캘린더 계정이 없어요");
    auto* registry = static_cast<ESourceRegistry*>(registry_);
    // The calendar lives on this computer; where the desktop has no local
    // account, beside the default calendar.
    std::string parent;
    std::string backend = "local";
    if (ESource* local = e_source_registry_ref_source(registry, "local-stub")) {
        parent = "local-stub";
        g_object_unref(local);
    } else if (ESource* fallback = e_source_registry_ref_default_calendar(registry)) {
        parent = text(e_source_get_parent(fallback));
        backend = text(e_source_backend_get_backend_name(
            E_SOURCE_BACKEND(e_source_get_extension(fallback, E_SOURCE_EXTENSION_CALENDAR))));
        g_object_unref(fallback);
    }
    if (parent.empty()) throw Failure("일정을 담을 캘린더 계정이 없어요");
    GError* error = nullptr;
    ESource* source = e_source_new(nullptr, nullptr, &error);
    if (!source) throw Failure(failureText(error));
    e_source_set_parent(source, parent.c_str());
    e_source_set_display_name(source, title.c_str());
    auto* ext = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), backend.c_str());
    e_source_selectable_set_color(E_SOURCE_SELECTABLE(ext), color.c_str());
    const bool ok = e_source_registry_commit_source_sync(registry, source, nullptr, &error);
    calendarCache_.reset();
    std::string uid = text(e_source_get_uid(source));
    g_object_unref(source);
    if (!ok) throw Failure(failureText(error));
    // The commit gives up waiting for the registry to list the new calendar
    // after two seconds, which a busy machine can exceed, and the calendar
    // service's own process learns of it later still: until both have, it
    // cannot be opened (not listed, or "no such source"), and the first event
    // put into it would fail. Opening it waits for both (the registry's own
    // thread lists it meanwhile).
    const auto deadline = std::chrono::steady_clock::now() + kListedWithin;
    while (!client(uid)) {
        clients_.erase(uid);  // a failed opening is otherwise kept
        if (std::chrono::steady_clock::now() >= deadline) {
            ESource* listed = e_source_registry_ref_source(registry, uid.c_str());
            if (!listed) throw Failure("새 캘린더가 캘린더 저장소에 나타나지 않았어요");
            g_object_unref(listed);
            throw Failure("새 캘린더를 열지 못했어요");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return uid;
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
