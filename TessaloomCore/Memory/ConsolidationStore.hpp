#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;

// A task, or a range of days, whose raw records pruning must spare.
struct RetentionPin {
    enum class Kind { task, period };

    std::int64_t id = 0;
    Kind kind = Kind::task;
    std::string key;  // a task key, or "<first day>..<last day>"
    double createdAt = 0;

    bool operator==(const RetentionPin&) const = default;

    // The key of a period pin; the order of the two days does not matter.
    static std::string periodKey(std::string_view from, std::string_view to);
    bool covers(std::string_view day) const;
};

std::string_view toString(RetentionPin::Kind kind);

// The small persistent state of consolidation and retention: key-value
// state, retention pins, shared prompt texts, and moving a task's ledger rows,
// digests and pin when it is merged or retired. Every operation runs inside
// the caller's transaction and opens none of its own.
namespace ConsolidationStore {

namespace Key {
inline constexpr const char* ledgerUntil = "ledger_until";
inline constexpr const char* sealedUntil = "sealed_until";
inline constexpr const char* weekUntil = "week_until";
inline constexpr const char* monthUntil = "month_until";
inline constexpr const char* textPrunedUntil = "text_pruned_until";
inline constexpr const char* batchesPrunedUntil = "batches_pruned_until";
inline constexpr const char* observationsPrunedUntil = "observations_pruned_until";
inline constexpr const char* cardsPrunedUntil = "cards_pruned_until";
inline constexpr const char* aiRequestsPrunedUntil = "ai_requests_pruned_until";
inline constexpr const char* filesPrunedUntil = "files_pruned_until";
inline constexpr const char* firstPruneConsentedAt = "first_prune_consented_at";
inline constexpr const char* policy = "retention_policy";
inline constexpr const char* lastRunAt = "last_run_at";
inline constexpr const char* lastReport = "last_report";
}  // namespace Key

std::optional<std::string> value(std::string_view key, Connection& c);
// An absent value removes the key.
void set(std::string_view key, const std::optional<std::string>& value, Connection& c);
// For the keys that record progress by day: writes the day only when the key
// is missing or holds a smaller day (as text). Returns whether it wrote.
bool raiseDay(std::string_view key, std::string_view day, Connection& c);
// A time as state text: the shortest decimal that reads back the same, an
// integral value with one decimal zero ("1700000000.0").
std::string timeText(double seconds);

std::vector<RetentionPin> pins(Connection& c);
// Pinning an existing kind and key keeps the first row and its time.
void pin(RetentionPin::Kind kind, std::string_view key, double at, Connection& c);
void unpin(RetentionPin::Kind kind, std::string_view key, Connection& c);

// Lower-case hexadecimal SHA-256 of the text's UTF-8 bytes.
std::string promptHash(std::string_view text);
// Stores the prompt once (inside the caller's write transaction) and returns
// its hash, also when the text was already stored.
std::string storePrompt(const std::string& prompt, Connection& c);

// Called by the task merger inside its own write transaction, after the Task
// nodes are merged: the merged task's ledger rows, digests and pin move to the
// surviving task.
void mergeTask(std::string_view from, std::string_view into, double now, Connection& c);
// The retired task's task and app time moves to the off-task key; its other
// ledger rows, its digests and its pin go.
void retireTask(std::string_view taskKey, Connection& c);

}  // namespace ConsolidationStore
}  // namespace tessaloom
