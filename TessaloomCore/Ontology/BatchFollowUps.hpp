#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/ScreenCard.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class LLMClient;
class TLDatabase;

// The steps that follow an applied batch, and the calendar the event step
// reads. They belong to other parts of the system and are handed to the
// organizer as functions; a step that is not given is skipped.
struct BatchFollowUps {
    // A calendar event the event step must not suggest again.
    struct KnownEvent {
        std::string title;
        double start = 0;
        bool allDay = false;
        bool operator==(const KnownEvent&) const = default;
    };
    struct MergeResult {
        std::int64_t merged = 0;
        std::vector<std::string> notGoals;
        std::int64_t retired = 0;
        std::string raw;
    };
    struct ThemeOutcome {
        std::int64_t themed = 0;
        std::int64_t retyped = 0;
        std::vector<std::string> created;
        std::int64_t skipped = 0;
        bool operator==(const ThemeOutcome&) const = default;
    };
    using CardsByRow = std::map<int, std::vector<ScreenCard>>;

    // (db, llm, applied rows, cards by row, known events, now, time zone id)
    // → ids of the new event suggestions.
    std::function<std::vector<std::int64_t>(TLDatabase&, LLMClient&, const std::vector<ActivityRow>&,
                                            const CardsByRow&, const std::vector<KnownEvent>&, double,
                                            const std::string&)>
        findEvents;
    // (db, llm, since, now, dry, extra rules) → what the merge did.
    std::function<MergeResult(TLDatabase&, LLMClient&, double, double, bool, const std::string&)> mergeTasks;
    // (db, llm, now, retype all) → absent when no task needed a theme or type.
    std::function<std::optional<ThemeOutcome>(TLDatabase&, LLMClient&, double, bool)> assignThemes;
};

// (from, to) → the calendar's events in that range.
using UpcomingEvents = std::function<std::vector<BatchFollowUps::KnownEvent>(double, double)>;

}  // namespace tessaloom
