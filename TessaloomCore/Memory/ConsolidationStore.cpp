#include "TessaloomCore/Memory/ConsolidationStore.hpp"

#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include <cmath>
#include <fmt/format.h>

namespace tessaloom {

std::string RetentionPin::periodKey(std::string_view from, std::string_view to) {
    if (to < from) std::swap(from, to);
    return fmt::format("{}..{}", from, to);
}

bool RetentionPin::covers(std::string_view day) const {
    if (kind == Kind::task) return false;
    const auto sep = key.find("..");
    if (sep == std::string::npos) return false;
    const std::string_view k = key;
    const auto first = k.substr(0, sep);
    const auto second = k.substr(sep + 2);
    if (second.find("..") != std::string_view::npos) return false;
    return first <= day && day <= second;
}

std::string_view toString(RetentionPin::Kind kind) { return kind == RetentionPin::Kind::task ? "task" : "period"; }

namespace ConsolidationStore {

std::optional<std::string> value(std::string_view key, Connection& c) {
    auto q = c.prepare("SELECT value FROM consolidation_state WHERE key = ?");
    q.bind(1, key);
    if (!q.step()) return std::nullopt;
    return q.optText(0);
}

void set(std::string_view key, const std::optional<std::string>& value, Connection& c) {
    if (value)
        c.run("INSERT INTO consolidation_state(key, value) VALUES (?, ?) "
              "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              key, *value);
    else
        c.run("DELETE FROM consolidation_state WHERE key = ?", key);
}

bool raiseDay(std::string_view key, std::string_view day, Connection& c) {
    const auto stored = value(key, c);
    if (stored && *stored >= day) return false;
    set(key, std::string(day), c);
    return true;
}

std::string timeText(double seconds) {
    if (std::isfinite(seconds) && seconds == std::trunc(seconds) && std::fabs(seconds) < 1e15)
        return fmt::format("{}.0", static_cast<std::int64_t>(seconds));
    return fmt::format("{}", seconds);
}

std::vector<RetentionPin> pins(Connection& c) {
    auto q = c.prepare("SELECT * FROM retention_pins ORDER BY created_at");
    std::vector<RetentionPin> out;
    while (q.step()) {
        const auto kind = q.text("kind");
        RetentionPin p;
        if (kind == "task")
            p.kind = RetentionPin::Kind::task;
        else if (kind == "period")
            p.kind = RetentionPin::Kind::period;
        else
            continue;
        p.id = q.int64("id");
        p.key = q.text("key");
        p.createdAt = q.real("created_at");
        out.push_back(std::move(p));
    }
    return out;
}

void pin(RetentionPin::Kind kind, std::string_view key, double at, Connection& c) {
    c.run("INSERT OR IGNORE INTO retention_pins(kind, key, created_at) VALUES (?, ?, ?)", toString(kind), key, at);
}

void unpin(RetentionPin::Kind kind, std::string_view key, Connection& c) {
    c.run("DELETE FROM retention_pins WHERE kind = ? AND key = ?", toString(kind), key);
}

std::string promptHash(std::string_view text) { return Crypto::sha256Hex(text); }

std::string storePrompt(const std::string& prompt, Connection& c) {
    std::string hash = promptHash(prompt);
    c.run("INSERT OR IGNORE INTO prompt_blobs(hash, text) VALUES (?, ?)", hash, prompt);
    return hash;
}

namespace {

// Adds moved rows into existing ones: time and hits add up, the span widens,
// and a frozen row stays frozen.
constexpr const char* kAddOnConflict =
    "ON CONFLICT(day, task_key, target_kind, target_key) DO UPDATE SET "
    "seconds = usage_ledger.seconds + excluded.seconds, "
    "first_at = MIN(usage_ledger.first_at, excluded.first_at), "
    "last_at = MAX(usage_ledger.last_at, excluded.last_at), "
    "hits = usage_ledger.hits + excluded.hits, "
    "frozen = MAX(usage_ledger.frozen, excluded.frozen)";

}  // namespace

void mergeTask(std::string_view from, std::string_view into, double now, Connection& c) {
    if (from == into) return;
    c.run(std::string("INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, "
                      "hits, frozen) "
                      "SELECT day, ?, target_kind, CASE WHEN target_kind = 'task' THEN ? ELSE target_key END, "
                      "seconds, first_at, last_at, hits, frozen FROM usage_ledger WHERE task_key = ? ") +
              kAddOnConflict,
          into, into, from);
    c.run("DELETE FROM usage_ledger WHERE task_key = ?", from);
    DigestStore::mergeTask(from, into, now, c);
    const auto pinned =
        c.scalarInt("SELECT EXISTS(SELECT 1 FROM retention_pins WHERE kind = 'task' AND key = ?)", from);
    if (!pinned || *pinned == 0) return;
    c.run("INSERT OR IGNORE INTO retention_pins(kind, key, created_at) VALUES (?, ?, ?)", "task", into, now);
    c.run("DELETE FROM retention_pins WHERE kind = ? AND key = ?", "task", from);
}

void retireTask(std::string_view taskKey, Connection& c) {
    if (taskKey.empty()) return;
    c.run(std::string("INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, "
                      "hits, frozen) "
                      "SELECT day, '', target_kind, CASE WHEN target_kind = 'task' THEN '' ELSE target_key END, "
                      "seconds, first_at, last_at, hits, frozen FROM usage_ledger "
                      "WHERE task_key = ? AND target_kind IN ('task', 'app') ") +
              kAddOnConflict,
          taskKey);
    c.run("DELETE FROM usage_ledger WHERE task_key = ?", taskKey);
    c.run("DELETE FROM digests WHERE task_key = ?", taskKey);
    c.run("DELETE FROM retention_pins WHERE kind = ? AND key = ?", "task", taskKey);
}

}  // namespace ConsolidationStore
}  // namespace tessaloom
