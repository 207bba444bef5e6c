#include "TessaloomApp/Calendar/CalendarService.hpp"

#include "TessaloomApp/Calendar/DesktopCalendar.hpp"
#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <QPointer>
#include <QUuid>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

namespace tessaloom {
namespace {

constexpr std::string_view kGoogleConnector = "gcal";
const std::string kExpired = "구글 로그인이 만료됐어요. 다시 연결해 주세요.";
const std::string kNotesPrefix = "옴브릭 기록에서 찾은 일정: ";
const std::string kNoStore = "캘린더 서비스에 연결하지 못했어요";
constexpr std::string_view kHiddenKey = CalendarVisibility::settingKey;
constexpr std::string_view kTargetKey = CalendarTarget::settingKey;

bool startsWithGoogle(const std::string& id) { return id.starts_with(CalendarFeed::googlePrefix); }

std::string describe(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e)) return err->description();
    return e.what();
}

bool isUnauthorized(const std::exception& e) {
    const auto* f = dynamic_cast<const GoogleCalendarClient::Failure*>(&e);
    return f && f->kase() == GoogleCalendarClient::Failure::Case::unauthorized;
}

std::optional<std::string> notesOf(const EventSuggestion& s) {
    if (s.evidence.empty()) return std::nullopt;
    return kNotesPrefix + s.evidence;
}

// Runs `then` on `owner`'s thread unless the owner is gone by then.
template <class F>
void onThread(QObject* owner, F then) {
    QMetaObject::invokeMethod(owner, std::move(then), Qt::QueuedConnection);
}

}  // namespace

std::vector<std::int64_t> EventAnnouncer::fresh(const std::vector<std::int64_t>& ids) {
    if (!seen) {
        seen.emplace(ids.begin(), ids.end());
        return {};
    }
    std::vector<std::int64_t> out;
    for (const auto id : ids)
        if (seen->insert(id).second) out.push_back(id);
    return out;
}

CalendarService::CalendarService(CalendarServiceOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      desktop_(std::make_unique<DesktopCalendar>(options_.desktop)) {
    hidden_ = storedHidden();
    if (!options_.enabled) return;
    connectDesktop({});
    // The keyring answers on a worker; until it has, Google is not connected
    // and a load of its calendars waits for the answer.
    if (ConnectorAuth* auth = options_.connectors) {
        signInRead_ = false;
        QPointer<CalendarService> self(this);
        jobs_.start([self, auth](std::stop_token) {
            bool connected = false, available = false;
            try {
                connected = !auth->secrets().load("plugin-" + std::string(kGoogleConnector)).empty();
                available = auth->isAvailable(std::string(kGoogleConnector));
            } catch (const std::exception&) {
                // A keyring that cannot answer leaves Google unconnected.
            }
            onThread(self.data(), [self, connected, available] {
                if (!self) return;
                self->signInRead_ = true;
                self->googleAvailable_ = available;
                if (connected) self->googleConnected_ = true;
                for (auto& load : std::exchange(self->awaitingSignIn_, {})) load();
                self->publish();
            });
        });
    }
    // A refresh never runs inside the store's own callback.
    QObject::connect(desktop_.get(), &DesktopCalendar::changed, this, [this] {
        QTimer::singleShot(0, this, [this] { refresh(); });
    });
}

CalendarService::~CalendarService() { jobs_.stopAll(); }

std::string CalendarService::zone() const {
    return options_.timeZone.empty() ? DateText::currentTimeZoneId() : options_.timeZone;
}
double CalendarService::now() const { return options_.now ? options_.now() : systemNow(); }
UserDefaults& CalendarService::defaults() const {
    return options_.defaults ? *options_.defaults : UserDefaults::standard();
}
bool CalendarService::storeMissing() const { return !granted_ && desktop_->missing(); }
bool CalendarService::connecting() const { return desktop_->connecting(); }

std::optional<std::string> CalendarService::registerFailure(std::int64_t id) const {
    const auto it = registerFailures_.find(id);
    if (it == registerFailures_.end()) return std::nullopt;
    return it->second;
}

std::set<std::string, std::less<>> CalendarService::storedHidden() const {
    std::set<std::string, std::less<>> out;
    const auto json = defaults().jsonValue(std::string(kHiddenKey));
    if (!json) return out;
    const auto parsed = nlohmann::json::parse(*json, nullptr, false);
    if (!parsed.is_array()) return out;
    for (const auto& v : parsed)
        if (v.is_string()) out.insert(v.get<std::string>());
    return out;
}

void CalendarService::attach(TLDatabase* db, std::function<void()> done) {
    if (db) db_ = db;
    QPointer<CalendarService> self(this);
    refresh([self, done] {
        if (!self) return;
        // Everything pending at the first attachment counts as announced.
        if (self->db_ && !self->announcer_.seen) self->freshSuggestions();
        if (done) done();
    });
    if (googleCalendars_.empty()) {
        QTimer::singleShot(0, this, [self] {
            if (self) self->loadGoogle();
        });
    }
}

std::string CalendarService::hex(const std::string& color) {
    const bool ok = color.size() == 7 && color[0] == '#' &&
                    std::all_of(color.begin() + 1, color.end(), [](unsigned char c) { return std::isxdigit(c); });
    if (!ok) return std::string(CalendarFeed::defaultColor);
    std::string out = color;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

void CalendarService::setStatus(std::int64_t id, std::string_view status) {
    EventSuggestionStore(*db_).setStatus(id, status);
}

void CalendarService::decided(std::int64_t id) {
    if (onDecided) onDecided(id);
}

std::vector<EventSuggestion> CalendarService::pendingSuggestions() {
    if (!db_) return {};
    try {
        return EventSuggestionStore(*db_).pending(now(), kPendingLimit);
    } catch (const std::exception&) {
        return {};
    }
}

void CalendarService::refresh(std::function<void()> done) {
    if (done) (reading_ ? afterNextRead_ : afterThisRead_).push_back(std::move(done));
    if (reading_) {
        readAgain_ = true;
        return;
    }
    startRefresh();
}

void CalendarService::startRefresh() {
    granted_ = desktop_->connected();
    if (!granted_) {
        readFailure_.reset();
        suggestions_ = pendingSuggestions();
        desktopSources_.clear();
        mergeSources();
        today_.clear();
        ++changes_;
        publish();
        for (auto& done : std::exchange(afterThisRead_, {})) done();
        return;
    }
    reading_ = true;
    const std::string tz = zone();
    // Each suggestion is compared with the events of its own day: the
    // 86,400 seconds from that day's start. Today's events come in the same
    // read, last.
    std::vector<DesktopCalendar::Range> ranges;
    std::vector<double> days;
    for (const auto& s : pendingSuggestions()) {
        const double day = ZonedCalendar::startOfDay(s.start, tz);
        if (std::find(days.begin(), days.end(), day) != days.end()) continue;
        days.push_back(day);
        ranges.push_back({day, day + 86400});
    }
    const double todayStart = ZonedCalendar::startOfDay(now(), tz);
    const auto todayEnd = ZonedCalendar::addingDays(todayStart, 1, tz);
    if (todayEnd) ranges.push_back({todayStart, *todayEnd});
    QPointer<CalendarService> self(this);
    desktop_->read(ranges, tz, [self, days, hasToday = todayEnd.has_value(), tz](DesktopCalendar::Snapshot read) {
        if (self) self->landRefresh(read, days, hasToday, tz);
    });
}

void CalendarService::landRefresh(const DesktopCalendar::Snapshot& read, const std::vector<double>& days,
                                  bool hasToday, const std::string& tz) {
    reading_ = false;
    readFailure_.reset();
    if (read.cut) readFailure_ = "캘린더 서비스가 제때 답하지 않아 마지막으로 읽은 일정을 보여 줘요";
    // Read again as the answer lands: what was decided while the store was
    // read does not come back.
    auto pending = pendingSuggestions();
    // An event that began earlier and runs into the day holds it from the
    // day's start on (a holiday that began yesterday is in the calendar
    // today). A suggestion whose day was not read (it came meanwhile) is
    // checked by the next read.
    std::set<std::int64_t> found;
    bool unread = false;
    for (const auto& s : pending) {
        const EventFinder::Known known{s.title, s.start, s.allDay};
        const double day = ZonedCalendar::startOfDay(s.start, tz);
        const auto at = std::find(days.begin(), days.end(), day);
        if (at == days.end() || static_cast<std::size_t>(at - days.begin()) >= read.events.size()) {
            unread = true;
            continue;
        }
        const auto& events = read.events[at - days.begin()];
        const bool inCalendar = std::any_of(events.begin(), events.end(), [&](const DesktopCalendar::Event& e) {
            if (e.calendarTitle == ombrikTitle) return false;
            const EventFinder::Known k{e.title.value_or(""), std::max(e.start, day), e.allDay};
            return EventFinder::isSame(k, known, tz);
        });
        if (inCalendar) found.insert(s.id);
    }
    for (const auto& s : pending) {
        if (!found.contains(s.id)) continue;
        if (db_) try {
            setStatus(s.id, EventSuggestionStore::Status::inCalendar);
        } catch (const std::exception&) {
            // Found again, and marked, by the next refresh.
        }
        decided(s.id);
    }
    std::erase_if(pending, [&](const EventSuggestion& s) { return found.contains(s.id); });
    suggestions_ = std::move(pending);

    std::vector<CalendarFeed::Source> list;
    for (const auto& c : read.calendars) list.push_back({c.id, c.title, c.account, hex(c.color), c.writable});
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.account != b.account ? a.account < b.account : a.title < b.title;
    });
    desktopSources_ = std::move(list);
    mergeSources();
    ++changes_;

    if (hasToday && !read.events.empty()) {
        auto todays = read.events.back();
        std::stable_sort(todays.begin(), todays.end(), [](const auto& a, const auto& b) {
            if (a.allDay != b.allDay) return a.allDay;
            return a.start < b.start;
        });
        std::vector<TodayEvent> out;
        for (const auto& e : todays)
            out.push_back({e.id.empty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : e.id,
                           e.title && !e.title->empty() ? *e.title : "제목 없음",
                           e.allDay ? "종일" : DateText::format(e.start, "HH:mm", tz)});
        today_ = std::move(out);
    }
    publish();
    auto done = std::exchange(afterThisRead_, {});
    if (readAgain_ || unread) {
        readAgain_ = false;
        afterThisRead_ = std::exchange(afterNextRead_, {});
        startRefresh();
    }
    for (auto& then : done) then();
}

std::vector<EventFinder::Known> CalendarService::events(double from, double to,
                                                        const std::optional<std::string>& excluding) {
    std::vector<EventFinder::Known> out;
    if (!(to > from)) return out;
    const auto read = desktop_->readNow({{from, to}}, zone());
    if (read.events.empty()) return out;
    for (const auto& e : read.events.front()) {
        if (excluding && e.calendarTitle == *excluding) continue;
        out.push_back({e.title.value_or(""), e.start, e.allDay});
    }
    return out;
}

void CalendarService::connectDesktop(std::function<void(bool)> done) {
    QPointer<CalendarService> self(this);
    desktop_->connect([self, done](bool connected) {
        if (!self) return;
        self->accessError_.reset();
        if (!connected) self->accessError_ = kNoStore;
        self->refresh([self, done] {
            if (self && done) done(self->granted_);
        });
    });
    publish();
}

void CalendarService::requestAccess(std::function<void(bool)> done) {
    if (!desktop_->connected()) return connectDesktop(std::move(done));
    QPointer<CalendarService> self(this);
    refresh([self, done] {
        if (self && done) done(self->granted_);
    });
}

void CalendarService::setVisible(const std::string& id, bool visible) {
    const auto current = storedHidden();
    const auto next = CalendarVisibility::set({current.begin(), current.end()}, id, visible);
    defaults().setJSON(std::string(kHiddenKey), nlohmann::json(next).dump());
    hidden_ = storedHidden();
    ++changes_;
    publish();
}

void CalendarService::mergeSources() {
    sources_ = CalendarFeed::merge(desktopSources_, googleCalendars_);
    target_ = CalendarTarget::resolve(sources_, defaults().stringValue(std::string(kTargetKey)));
}

// MARK: registering and dismissing

void CalendarService::registerSuggestion(const EventSuggestion& suggestion, std::function<void()> done) {
    // One registration of a suggestion at a time: a second would put the
    // event in twice.
    if (registering_.contains(suggestion.id)) {
        if (done) done();
        return;
    }
    registering_.insert(suggestion.id);
    registerFailures_.erase(suggestion.id);
    publish();
    QPointer<CalendarService> self(this);
    auto go = [self, suggestion, done] {
        if (!self) return;
        if (self->target_ && startsWithGoogle(self->target_->id)) {
            self->registerToGoogle(suggestion, self->target_->id.substr(CalendarFeed::googlePrefix.size()),
                                   [self, done] {
                                       if (self) self->refresh();
                                       if (done) done();
                                   });
            return;
        }
        self->requestAccess([self, suggestion, done](bool granted) {
            if (!self) return;
            if (granted) return self->registerToDesktop(suggestion, done);
            self->finishRegistering(suggestion.id, kNoStore);
            if (done) done();
        });
    };
    const auto stored = defaults().stringValue(std::string(kTargetKey));
    if (stored && startsWithGoogle(*stored) && googleCalendars_.empty()) {
        loadGoogle(go);
        return;
    }
    go();
}

void CalendarService::finishRegistering(std::int64_t id, std::optional<std::string> failure) {
    registering_.erase(id);
    if (failure) registerFailures_[id] = "등록하지 못했어요: " + *failure;
    else registerFailures_.erase(id);
    publish();
}

void CalendarService::registerToDesktop(const EventSuggestion& s, std::function<void()> done) {
    DesktopCalendar::NewEvent event;
    event.title = s.title;
    event.start = s.start;
    event.allDay = s.allDay;
    event.end = s.allDay ? s.start : s.end.value_or(CalendarFeed::defaultEnd(s.start, zone()));
    event.notes = notesOf(s);
    QPointer<CalendarService> self(this);
    auto saved = [self, s, done](DesktopCalendar::Saved uid) {
        if (!self) return;
        std::optional<std::string> failure;
        if (!uid) failure = uid.error();
        else if (self->db_) try {
            self->setStatus(s.id, EventSuggestionStore::Status::registered);
        } catch (const std::exception& e) {
            failure = describe(e);
        }
        if (failure) {
            AppLog::write("캘린더 등록 실패: " + *failure);
        } else {
            self->decided(s.id);
            std::erase_if(self->suggestions_, [&](const EventSuggestion& x) { return x.id == s.id; });
        }
        self->finishRegistering(s.id, failure);
        self->refresh();
        if (done) done();
    };
    if (target_) {
        const auto it = std::find_if(desktopSources_.begin(), desktopSources_.end(),
                                     [&](const auto& c) { return c.id == target_->id && c.writable; });
        if (it != desktopSources_.end()) return desktop_->create(it->id, event, zone(), saved);
    }
    desktop_->create(DesktopCalendar::Own{std::string(ombrikTitle), std::string(CalendarFeed::defaultColor)}, event,
                     zone(), saved);
}

void CalendarService::registerToGoogle(const EventSuggestion& s, const std::string& calendarId,
                                       std::function<void()> done) {
    auto client = google();
    const std::string tz = zone();
    QPointer<CalendarService> self(this);
    auto finish = [self, s, done](std::optional<std::string> failure, bool unauthorized) {
        if (!self) return;
        if (!failure) {
            try {
                if (self->db_) self->setStatus(s.id, EventSuggestionStore::Status::registered);
            } catch (const std::exception& e) {
                failure = describe(e);
            }
        }
        if (!failure) {
            self->decided(s.id);
            std::erase_if(self->suggestions_, [&](const EventSuggestion& x) { return x.id == s.id; });
            {
                std::lock_guard lock(self->cacheMutex_);
                self->googleCache_.clear();
            }
            ++self->changes_;
            self->publish();
        } else if (unauthorized) {
            self->setGoogleError(kExpired);
        } else {
            self->setGoogleError("구글 캘린더에 넣지 못했어요: " + *failure);
            AppLog::write("구글 캘린더 등록 실패: " + *failure);
        }
        self->finishRegistering(s.id, unauthorized ? std::optional(kExpired) : failure);
        if (done) done();
    };
    if (!client) {
        finish(kExpired, true);
        return;
    }
    jobs_.start([self, client = *client, s, calendarId, tz, finish](std::stop_token stop) {
        std::optional<std::string> failure;
        bool unauthorized = false;
        try {
            const std::optional<double> end =
                s.allDay ? std::nullopt : std::optional(s.end.value_or(CalendarFeed::defaultEnd(s.start, tz)));
            client.insert(calendarId, s.title, s.start, end, s.allDay, notesOf(s), tz, stop);
        } catch (const std::exception& e) {
            failure = describe(e);
            unauthorized = isUnauthorized(e);
        }
        if (self) onThread(self.data(), [finish, failure, unauthorized] { finish(failure, unauthorized); });
    });
}

void CalendarService::dismiss(const EventSuggestion& s) {
    if (db_) try {
        setStatus(s.id, EventSuggestionStore::Status::dismissed);
    } catch (const std::exception&) {
        // Listed again by the refresh below; the user may dismiss it again.
    }
    decided(s.id);
    registerFailures_.erase(s.id);
    std::erase_if(suggestions_, [&](const EventSuggestion& x) { return x.id == s.id; });
    publish();
    refresh();
}

std::vector<EventSuggestion> CalendarService::freshSuggestions() {
    std::vector<std::int64_t> ids;
    for (const auto& s : suggestions_) ids.push_back(s.id);
    const auto fresh = announcer_.fresh(ids);
    const std::set<std::int64_t> picked(fresh.begin(), fresh.end());
    std::vector<EventSuggestion> out;
    for (const auto& s : suggestions_)
        if (picked.contains(s.id)) out.push_back(s);
    return out;
}

// MARK: Google

std::optional<GoogleCalendarClient> CalendarService::google() const {
    ConnectorAuth* auth = options_.connectors;
    if (!auth) return std::nullopt;
    return GoogleCalendarClient::live(
        [auth](std::stop_token stop) {
            try {
                return auth->token(std::string(kGoogleConnector), stop);
            } catch (const GoogleCalendarClient::Failure&) {
                throw;
            } catch (const std::exception&) {
                // A token that is gone or cannot be refreshed is an expired
                // sign-in to the user, as a rejected one is.
                throw GoogleCalendarClient::Failure::unauthorized();
            }
        },
        options_.googleOrigin);
}

void CalendarService::setGoogleError(std::optional<std::string> error) {
    googleError_ = std::move(error);
    publish();
}

void CalendarService::connectGoogle(std::function<void()> done) {
    googleBusy_ = true;
    publish();
    ConnectorAuth* auth = options_.connectors;
    QPointer<CalendarService> self(this);
    auto finish = [self, done](std::optional<std::string> failure) {
        if (!self) return;
        if (failure) {
            self->googleError_ = "구글 연결 실패: " + *failure;
            self->googleBusy_ = false;
            self->publish();
            if (done) done();
            return;
        }
        self->googleConnected_ = true;
        self->googleError_.reset();
        self->loadGoogle([self, done] {
            if (self) {
                self->googleBusy_ = false;
                self->publish();
            }
            if (done) done();
        });
    };
    if (!auth) {
        finish(std::string("구글 클라이언트 ID가 없어요"));
        return;
    }
    jobs_.start([self, auth, finish](std::stop_token stop) {
        std::optional<std::string> failure;
        try {
            const auto clientID = auth->configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID");
            // Without a client id Google would only show its own error page.
            if (clientID.empty()) throw std::runtime_error("구글 클라이언트 ID가 없어요");
            auth->connectGoogle({std::string(kGoogleConnector)}, clientID, stop);
        } catch (const std::exception& e) {
            failure = describe(e);
        }
        if (self) onThread(self.data(), [finish, failure] { finish(failure); });
    });
}

void CalendarService::disconnectGoogle() {
    if (ConnectorAuth* auth = options_.connectors)
        jobs_.start([auth](std::stop_token) {
            try {
                auth->disconnect(std::string(kGoogleConnector));
            } catch (const std::exception&) {
                // The token may already be gone; what the app holds is dropped anyway.
            }
        });
    googleConnected_ = false;
    googleCalendars_.clear();
    {
        std::lock_guard lock(cacheMutex_);
        googleCache_.clear();
    }
    googleError_.reset();
    if (const auto stored = defaults().stringValue(std::string(kTargetKey)); stored && startsWithGoogle(*stored))
        defaults().remove(std::string(kTargetKey));
    mergeSources();
    ++changes_;
    publish();
}

void CalendarService::loadGoogle(std::function<void()> done) {
    if (!signInRead_) {
        awaitingSignIn_.push_back([this, done] { loadGoogle(done); });
        return;
    }
    auto client = google();
    if (!googleConnected_ || !client) {
        if (done) done();
        return;
    }
    QPointer<CalendarService> self(this);
    jobs_.start([self, client = *client, done](std::stop_token stop) {
        std::optional<std::vector<GoogleCalendarClient::Calendar>> calendars;
        std::string failure;
        bool unauthorized = false;
        try {
            calendars = client.calendars(stop);
        } catch (const std::exception& e) {
            failure = describe(e);
            unauthorized = isUnauthorized(e);
        }
        if (!self) return;
        onThread(self.data(), [self, calendars, failure, unauthorized, done] {
            if (!self) return;
            if (calendars) {
                self->googleCalendars_ = *calendars;
                self->googleError_.reset();
            } else {
                self->googleError_ = unauthorized ? kExpired : "구글 캘린더를 읽지 못했어요: " + failure;
            }
            {
                std::lock_guard lock(self->cacheMutex_);
                self->googleCache_.clear();
            }
            self->mergeSources();
            ++self->changes_;
            self->publish();
            if (done) done();
        });
    });
}

CalendarService::GoogleRead CalendarService::readGoogle(double from, double to,
                                                        const std::vector<CalendarFeed::Source>& sources,
                                                        const std::set<std::string, std::less<>>& skip,
                                                        std::stop_token stop) {
    GoogleRead out;
    auto client = google();
    if (!client) return out;
    for (const auto& source : sources) {
        if (!startsWithGoogle(source.id) || skip.contains(source.id)) continue;
        const std::string calendarId = source.id.substr(CalendarFeed::googlePrefix.size());
        const std::string key = calendarId + "|" + std::to_string(static_cast<long long>(from)) + "|" +
                                std::to_string(static_cast<long long>(to));
        std::optional<std::vector<GoogleCalendarClient::Event>> events;
        {
            std::lock_guard lock(cacheMutex_);
            if (const auto it = googleCache_.find(key);
                it != googleCache_.end() && now() - it->second.first < kGoogleCacheSeconds)
                events = it->second.second;
        }
        if (!events) try {
            events = client->events(calendarId, from, to, stop).events;
            std::lock_guard lock(cacheMutex_);
            googleCache_[key] = {now(), *events};
        } catch (const std::exception& e) {
            if (isUnauthorized(e)) {
                out.unauthorized = true;
                return out;
            }
            AppLog::write("구글 일정 읽기 실패: " + describe(e));
            continue;
        }
        auto items = CalendarFeed::items(*events, calendarId);
        out.items.insert(out.items.end(), items.begin(), items.end());
    }
    return out;
}

namespace {
std::vector<CalendarFeed::Item> itemsOf(const std::vector<DesktopCalendar::Event>& events) {
    std::vector<CalendarFeed::Item> out;
    for (const auto& e : events) {
        const std::string id = e.id.empty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : e.id;
        out.push_back({id + "-" + std::to_string(static_cast<long long>(e.start)),
                       e.title && !e.title->empty() ? *e.title : "제목 없음", e.start, e.end, e.allDay, e.calendarId,
                       e.location, e.notes});
    }
    return out;
}
}  // namespace

std::vector<CalendarFeed::Item> CalendarService::items(double from, double to) {
    if (!(to > from)) return {};
    const auto read = desktop_->readNow({{from, to}}, zone());
    return read.events.empty() ? std::vector<CalendarFeed::Item>{} : itemsOf(read.events.front());
}

void CalendarService::feed(double from, double to, std::function<void(std::vector<JSONValue>)> done) {
    // The page asks for what it shows (a month at most); a longer range is
    // cut so that no page can ask the store for years of occurrences.
    to = std::min(to, from + kFeedRangeSeconds);
    QPointer<CalendarService> self(this);
    auto finish = [self, done](std::vector<CalendarFeed::Item> all) {
        if (!self) return;
        done(CalendarFeed::events(all, self->suggestions_, self->sources_, self->hidden_, self->zone()));
    };
    // Both kinds of calendar are read on a worker: the screen never waits
    // for the store's occurrences or for Google.
    const bool desktop = desktop_->connected() && to > from;
    const bool google = googleConnected_ && options_.connectors;
    jobs_.start([self, this, from, to, desktop, tz = zone(), google, sources = sources_, hidden = hidden_,
                 finish](std::stop_token stop) {
        if (!self) return;
        std::vector<CalendarFeed::Item> all;
        if (desktop) {
            const auto read = desktop_->readNow({{from, to}}, tz, stop);
            if (!read.events.empty()) all = itemsOf(read.events.front());
        }
        GoogleRead read;
        if (google) read = readGoogle(from, to, sources, hidden, stop);
        all.insert(all.end(), read.items.begin(), read.items.end());
        onThread(this, [self, unauthorized = read.unauthorized, all = std::move(all), finish] {
            if (!self) return;
            if (unauthorized) self->setGoogleError(kExpired);
            finish(all);
        });
    });
}

std::vector<EventFinder::Known> CalendarService::knownEvents(double from, double to) {
    struct Snapshot {
        std::vector<CalendarFeed::Source> sources;
        bool google = false;
    };
    auto take = [this] { return Snapshot{sources_, googleConnected_ && options_.connectors}; };
    Snapshot snap;
    if (QThread::currentThread() == thread()) {
        snap = take();
    } else {
        auto promise = std::make_shared<std::promise<Snapshot>>();
        auto future = promise->get_future();
        QMetaObject::invokeMethod(this, [promise, take] { promise->set_value(take()); }, Qt::QueuedConnection);
        // The GUI thread may be waiting for this very worker (a quit): the
        // finder then goes on without the calendar rather than hang.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
        try {
            snap = future.get();
        } catch (const std::exception&) {
            return {};
        }
    }
    std::vector<EventFinder::Known> out = events(from, to, std::nullopt);
    if (!snap.google) return out;
    const auto read = readGoogle(from, to, snap.sources, {}, {});
    if (read.unauthorized) {
        QPointer<CalendarService> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->setGoogleError(kExpired); }, Qt::QueuedConnection);
    }
    for (const auto& item : read.items) out.push_back({item.title, item.start, item.allDay});
    return out;
}

}  // namespace tessaloom
