// The app state's calendar: the calendar service attached to the database,
// the known events handed to the organizer's event step, the announcement of
// new event suggestions and the answers to those announcements.
#include "TessaloomApp/Calendar/CalendarService.hpp"
#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"


namespace tessaloom {

void AppState::setUpCalendar() {
    CalendarServiceOptions options;
    options.defaults = defaults_;
    options.connectors = connectors_.get();
    options.enabled = !isPreview_ && AppFeatures::calendarOn();
    calendar_ = std::make_unique<CalendarService>(std::move(options));
}

void AppState::attachCalendar(TLDatabase* db, Organizer* organizer) {
    // The hook is in place before the first refresh, which already decides
    // the suggestions found in a calendar.
    calendar_->onDecided = [notifier = notifier_](std::int64_t id) {
        if (notifier) notifier->removeEvent(id);
    };
    calendar_->attach(db);
    if (notifier_) {
        std::set<std::int64_t> keep;
        for (const auto& s : calendar_->suggestions()) keep.insert(s.id);
        notifier_->pruneEvents(keep);
    }
    if (organizer) {
        // The organizer's worker is joined before the service goes.
        CalendarService* service = calendar_.get();
        organizer->setUpcomingEvents([service](double from, double to) { return service->knownEvents(from, to); });
    }
}

int AppState::announceEventSuggestions(int limit) {
    if (!AppFeatures::calendarOn()) return 0;
    calendar_->refresh();
    std::set<std::int64_t> keep;
    for (const auto& s : calendar_->suggestions()) keep.insert(s.id);
    if (notifier_) notifier_->pruneEvents(keep);
    auto fresh = calendar_->freshSuggestions();
    if (limit <= 0) return 0;
    if (static_cast<int>(fresh.size()) > limit) fresh.resize(limit);
    if (notifier_ && notifier_->available())
        for (const auto& s : fresh) notifier_->notifyEvent(s);
    return static_cast<int>(fresh.size());
}

void AppState::handleEventNotificationAction(SuggestionNotifier::EventAction action, std::int64_t id) {
    if (!AppFeatures::calendarOn()) return;
    if (action == SuggestionNotifier::EventAction::open) {
        defaults_->setBool("menuCalendarExpanded", true);
        if (openTrayPanel) openTrayPanel();
        else AppLog::write("메뉴 막대 단추를 찾지 못해 창을 열지 못함");
        return;
    }
    calendar_->refresh();
    for (const auto& s : calendar_->suggestions()) {
        if (s.id != id) continue;
        if (action == SuggestionNotifier::EventAction::ignore) calendar_->dismiss(s);
        else calendar_->registerSuggestion(s);
        return;
    }
    AppLog::write("알림 응답 무시: 이미 정한 일정 제안 " + std::to_string(id));
    if (notifier_) notifier_->removeEvent(id);
}

}  // namespace tessaloom
