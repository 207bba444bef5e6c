#pragma once
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/Models/EventSuggestion.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace tessaloom {

// Where the user is told of what waits for an answer: file-filing
// suggestions, saved transcripts and new review proposals, and where the
// answers to those announcements come from. The desktop's notification
// service implements it; without one nothing is announced and the screens
// are the only way to the suggestions.
class SuggestionNotifier {
public:
    enum class Action { move, ignore, open };

    virtual ~SuggestionNotifier() = default;
    virtual bool available() const = 0;
    // Announces one suggestion with an id ("file-suggestion-<id>"); a
    // transcript (`recording`) takes the recording texts.
    virtual void notify(const FileSuggestion& suggestion, const std::string& home, bool recording) = 0;
    // Announces a transcript saved without anything to file.
    virtual void notifyTranscript(const std::string& path, const std::string& home) = 0;
    // Announces new review proposals; a second announcement replaces the first.
    virtual void notifyReview(std::int64_t fresh, const std::string& summary) = 0;
    // Takes back the delivered announcement of a suggestion, if any.
    virtual void remove(std::int64_t id) = 0;

    // Set by the app state; called on the GUI thread with the user's answer.
    std::function<void(Action, std::int64_t)> onAction;
    std::function<void()> onReview;

    // Event suggestions ("event-suggestion-<id>"), with the buttons 등록 and
    // 무시; a click on the notification itself opens the tray panel.
    enum class EventAction { registerEvent, ignore, open };
    virtual void notifyEvent(const EventSuggestion&) {}
    virtual void removeEvent(std::int64_t) {}
    // Takes back every event announcement whose suggestion is not in `keep`.
    virtual void pruneEvents(const std::set<std::int64_t>&) {}
    std::function<void(EventAction, std::int64_t)> onEventAction;

    // Asks whether a notification server answers and reports it through
    // `onDenied` (true: nothing can be shown). Desktop servers have no
    // permission to refuse; a missing server is what keeps notices away.
    virtual void checkPermission() {}
    std::function<void(bool)> onDenied;
};

}  // namespace tessaloom
