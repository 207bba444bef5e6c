#include "TessaloomApp/Model/BatchOrganizer.hpp"

#include "TessaloomCore/Calendar/EventFinder.hpp"
#include "TessaloomCore/Ontology/OntologyBatcher.hpp"
#include "TessaloomCore/Upkeep/UpkeepFollowUps.hpp"

#include <atomic>

namespace tessaloom {
namespace {

BatchFollowUps followUps(std::atomic<int>& newSuggestions) {
    BatchFollowUps steps;
    steps.findEvents = [&newSuggestions](TLDatabase& db, LLMClient& llm, const std::vector<ActivityRow>& rows,
                                         const BatchFollowUps::CardsByRow& cards,
                                         const std::vector<BatchFollowUps::KnownEvent>& known, double now,
                                         const std::string& timeZone) {
        auto ids = EventFinder::run(db, llm, rows, cards, known, now, timeZone);
        newSuggestions += static_cast<int>(ids.size());
        return ids;
    };
    addUpkeepSteps(steps);
    return steps;
}

class BatchOrganizer final : public Organizer {
public:
    explicit BatchOrganizer(const OrganizerSetup& s)
        : batcher_(*s.db, s.llm, s.config, s.judge, s.home) {
        batcher_.setFollowUps(followUps(newSuggestions_));
    }

    OrganizerOutcome runIfDue(bool force, std::stop_token stop) override {
        const BatchOutcome b = batcher_.runIfDue(force, stop);
        OrganizerOutcome out;
        switch (b.kind) {
        case BatchOutcome::Kind::skipped: out.kind = OrganizerOutcome::Kind::skipped; break;
        case BatchOutcome::Kind::failed:
            out.kind = OrganizerOutcome::Kind::failed;
            out.message = b.text;
            break;
        case BatchOutcome::Kind::ok:
            out.kind = OrganizerOutcome::Kind::ok;
            out.sessions = b.stats.sessions + b.stats.sessionsExtended;
            out.tasksCreated = b.stats.tasksCreated;
            out.resources = b.stats.resources;
            out.deferredJudgmentRows = b.stats.deferredJudgmentRows;
            break;
        }
        return out;
    }

    void setModels(std::shared_ptr<LLMClient> organizer, ActivityJudging judge) override {
        batcher_.setModels(std::move(organizer), std::move(judge));
    }
    void setScreenCards(bool on) override { batcher_.setScreenCards(on); }
    int takeNewEventSuggestions() override { return newSuggestions_.exchange(0); }
    void setUpcomingEvents(UpcomingEvents events) override { batcher_.setUpcomingEvents(std::move(events)); }
    bool assignThemes() override { return batcher_.assignThemes(std::nullopt).has_value(); }

private:
    std::atomic<int> newSuggestions_{0};  // declared first: the follow-up steps hold it
    OntologyBatcher batcher_;
};

}  // namespace

std::unique_ptr<Organizer> makeBatchOrganizer(const OrganizerSetup& setup) {
    return std::make_unique<BatchOrganizer>(setup);
}

}  // namespace tessaloom
