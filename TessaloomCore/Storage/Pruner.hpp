#pragma once
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/RetentionPolicy.hpp"
#include "TessaloomCore/Storage/RetentionState.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

enum class PruneCategory { screenText, batchLog, observations, screenCards, aiRequests, fileEvents };

inline constexpr std::array<PruneCategory, 6> allPruneCategories{
    PruneCategory::screenText,  PruneCategory::batchLog,   PruneCategory::observations,
    PruneCategory::screenCards, PruneCategory::aiRequests, PruneCategory::fileEvents};

std::string_view toString(PruneCategory category);
std::optional<PruneCategory> pruneCategory(std::string_view raw);
RetentionPolicy::Item retentionItem(PruneCategory category);

// What a prune would remove now, by day and category, and what it sets
// aside and why. Planning never writes.
struct PrunePlan {
    struct Day {
        std::string day;                          // "yyyy-MM-dd"
        std::vector<PruneCategory> categories;    // ordered by raw value as text
        bool operator==(const Day&) const = default;
    };

    std::vector<Day> days;                        // ascending
    std::map<PruneCategory, std::int64_t> counts; // only entries above 0
    std::int64_t estimatedBytes = 0;
    std::optional<std::string> blockedReason;     // the first week still waiting
    std::vector<std::string> keptWeeks;           // week ids set aside, each once
    std::vector<std::string> keptReasons;         // one per kept week
    bool consentNeeded = false;

    bool operator==(const PrunePlan&) const = default;
    bool isEmpty() const { return days.empty(); }
    std::optional<std::string> firstDay() const;
    std::optional<std::string> lastDay() const;
};

struct PruneResult {
    int days = 0;
    std::map<PruneCategory, std::int64_t> counts;
    std::optional<std::string> sealedUntil;
    bool operator==(const PruneResult&) const = default;
};

struct ReclaimResult {
    std::int64_t before = 0;
    std::int64_t after = 0;
    bool vacuumed = false;
    std::optional<std::string> note;
    bool operator==(const ReclaimResult&) const = default;
    std::int64_t reclaimed() const { return before > after ? before - after : 0; }
};

class PruneError : public Error {
public:
    enum class Case { consentRequired };
    explicit PruneError(Case c = Case::consentRequired) : case_(c) {}
    Case kase() const { return case_; }
    std::string description() const override;

private:
    Case case_;
};

// What pruning needs of the usage ledger, which lives above the store: the
// calendar of every day and week key, the tasks a week's digests must cover,
// and the freeze that keeps a day's usage figures once its raw records go.
class PruneLedger {
public:
    virtual ~PruneLedger() = default;
    virtual const PeriodCalendar& calendar() const = 0;
    // Keys of the Task nodes with ledger time in the week, inside the
    // caller's transaction.
    virtual std::vector<std::string> activeTasks(Connection& c, const PeriodCalendar::Period& week) const = 0;
    // Recomputes the day's ledger rows unless frozen, then freezes them,
    // inside the caller's write transaction.
    virtual void freeze(Connection& c, const std::string& day) const = 0;
};

// Plans and carries out the pruning of raw records by the retention policy,
// and gives freed space back to the disk.
class Pruner {
public:
    // How long after its end a week counts as closed.
    static constexpr double closeDelay = 172800;

    struct Wait {
        std::string reason;
        bool operator==(const Wait&) const = default;
    };
    struct Keep {
        std::string reason;
        bool operator==(const Keep&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    using WeekState = std::variant<Wait, Keep, Ready>;

    Pruner(TLDatabase& db, const PruneLedger& ledger) : db_(&db), ledger_(&ledger) {}

    // In one read transaction; no policy loads the stored one.
    PrunePlan plan(double now, const std::optional<RetentionPolicy>& policy = std::nullopt) const;
    // The same inside a transaction the caller holds.
    PrunePlan plan(Connection& c, double now, const RetentionPolicy& policy) const;

    // One write transaction per day; refuses without the user's consent.
    // A stop ends it between days, with the days done kept. Throws
    // PruneError, DatabaseError.
    PruneResult execute(const PrunePlan& plan, double now, std::stop_token stop = {}) const;

    // Vacuums (fully once, incrementally afterwards), optimizes the search
    // indexes and truncates the write-ahead log. No free-space figure makes
    // it ask the file system. Throws DatabaseError.
    ReclaimResult reclaimSpace(std::optional<std::int64_t> freeDiskBytes = std::nullopt) const;

    WeekState state(const PeriodCalendar::Period& week, Connection& c, double now, const RetentionPolicy& policy) const;
    std::int64_t count(PruneCategory category, Connection& c, double start, double end,
                       const std::vector<std::int64_t>& pinnedTasks) const;
    std::int64_t estimate(const std::vector<PruneCategory>& categories, Connection& c, double start, double end,
                          const std::vector<std::int64_t>& pinnedTasks) const;
    std::optional<double> earliestData(PruneCategory category, Connection& c) const;
    std::vector<std::int64_t> pinnedTaskIds(Connection& c, const std::vector<RetentionState::Pin>& pins) const;
    static std::string notPinned(std::string_view column, const std::vector<std::int64_t>& ids);

    // `files` gains the screenshot paths of the rows deleted; which of them
    // no remaining row names is for the caller to tell.
    std::int64_t prune(PruneCategory category, Connection& c, double start, double end,
                       const std::vector<std::int64_t>& pinnedTasks, bool sealed,
                       const std::vector<RetentionState::Pin>& pins, const std::set<std::string>& keptWeeks,
                       std::set<std::string>& files) const;
    static std::int64_t deleteUnreferencedTexts(const std::vector<std::int64_t>& ids, Connection& c);
    std::int64_t fileBytes() const;
    std::optional<std::int64_t> volumeFreeBytes() const;
    // Why a full vacuum must wait, or none when it may run now: it writes a
    // second copy of the database, so it needs twice its size free, and a
    // free space that cannot be learnt is not assumed to be enough.
    static std::optional<std::string> vacuumPostponed(bool onDisk, std::optional<std::int64_t> freeBytes,
                                                      std::int64_t databaseBytes);

private:
    // Rows of the week not yet judged by the batcher: their week is not
    // summarised, whatever its digests say.
    static std::int64_t unorganisedRows(Connection& c, double start, double end);
    // `files` receives the screenshot files of the deleted rows that no
    // remaining row names, listed in the day's write to go after it.
    std::map<PruneCategory, std::int64_t> pruneDay(Connection& c, const PrunePlan::Day& day, double start,
                                                   double end, const std::set<std::string>& keptWeeks,
                                                   std::vector<std::string>& files) const;

    TLDatabase* db_;
    const PruneLedger* ledger_;
};

}  // namespace tessaloom
