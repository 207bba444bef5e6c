#include "TessaloomCore/Ontology/GraphRebuilder.hpp"

#include "TessaloomCore/Memory/ActivityTally.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/AssignmentApplier.hpp"
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"
#include "TessaloomCore/Memory/EventCompressor.hpp"
#include "TessaloomCore/Models/Recording.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <set>

namespace tessaloom {

namespace {

// One stored batch to replay, in order of its first record.
struct Replay {
    double first = 0;
    std::int64_t batchId = 0;
    std::optional<BatchRecord> batch;
    std::vector<RowAssignment> assignments;
};

// Batches made only of chat messages or recordings: the tally knows only
// batches with observations, yet their sessions must come back too.
std::vector<Replay> chatOnlyBatches(Connection& c, const GraphRebuilder& r, double since) {
    std::vector<Replay> out;
    auto q = c.prepare(
        "SELECT * FROM batches b WHERE b.status = 'ok' "
        "AND NOT EXISTS (SELECT 1 FROM observations o WHERE o.batch_id = b.id) "
        "AND (EXISTS (SELECT 1 FROM chat_messages m WHERE m.batch_id = b.id) "
        "OR EXISTS (SELECT 1 FROM recordings s WHERE s.batch_id = b.id)) ORDER BY b.id");
    std::vector<BatchRecord> batches;
    while (q.step()) batches.push_back(BatchRecord::fromRow(q));
    for (auto& batch : batches) {
        std::vector<ChatMessage> chats;
        auto cq = c.prepare("SELECT * FROM chat_messages WHERE batch_id = ? ORDER BY ts, id");
        cq.bind(1, *batch.id);
        while (cq.step()) chats.push_back(ChatMessage::fromRow(cq));
        std::vector<Recording> recordings;
        auto rq = c.prepare("SELECT * FROM recordings WHERE batch_id = ? ORDER BY started_at, id");
        rq.bind(1, *batch.id);
        while (rq.step()) recordings.push_back(Recording::fromRow(rq));

        // The live batch placed these rows inside the time of its window's
        // observations (its first observation to the last one's gap); a
        // stand-in row of that span places them the same way again.
        std::vector<ActivityRow> span;
        const auto from = batch.fromObs ? c.scalarReal("SELECT ts FROM observations WHERE id = ?", *batch.fromObs)
                                        : std::nullopt;
        const auto to = batch.toObs ? c.scalarReal("SELECT ts FROM observations WHERE id = ?", *batch.toObs)
                                    : std::nullopt;
        if (from && to) {
            ActivityRow stand;
            stand.start = *from;
            stand.end = std::max(*from, *to + r.config.maxGap);
            span.push_back(std::move(stand));
        }
        auto rows = EventCompressor::merge(std::move(span), chats, recordings, r.home, r.fileExists, 0);
        std::erase_if(rows, [](const ActivityRow& row) { return !row.isChat; });
        if (rows.empty()) continue;
        Replay replay;
        replay.first = rows.front().start;
        for (const auto& row : rows) replay.first = std::min(replay.first, row.start);
        if (replay.first < since) continue;
        replay.batchId = *batch.id;
        for (const auto& row : rows) {
            RowAssignment a{row, std::nullopt, true, false, std::nullopt};
            for (const auto& m : chats)
                if (!a.taskId && m.taskId && std::find(row.chatMessageIds.begin(), row.chatMessageIds.end(), *m.id) !=
                                                 row.chatMessageIds.end())
                    a.taskId = m.taskId;
            for (const auto& s : recordings)
                if (!a.taskId && s.taskId && std::find(row.recordingIds.begin(), row.recordingIds.end(), *s.id) !=
                                                 row.recordingIds.end())
                    a.taskId = s.taskId;
            replay.assignments.push_back(std::move(a));
        }
        replay.batch = std::move(batch);
        out.push_back(std::move(replay));
    }
    return out;
}

}  // namespace

namespace {

// Normalised task title → the first task node (in id order) that bears it.
using TitleIndex = std::map<std::string, std::int64_t>;

std::string titleKey(std::string_view title) { return Text::lowercased(AssignmentApplier::normalizeTitle(title)); }

std::map<std::int64_t, std::string> batchSummaries(const BatchRecord& batch, GraphTx& tx,
                                                   std::optional<TitleIndex>& titles) {
    std::map<std::int64_t, std::string> out;
    if (!batch.llmPatch) return out;
    const auto patch = AssignmentPatch::decodeLenient(*batch.llmPatch);
    if (!patch) return out;

    std::map<std::string, std::int64_t> refs;
    for (const auto& def : patch->tasks) {
        std::optional<std::int64_t> id;
        try {
            if (def.id)
                if (auto node = tx.node(NodeLabel::task, *def.id)) id = node->id;
            if (!id && def.title) {
                // Read once and kept: a rebuild replays hundreds of batches
                // over thousands of tasks and creates none.
                if (!titles) {
                    titles.emplace();
                    for (const auto& node : tx.nodes(NodeLabel::task)) titles->emplace(titleKey(node.title), node.id);
                }
                if (auto it = titles->find(titleKey(*def.title)); it != titles->end()) id = it->second;
            }
        } catch (const std::exception&) {
            id.reset();
        }
        if (id) refs[def.ref] = *id;
    }
    for (const auto& work : patch->work) {
        auto it = refs.find(work.task);
        if (it != refs.end() && !work.summary.empty()) out[it->second] = work.summary;
    }
    return out;
}

}  // namespace

std::map<std::int64_t, std::string> GraphRebuilder::summaries(const BatchRecord& batch, GraphTx& tx) {
    std::optional<TitleIndex> titles;
    return batchSummaries(batch, tx, titles);
}

GraphRebuilder::Stats GraphRebuilder::rebuildFromAssignments(double now) const {
    return db.write([&](Connection& c) {
        GraphTx tx(c);
        double since = 0;
        if (auto sealed = ConsolidationStore::value(ConsolidationStore::Key::sealedUntil, c))
            if (auto end = calendar.dayEnd(*sealed)) since = *end;

        const char* sessionsFrom =
            "SELECT id FROM nodes WHERE label = 'Session' AND COALESCE(json_extract(props, '$.start'), created_at) >= ?";
        c.run(std::string("DELETE FROM edges WHERE src IN (") + sessionsFrom + ") OR dst IN (" + sessionsFrom + ")",
              since, since);
        c.run(std::string("DELETE FROM nodes WHERE id IN (") + sessionsFrom + ")", since);
        c.run("DELETE FROM edges WHERE type = 'ON'");
        if (taskTotals)
            for (const auto& task : tx.nodes(NodeLabel::task))
                c.run("UPDATE nodes SET props = json_set(json_remove(props, '$.project_seconds'), '$.active_seconds', 0) "
                      "WHERE id = ?",
                      task.id);

        const ActivityTally tally{config, home, fileExists};
        std::vector<Replay> replays;
        for (auto& w : tally.windows(c, std::nullopt, since, true)) {
            Replay r;
            r.first = w.observations.front().ts;
            r.batchId = w.batchId;
            r.batch = std::move(w.batch);
            r.assignments = std::move(w.assignments);
            replays.push_back(std::move(r));
        }
        for (auto& r : chatOnlyBatches(c, *this, since)) replays.push_back(std::move(r));
        std::stable_sort(replays.begin(), replays.end(), [](const Replay& a, const Replay& b) {
            return a.first != b.first ? a.first < b.first : a.batchId < b.batchId;
        });

        Stats stats;
        SessionBuilder::Stats sessionStats;
        const SessionBuilder builder{1800, 60, PeriodCalendar::current()};
        std::set<std::int64_t> tasks;
        std::optional<TitleIndex> titles;
        for (const auto& r : replays) {
            const auto summaries = r.batch ? batchSummaries(*r.batch, tx, titles) : std::map<std::int64_t, std::string>{};
            builder.apply(r.assignments, summaries, tx, sessionStats);
            for (const auto& a : r.assignments)
                if (a.taskId) tasks.insert(*a.taskId);
            ++stats.batches;
            stats.rows += static_cast<std::int64_t>(r.assignments.size());
        }

        if (taskTotals) {
            std::map<std::string, std::int64_t> byKey;
            for (const auto& task : tx.nodes(NodeLabel::task)) byKey[task.key] = task.id;
            for (const auto& [key, total] : taskTotals(c, now)) {
                auto it = byKey.find(key);
                if (it == byKey.end()) continue;
                const double last = total.lastAt > 0 ? total.lastAt : now;
                JSONValue::Object patch{{"active_seconds", JSONValue(total.seconds)}, {"last_active", JSONValue(last)}};
                if (!total.projects.empty()) {
                    JSONValue::Object projects;
                    for (const auto& [project, seconds] : total.projects) projects[project] = JSONValue(seconds);
                    patch["project_seconds"] = JSONValue(std::move(projects));
                }
                c.run("UPDATE nodes SET props = json_patch(props, ?), updated_at = MAX(updated_at, ?) WHERE id = ?",
                      JSONValue::encodeObject(patch), last, it->second);
            }
        } else {
            AppLog::write("사용 기록 합계가 연결되지 않아 업무 시간은 저장된 값을 유지함");
        }

        for (const auto& problem : tx.nodes(NodeLabel::problem)) {
            double at = problem.createdAt;
            if (auto it = problem.props.find("at"); it != problem.props.end() && it->second.doubleValue())
                at = *it->second.doubleValue();
            if (auto session = tx.latestSession(at + 1, std::nullopt))
                tx.upsertEdge(session->id, problem.id, EdgeType::hit, {}, 0, at, true);
        }

        tx.rebindProjects(now);
        tx.pruneOrphanResources();

        stats.tasks = static_cast<std::int64_t>(tasks.size());
        stats.sessions = sessionStats.sessions;
        stats.resources = sessionStats.resources;
        return stats;
    });
}

}  // namespace tessaloom
