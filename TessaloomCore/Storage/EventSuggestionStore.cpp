#include "TessaloomCore/Storage/EventSuggestionStore.hpp"

#include "TessaloomCore/Support/DateText.hpp"

namespace tessaloom {
namespace {

// The instant until which a suggestion is current: the whole day of an
// all-day one, the end (else the start) of a timed one.
constexpr std::string_view kOver =
    "(CASE WHEN all_day = 1 THEN start_ts + 86400 ELSE COALESCE(end_ts, start_ts) END)";

std::vector<EventSuggestion> list(Statement& q) {
    std::vector<EventSuggestion> out;
    while (q.step()) out.push_back(EventSuggestion::fromRow(q));
    return out;
}

}  // namespace

EventSuggestion EventSuggestion::fromRow(const Statement& row) {
    EventSuggestion s;
    s.id = row.requiredInt64("id");
    s.title = row.requiredText("title");
    s.start = row.requiredReal("start_ts");
    s.end = row.optReal("end_ts");
    s.allDay = row.requiredBool("all_day");
    s.evidenceId = row.optInt64("evidence_id");
    s.evidence = row.requiredText("evidence");
    s.status = row.requiredText("status");
    s.createdAt = row.requiredReal("created_at");
    return s;
}

std::optional<std::int64_t> EventSuggestionStore::insert(Connection& c, const std::string& title, double start,
                                                         std::optional<double> end, bool allDay,
                                                         std::optional<std::int64_t> evidenceId,
                                                         const std::string& evidence, double now,
                                                         std::string_view timeZone) {
    const std::string day = DateText::format(start, "yyyy-MM-dd", timeZone);
    const int changed = c.run(
        "INSERT OR IGNORE INTO event_suggestions(title, day, start_ts, end_ts, all_day, evidence_id, evidence, status, "
        "created_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, 'pending', ?)",
        title, day, start, end, allDay, evidenceId, evidence, now);
    if (changed < 1) return std::nullopt;
    return c.lastInsertRowid();
}

std::vector<EventSuggestion> EventSuggestionStore::pending(double now, int limit) const {
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT * FROM event_suggestions WHERE status = 'pending' AND " + std::string(kOver) +
                           " >= ? ORDER BY start_ts LIMIT ?");
        q.bindAll(now, limit);
        return list(q);
    });
}

std::vector<EventSuggestion> EventSuggestionStore::upcoming(double from, int limit) const {
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT * FROM event_suggestions WHERE " + std::string(kOver) +
                           " >= ? ORDER BY start_ts LIMIT ?");
        q.bindAll(from, limit);
        return list(q);
    });
}

std::vector<EventSuggestion> EventSuggestionStore::dismissed(int limit) const {
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT * FROM event_suggestions WHERE status = 'dismissed' ORDER BY id DESC LIMIT ?");
        q.bind(1, limit);
        return list(q);
    });
}

void EventSuggestionStore::setStatus(std::int64_t id, std::string_view status) const {
    db_.write([&](Connection& c) { c.run("UPDATE event_suggestions SET status = ? WHERE id = ?", status, id); });
}

}  // namespace tessaloom
