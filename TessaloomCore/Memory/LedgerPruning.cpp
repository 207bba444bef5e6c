#include "TessaloomCore/Memory/LedgerPruning.hpp"

#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Storage/RetentionPolicy.hpp"
#include "TessaloomCore/Storage/ScreenText.hpp"

namespace tessaloom {

std::vector<std::string> LedgerPruneLedger::activeTasks(Connection& c, const PeriodCalendar::Period& week) const {
    return DigestInput::activeTasks(c, week, ledger_);
}

void LedgerPruneLedger::freeze(Connection& c, const std::string& day) const { ledger_.freeze(c, day); }

PrunerRetention::PrunerRetention(TLDatabase& db, LedgerBuilder ledger)
    : ledger_(std::move(ledger)), pruner_(db, ledger_) {}

ConsolidationRetention::Policy PrunerRetention::loadPolicy(Connection& c) {
    const auto stored = RetentionPolicy::load(c);
    Policy out;
    if (stored.screenTextDays) out.screenTextDays = *stored.screenTextDays;
    out.narrateDigests = stored.narrateDigests;
    out.native = stored;
    return out;
}

std::int64_t PrunerRetention::dropOffTaskText(Connection& c, double before, const PeriodCalendar& calendar) {
    return ScreenText::dropOffTask(c, before, calendar);
}

ConsolidationRetention::Plan PrunerRetention::plan(double now, const Policy& policy) {
    // A policy that did not come from loadPolicy makes the pruner load the stored one.
    std::optional<RetentionPolicy> native;
    if (const auto* p = std::any_cast<RetentionPolicy>(&policy.native)) native = *p;
    auto pruning = pruner_.plan(now, native);

    Plan out;
    for (const auto& day : pruning.days) out.days.push_back(day.day);
    out.consentNeeded = pruning.consentNeeded;
    out.keptReasons = pruning.keptReasons;
    out.blockedReason = pruning.blockedReason;
    out.native = std::move(pruning);
    return out;
}

ConsolidationRetention::Result PrunerRetention::execute(const Plan& plan, double now, std::stop_token stop) {
    const auto* pruning = std::any_cast<PrunePlan>(&plan.native);
    if (!pruning) return {};  // not a plan of ours: nothing is pruned on a guess
    const auto done = pruner_.execute(*pruning, now, stop);
    Result out;
    out.days = done.days;
    for (const auto& [category, n] : done.counts) out.counts[std::string(toString(category))] = n;
    return out;
}

ConsolidationRetention::Reclaim PrunerRetention::reclaimSpace() {
    const auto r = pruner_.reclaimSpace();
    return {r.before, r.after, r.note};
}

}  // namespace tessaloom
