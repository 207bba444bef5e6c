#pragma once
#include "TessaloomCore/Memory/LedgerBuilder.hpp"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;
class LLMClient;
class TLDatabase;

// What the consolidation run needs of retention and pruning. The retention
// subsystem implements it; without one the run reads the narration setting
// from the stored policy and prunes nothing.
class ConsolidationRetention {
public:
    virtual ~ConsolidationRetention() = default;

    struct Policy {
        std::optional<std::int64_t> screenTextDays;  // none: kept forever
        bool narrateDigests = true;
        std::any native;  // the retention subsystem's own policy, handed back to plan()
    };
    struct Plan {
        std::vector<std::string> days;
        bool consentNeeded = false;
        std::vector<std::string> keptReasons;
        std::optional<std::string> blockedReason;
        std::any native;
    };
    struct Result {
        std::int64_t days = 0;
        std::map<std::string, std::int64_t> counts;  // by category raw value
    };
    struct Reclaim {
        std::int64_t before = 0, after = 0;
        std::optional<std::string> note;
    };

    virtual Policy loadPolicy(Connection& c) = 0;
    // Inside the caller's write transaction; how many observations lost their text.
    virtual std::int64_t dropOffTaskText(Connection& c, double before, const PeriodCalendar& calendar) = 0;
    virtual Plan plan(double now, const Policy& policy) = 0;
    // Stops between days when `stop` is requested; the days done stay done.
    virtual Result execute(const Plan& plan, double now, std::stop_token stop) = 0;
    virtual Reclaim reclaimSpace() = 0;
};

// The idle-time job that, about once a day, brings the usage ledger up to
// yesterday, writes the digests of closed weeks and months, prunes after the
// user's consent, and records what it did. One run at a time; a run throws
// only CancellationError when stopped, every failure becomes a note of its
// report.
class Consolidator {
public:
    static constexpr double interval = 86400;
    static constexpr int maxWeeksPerRun = 2;
    static constexpr int maxMonthsPerRun = 1;
    static constexpr double closeAfter = 172800;  // a period closes 48 hours after its end

    struct Report {
        double startedAt = 0;
        std::optional<double> finishedAt;
        std::int64_t ledgerDays = 0;
        std::int64_t weekly = 0;
        std::int64_t weeklyDrafts = 0;
        std::int64_t monthly = 0;
        std::int64_t monthlyDrafts = 0;
        std::int64_t prunedDays = 0;
        std::map<std::string, std::int64_t> pruned;
        std::int64_t reclaimedBytes = 0;
        std::vector<std::string> notes;

        bool operator==(const Report&) const = default;

        // One Korean line for the storage screens.
        std::string summary() const;
        // Throws JSONError for a start or finish time that is not finite.
        std::string json() const;
        // None when a key other than "finishedAt" is missing or mistyped.
        static std::optional<Report> fromJSON(std::string_view text);
    };

    Consolidator(const TLDatabase& db, std::shared_ptr<LLMClient> llm, LedgerBuilder ledger,
                 std::function<double()> clock, std::shared_ptr<ConsolidationRetention> retention = nullptr);

    // A run in progress uses the new client for the digests it starts later.
    void setLLM(std::shared_ptr<LLMClient> llm);
    bool isRunning() const { return running_.load(); }
    bool isDue() const;
    // `stop` is looked at between steps and inside the model calls. A stopped
    // run keeps what it finished (ledger days, digests, pruned days) but
    // records no run, so it is due again at the next start.
    Report run(bool prune, bool ledgerOnly, std::optional<bool> narrate, std::stop_token stop = {});

    // The ledger step alone: every day from three days before "ledger_until"
    // (or the first batched day) through yesterday, seven days per write.
    std::int64_t refreshLedger(double now, std::stop_token stop = {});

    const LedgerBuilder& ledger() const { return ledger_; }

private:
    struct Level;
    std::vector<PeriodCalendar::Period> periodsToCheck(PeriodCalendar::Level level, double now);
    std::optional<double> firstUnsealedActivity();
    std::int64_t unbatchedBefore(double time);
    bool isMonthReady(const PeriodCalendar::Period& month, double now, std::string& why);
    void digestLoop(const Level& level, double now, bool narrate, bool& llmFailed, Report& report,
                    std::stop_token stop);
    void pruneSteps(double now, const ConsolidationRetention::Policy& policy, Report& report, std::stop_token stop);
    Report finish(Report report);
    std::shared_ptr<LLMClient> currentLLM() const;

    const TLDatabase& db_;
    LedgerBuilder ledger_;
    std::function<double()> clock_;
    std::shared_ptr<ConsolidationRetention> retention_;
    mutable std::mutex llmMutex_;
    std::shared_ptr<LLMClient> llm_;
    std::atomic<bool> running_{false};
    // Start of the last finished run, kept in memory as well: when the state
    // cannot be written (a full disk), the run still waits its interval.
    std::atomic<double> lastRunAt_{-1};
};

// A byte count as a file size ("2 MB").
std::string fileSizeText(std::int64_t bytes);

}  // namespace tessaloom
