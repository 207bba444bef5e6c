#include "TessaloomCore/Upkeep/UpkeepFollowUps.hpp"

#include "TessaloomCore/Upkeep/TaskMerger.hpp"
#include "TessaloomCore/Upkeep/ThemeStep.hpp"

namespace tessaloom {

void addUpkeepSteps(BatchFollowUps& steps) {
    steps.mergeTasks = [](TLDatabase& db, LLMClient& llm, double since, double now, bool dry,
                          const std::string& extraRules) {
        auto r = TaskMerger::run(db, llm, since, now, dry, extraRules);
        return BatchFollowUps::MergeResult{r.merged, r.notGoals, r.retired, r.raw};
    };
    steps.assignThemes = [](TLDatabase& db, LLMClient& llm, double now, bool retypeAll) {
        return ThemeStep::run(db, llm, now, retypeAll);
    };
}

}  // namespace tessaloom
