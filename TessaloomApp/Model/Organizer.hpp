#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/Memory/BatchConfig.hpp"
#include "TessaloomCore/Ontology/BatchFollowUps.hpp"
#include "TessaloomCore/Ontology/Staged/ActivityJudging.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tessaloom {

class LLMClient;
class TLDatabase;

// What one organizing pass came to.
struct OrganizerOutcome {
    enum class Kind { skipped, ok, failed };
    Kind kind = Kind::skipped;
    std::int64_t sessions = 0;  // new and extended sessions together
    std::int64_t tasksCreated = 0;
    std::int64_t resources = 0;
    std::optional<std::int64_t> deferredJudgmentRows;
    std::string message;  // with `failed`
};

// The batch organizer as the app state drives it. Calls block and run on a
// worker thread, one at a time.
class Organizer {
public:
    virtual ~Organizer() = default;
    virtual OrganizerOutcome runIfDue(bool force, std::stop_token stop) = 0;
    virtual void setModels(std::shared_ptr<LLMClient> organizer, ActivityJudging judge) = 0;
    virtual void setScreenCards(bool on) = 0;
    // New event suggestions found since the last call, for notifications.
    virtual int takeNewEventSuggestions() { return 0; }
    // The theme step on its own, as the program starts; whether it changed
    // the graph. Returns at once when theme assignment is off.
    virtual bool assignThemes() { return false; }
    // The events already in the user's calendars, asked for before each
    // event-finding pass from the organizer's thread.
    virtual void setUpcomingEvents(UpcomingEvents) {}
};

struct OrganizerSetup {
    TLDatabase* db = nullptr;
    std::shared_ptr<LLMClient> llm;
    BatchConfig config;
    ActivityJudging judge;
    std::string home;
};

// Builds the program's organizer. Set once before the app state is made;
// without it the batch loop logs that there is nothing to organize with.
using OrganizerFactory = std::function<std::unique_ptr<Organizer>(const OrganizerSetup&)>;
OrganizerFactory& organizerFactory();

}  // namespace tessaloom
