#include "TessaloomCore/Memory/ActivityTally.hpp"

#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Memory/EventCompressor.hpp"
#include "TessaloomCore/Models/Recording.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace tessaloom {

namespace {

struct Span {
    std::int64_t id = 0;
    double first = 0;
    double last = 0;
};

std::vector<Span> spans(Connection& c) {
    // Two index seeks per batch on (batch_id, ts) instead of grouping every
    // observation: this runs for every ledger day and digest.
    auto q = c.prepare(
        "SELECT b.id,\n"
        "  (SELECT MIN(ts) FROM observations WHERE batch_id = b.id) AS first_ts,\n"
        "  (SELECT MAX(ts) FROM observations WHERE batch_id = b.id) AS last_ts\n"
        "FROM batches b WHERE b.status = 'ok'");
    std::vector<Span> out;
    while (q.step())
        if (!q.isNull(1)) out.push_back(Span{q.int64(0), q.real(1), q.real(2)});
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) {
        return a.first != b.first ? a.first < b.first : a.id < b.id;
    });
    return out;
}

template <class Record>
std::map<std::int64_t, std::vector<Record>> loadByBatch(Connection& c, const std::string& sql) {
    std::map<std::int64_t, std::vector<Record>> out;
    auto q = c.prepare(sql);
    while (q.step()) {
        Record r = Record::fromRow(q);
        if (r.batchId) out[*r.batchId].push_back(std::move(r));
    }
    return out;
}

std::vector<RowAssignment> decide(const std::vector<ActivityRow>& rows, const std::vector<Observation>& observations,
                                  const std::vector<ChatMessage>& chats, const std::vector<Recording>& recordings) {
    struct Marks {
        std::optional<std::int64_t> task;
        bool relevant = true;
    };
    std::map<std::int64_t, Marks> byObservation;
    for (const auto& o : observations)
        if (o.id) byObservation[*o.id] = Marks{o.taskId, o.resourceRelevant};
    std::map<std::int64_t, std::optional<std::int64_t>> byChat;
    for (const auto& m : chats)
        if (m.id) byChat[*m.id] = m.taskId;
    std::map<std::int64_t, std::optional<std::int64_t>> byRecording;
    for (const auto& r : recordings)
        if (r.id) byRecording[*r.id] = r.taskId;

    std::vector<RowAssignment> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        RowAssignment a{row, std::nullopt, true, false, std::nullopt};
        if (row.isChat) {
            for (auto id : row.chatMessageIds)
                if (auto it = byChat.find(id); !a.taskId && it != byChat.end() && it->second) a.taskId = it->second;
            for (auto id : row.recordingIds)
                if (auto it = byRecording.find(id); !a.taskId && it != byRecording.end() && it->second)
                    a.taskId = it->second;
        } else {
            std::map<std::int64_t, int> counts;
            for (auto id : row.observationIds) {
                auto it = byObservation.find(id);
                if (it == byObservation.end()) continue;
                a.resource = a.resource && it->second.relevant;
                if (it->second.task) ++counts[*it->second.task];
            }
            int best = 0;
            for (const auto& [task, count] : counts)  // ascending ids: the smallest wins a tie
                if (count > best) {
                    best = count;
                    a.taskId = task;
                }
        }
        out.push_back(std::move(a));
    }
    return out;
}

std::map<std::int64_t, std::pair<double, double>> intervals(std::vector<Observation> observations, double windowEnd,
                                                            double maxGap) {
    std::stable_sort(observations.begin(), observations.end(), [](const Observation& a, const Observation& b) {
        if (a.ts != b.ts) return a.ts < b.ts;
        return a.id.value_or(0) < b.id.value_or(0);
    });
    std::map<std::int64_t, std::pair<double, double>> out;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto& o = observations[i];
        if (!o.id) continue;
        const double next = i + 1 < observations.size() ? observations[i + 1].ts : std::max(o.ts, windowEnd);
        out[*o.id] = {o.ts, std::min(o.ts + maxGap, next)};
    }
    return out;
}

}  // namespace

std::vector<ActivityTally::Window> ActivityTally::windows(Connection& c,
                                                          std::optional<std::pair<double, double>> overlapping,
                                                          std::optional<double> startingAt, bool loadBatches) const {
    const auto all = spans(c);
    std::vector<std::pair<Span, double>> selected;  // span and its window end
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Span& s = all[i];
        const double end = i + 1 < all.size() ? all[i + 1].first : s.last + config.maxGap;
        if (startingAt && s.first < *startingAt) continue;
        if (overlapping && !(s.first < overlapping->second && end > overlapping->first)) continue;
        selected.emplace_back(s, end);
    }
    if (selected.empty()) return {};

    std::string ids;
    for (const auto& [s, end] : selected) {
        if (!ids.empty()) ids += ',';
        ids += std::to_string(s.id);
    }
    auto observations = loadByBatch<Observation>(c, "SELECT * FROM observations WHERE batch_id IN (" + ids +
                                                        ") ORDER BY ts, id");
    auto chats =
        loadByBatch<ChatMessage>(c, "SELECT * FROM chat_messages WHERE batch_id IN (" + ids + ") ORDER BY ts, id");
    auto recordings = loadByBatch<Recording>(
        c, "SELECT * FROM recordings WHERE batch_id IN (" + ids + ") ORDER BY started_at, id");
    std::map<std::int64_t, BatchRecord> batches;
    if (loadBatches) {
        auto q = c.prepare("SELECT * FROM batches WHERE id IN (" + ids + ")");
        while (q.step()) {
            BatchRecord b = BatchRecord::fromRow(q);
            if (b.id) batches.emplace(*b.id, std::move(b));
        }
    }

    std::vector<Window> out;
    for (const auto& [span, end] : selected) {
        auto obs = observations.find(span.id);
        if (obs == observations.end() || obs->second.empty()) continue;
        Window w;
        w.batchId = span.id;
        if (auto b = batches.find(span.id); b != batches.end()) w.batch = b->second;
        w.observations = std::move(obs->second);
        w.windowEnd = end;
        w.idle = EventStore::idleSpans(c, w.observations.front().ts, end);
        // No screen texts: the rows only need their contexts and times back.
        auto rows = EventCompressor::compress(w.observations, w.idle, {}, end, home, fileExists,
                                              static_cast<int>(config.maxRows), config.maxGap,
                                              static_cast<int>(config.snippetChars),
                                              static_cast<int>(config.snippetTopN));
        const auto& batchChats = chats[span.id];
        const auto& batchRecordings = recordings[span.id];
        rows = EventCompressor::merge(std::move(rows), batchChats, batchRecordings, home, fileExists, 0);
        w.assignments = decide(rows, w.observations, batchChats, batchRecordings);
        w.intervals = intervals(w.observations, end, config.maxGap);
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::pair<std::string, double>> ActivityTally::dayShares(const ActivityRow& row, const Window& window,
                                                                     const PeriodCalendar& calendar) {
    if (row.dwell < 1) return {{calendar.day(row.start), 0.0}};

    std::map<std::string, double> totals;
    for (auto id : row.observationIds) {
        auto it = window.intervals.find(id);
        if (it == window.intervals.end()) continue;
        auto [start, end] = it->second;
        while (start < end) {
            const std::string key = calendar.day(start);
            double dayEnd = end;
            if (auto next = calendar.dayEnd(key)) dayEnd = *next;
            const double pieceEnd = std::min(dayEnd, end);
            if (pieceEnd <= start) break;  // a calendar that cannot move forward
            double idle = 0;
            for (const auto& span : window.idle) {
                const double spanEnd = span.endTs.value_or(window.windowEnd);
                idle += std::max(0.0, std::min(pieceEnd, spanEnd) - std::max(start, span.startTs));
            }
            totals[key] += std::max(0.0, pieceEnd - start - idle);
            start = pieceEnd;
        }
    }
    double sum = 0;
    for (const auto& [day, seconds] : totals) sum += seconds;
    if (sum <= 0) return {{calendar.day(row.start), static_cast<double>(row.dwell)}};
    std::vector<std::pair<std::string, double>> out;
    for (const auto& [day, seconds] : totals) out.emplace_back(day, seconds * row.dwell / sum);
    return out;
}

}  // namespace tessaloom
