// The calendar service: attached to the database, the known events handed to
// the organizer's event step, the announcement of new event suggestions and
// the answers to those announcements.
#include "TessaloomApp/State/CalendarState.hpp"

#include "TessaloomApp/Calendar/DesktopCalendar.hpp"
#include "TessaloomApp/Model/Organizer.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QPointer>

#include <set>
#include <string>

namespace tessaloom {

namespace {

std::unique_ptr<CalendarService> makeService(const CalendarStateOptions& options) {
    CalendarServiceOptions serviceOptions;
    serviceOptions.defaults = options.defaults;
    serviceOptions.connectors = options.connectors;
    serviceOptions.enabled = !options.preview && options.featureOn;
    return std::make_unique<CalendarService>(std::move(serviceOptions));
}

}  // namespace

CalendarState::CalendarState(CalendarStateOptions options, QObject* parent)
    : CalendarState(options, makeService(options), parent) {}

CalendarState::CalendarState(CalendarStateOptions options, std::unique_ptr<CalendarService> service, QObject* parent)
    : QObject(parent), options_(std::move(options)), service_(std::move(service)) {
    connect(service_.get(), &CalendarService::changed, this, &CalendarState::changed);
}

CalendarState::~CalendarState() = default;

void CalendarState::attachCalendar(TLDatabase* db, Organizer* organizer) {
    const auto notifier = options_.notifier();
    // The hook is in place before the first refresh, which already decides
    // the suggestions found in a calendar.
    service_->onDecided = [notifier](std::int64_t id) {
        if (notifier) notifier->removeEvent(id);
    };
    QPointer<CalendarState> self(this);
    service_->attach(db, [self, notifier] {
        if (!self || !notifier) return;
        std::set<std::int64_t> keep;
        for (const auto& s : self->service_->suggestions()) keep.insert(s.id);
        notifier->pruneEvents(keep);
    });
    if (organizer) {
        // The organizer's worker is joined before the service goes.
        CalendarService* service = service_.get();
        organizer->setUpcomingEvents([service](double from, double to) { return service->knownEvents(from, to); });
    }
}

void CalendarState::announceEventSuggestions(int limit, std::function<void(int)> done) {
    if (!options_.featureOn) {
        if (done) done(0);
        return;
    }
    QPointer<CalendarState> self(this);
    service_->refresh([self, limit, done] {
        if (!self) return;
        const int announced = self->announceFresh(limit);
        if (done) done(announced);
    });
}

int CalendarState::announceFresh(int limit) {
    const auto notifier = options_.notifier();
    std::set<std::int64_t> keep;
    for (const auto& s : service_->suggestions()) keep.insert(s.id);
    if (notifier) notifier->pruneEvents(keep);
    auto fresh = service_->freshSuggestions();
    if (limit <= 0) return 0;
    if (static_cast<int>(fresh.size()) > limit) fresh.resize(limit);
    if (notifier && notifier->available())
        for (const auto& s : fresh) notifier->notifyEvent(s);
    return static_cast<int>(fresh.size());
}

// The limit is taken when the refresh lands: passes applied in a burst share
// the run's three announcements.
void CalendarState::batchPassApplied() {
    if (!options_.featureOn) return;
    QPointer<CalendarState> self(this);
    service_->refresh([self] {
        if (self) self->eventsAnnounced_ += self->announceFresh(3 - self->eventsAnnounced_);
    });
}

void CalendarState::handleEventNotificationAction(SuggestionNotifier::EventAction action, std::int64_t id) {
    if (!options_.featureOn) return;
    if (action == SuggestionNotifier::EventAction::open) {
        options_.defaults->setBool("menuCalendarExpanded", true);
        if (!options_.openTrayPanel()) AppLog::write("메뉴 막대 단추를 찾지 못해 창을 열지 못함");
        return;
    }
    QPointer<CalendarState> self(this);
    service_->refresh([self, action, id] {
        if (!self) return;
        for (const auto& s : self->service_->suggestions()) {
            if (s.id != id) continue;
            const EventSuggestion found = s;
            if (action == SuggestionNotifier::EventAction::ignore) self->service_->dismiss(found);
            else self->service_->registerSuggestion(found);
            return;
        }
        AppLog::write("알림 응답 무시: 이미 정한 일정 제안 " + std::to_string(id));
        if (const auto notifier = self->options_.notifier()) notifier->removeEvent(id);
    });
}

void CalendarState::openCalendarApp() { tessaloom::openCalendarApp(); }

}  // namespace tessaloom
