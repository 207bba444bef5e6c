#pragma once
#include "TessaloomCore/Memory/Consolidator.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"
#include "TessaloomCore/Storage/Pruner.hpp"

namespace tessaloom {

class TLDatabase;

// Pruning's view of the usage ledger: the ledger's own calendar, the tasks
// its rows give time in a week, and its freeze.
class LedgerPruneLedger final : public PruneLedger {
public:
    explicit LedgerPruneLedger(LedgerBuilder ledger) : ledger_(std::move(ledger)) {}

    const PeriodCalendar& calendar() const override { return ledger_.calendar; }
    std::vector<std::string> activeTasks(Connection& c, const PeriodCalendar::Period& week) const override;
    void freeze(Connection& c, const std::string& day) const override;

private:
    LedgerBuilder ledger_;
};

// The consolidation run's retention steps, carried out by the pruner under
// the stored retention policy.
class PrunerRetention final : public ConsolidationRetention {
public:
    // `db` must outlive this object.
    PrunerRetention(TLDatabase& db, LedgerBuilder ledger);
    PrunerRetention(const PrunerRetention&) = delete;
    PrunerRetention& operator=(const PrunerRetention&) = delete;

    Policy loadPolicy(Connection& c) override;
    std::int64_t dropOffTaskText(Connection& c, double before, const PeriodCalendar& calendar) override;
    Plan plan(double now, const Policy& policy) override;
    Result execute(const Plan& plan, double now, std::stop_token stop) override;
    Reclaim reclaimSpace() override;

private:
    LedgerPruneLedger ledger_;
    Pruner pruner_;
};

}  // namespace tessaloom
