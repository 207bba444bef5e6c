#include "TessaloomCore/Upkeep/NodeEraser.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"
#include "TessaloomCore/Upkeep/UpkeepSupport.hpp"

#include <charconv>
#include <cmath>
#include <set>

namespace tessaloom {

namespace {

// Only sessions have outgoing edges of these types; their targets may go with
// the session.
constexpr std::string_view childTypes = "'TOUCHED','USED','HIT'";
// An edge of one of these types from outside keeps a child alive. Taxonomy
// links, ON and SWITCHED_TO do not.
constexpr std::string_view guardTypes =
    "'TOUCHED','USED','HIT','ABOUT','RESOLVED_BY','DERIVED_FROM','CREATED_DURING','PART_OF','FOR','BELONGS_TO'";

using UpkeepSupport::number;

std::vector<std::int64_t> ids(Statement& q) {
    std::vector<std::int64_t> out;
    while (q.step()) out.push_back(q.int64(0));
    return out;
}

std::vector<std::int64_t> subtree(std::int64_t root, Connection& c) {
    std::set<std::int64_t> set{root};
    std::vector<std::int64_t> stack{root};
    while (!stack.empty()) {
        const std::int64_t at = stack.back();
        stack.pop_back();
        auto children = c.prepare("SELECT DISTINCT dst FROM edges WHERE src = ? AND type IN (" +
                                  std::string(childTypes) + ")");
        children.bind(1, at);
        for (std::int64_t child : ids(children)) {
            if (set.contains(child)) continue;
            const std::string inside = sqlIdList({set.begin(), set.end()});
            const auto outside = c.scalarInt("SELECT COUNT(*) FROM edges WHERE dst = ? AND type IN (" +
                                                 std::string(guardTypes) + ") AND src NOT IN " + inside,
                                             child);
            if (outside.value_or(0) == 0) {
                set.insert(child);
                stack.push_back(child);
            }
        }
    }
    return {set.begin(), set.end()};
}

std::optional<std::int64_t> sessionTask(const GraphNode& session, Connection& c) {
    return c.scalarInt("SELECT dst FROM edges WHERE src = ? AND type = ?", session.id, "PART_OF");
}

// The rows of the session's task inside its span that no other session of
// the same task covers.
RecordEraser::Rows sessionRows(const GraphNode& session, Connection& c) {
    RecordEraser::Rows rows;
    const auto start = number(session.props, "start");
    if (!start) return rows;
    const auto task = sessionTask(session, c);
    if (!task) return rows;
    const double end = number(session.props, "end").value_or(*start);
    auto select = [&](const char* table, const char* column) {
        const std::string col(column);
        auto q = c.prepare("SELECT r.id FROM " + std::string(table) +
                           " r\nWHERE r.task_id = ? AND r." + col +
                           " BETWEEN ? AND ?\n  AND NOT EXISTS (\n"
                           "    SELECT 1 FROM edges e JOIN nodes s ON s.id = e.src\n"
                           "    WHERE e.dst = r.task_id AND e.src <> ? AND e.type = ? AND s.label = ?\n"
                           "      AND r." + col + " BETWEEN json_extract(s.props, '$.start')\n"
                           "        AND COALESCE(json_extract(s.props, '$.end'), json_extract(s.props, '$.start'))\n"
                           "  )");
        q.bindAll(*task, *start, end, session.id, "PART_OF", "Session");
        return ids(q);
    };
    rows.observationIds = select("observations", "ts");
    rows.chatMessageIds = select("chat_messages", "ts");
    rows.recordingIds = select("recordings", "started_at");
    return rows;
}

std::optional<std::int64_t> decimal(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

RecordEraser::Rows resourceRows(const std::string& key, Connection& c, std::string_view home) {
    RecordEraser::Rows rows;
    if (key.starts_with("chat:")) {
        // "chat:<tool>:<session>", the session id keeping any further colons.
        const auto first = key.find(':', 5);
        if (first != std::string::npos) {
            const std::string tool = key.substr(5, first - 5), session = key.substr(first + 1);
            if (!tool.empty() && !session.empty()) {
                auto q = c.prepare("SELECT id FROM chat_messages WHERE tool = ? AND session_id = ?");
                q.bindAll(tool, session);
                rows.chatMessageIds = ids(q);
            }
        }
        return rows;
    }
    if (key.starts_with("recording:"))
        if (auto id = decimal(std::string_view(key).substr(10))) {
            auto q = c.prepare("SELECT id FROM recordings WHERE id = ?");
            q.bind(1, *id);
            rows.recordingIds = ids(q);
            return rows;
        }
    auto q = c.prepare(
        "SELECT id, app_bundle, app_name, window_title, url, doc_path FROM observations\n"
        "WHERE url IS NOT NULL OR doc_path IS NOT NULL OR window_title IS NOT NULL");
    while (q.step()) {
        const auto title = q.optText(3), url = q.optText(4), doc = q.optText(5);
        const auto resource = RuleClassifier::classify(q.optText(1).value_or(""), q.optText(2).value_or(""), title,
                                                       url, doc, home);
        if (resource && resource->key == key) rows.observationIds.push_back(q.int64(0));
    }
    auto cards = c.prepare("SELECT id FROM screen_cards WHERE uri = ?");
    cards.bind(1, key);
    rows.cardIds = ids(cards);
    return rows;
}

// The session's active time no longer counts towards its task.
void takeOffTask(const GraphNode& session, GraphTx& tx, double now) {
    const auto partOf = tx.edgesFrom(session.id, EdgeType::partOf);
    if (partOf.empty()) return;
    const auto task = tx.node(partOf.front().dst);
    if (!task) return;
    double value = number(task->props, "active_seconds").value_or(0);
    if (auto own = number(session.props, "active_seconds")) value -= *own;
    if (!(value >= 0)) value = 0;  // also NaN
    tx.setProps(task->id, {{"active_seconds", JSONValue(value)}}, now);
}

}  // namespace

bool NodeEraser::canErase(std::string_view label) { return !NodeLabel::isTBox(label); }

TaskEraser::Report NodeEraser::erase(std::string_view label, std::string_view key, Connection& c, double now,
                                     std::string_view home, bool dry,
                                     const std::optional<std::vector<std::int64_t>>& batches) {
    GraphTx tx(c);
    const auto node = tx.node(label, key);
    if (!node) return {};
    if (!canErase(label)) {
        TaskEraser::Report report;
        report.title = node->title;
        report.node = node->id;
        report.erasable = false;
        return report;
    }
    if (label == NodeLabel::theme) {
        // By the node itself: another theme may carry the same title.
        auto report = TaskEraser::eraseTasks(TaskEraser::themeTaskKeys(node->id, c), c, now, dry, batches);
        report.title = node->title;
        report.node = node->id;
        return report;
    }
    if (label == NodeLabel::task) {
        auto report = TaskEraser::eraseTasks({node->key}, c, now, dry, batches);
        report.node = node->id;
        return report;
    }

    TaskEraser::Report report;
    report.title = node->title;
    report.node = node->id;
    RecordEraser::Rows rows;
    if (label == NodeLabel::session) {
        rows = sessionRows(*node, c);
    } else if (label == NodeLabel::resource) {
        rows = resourceRows(node->key, c, home);
    } else if (label == NodeLabel::app) {
        auto obs = c.prepare("SELECT id FROM observations WHERE app_bundle = ?");
        obs.bind(1, node->key);
        rows.observationIds = ids(obs);
        auto cards = c.prepare("SELECT id FROM screen_cards WHERE app_bundle = ?");
        cards.bind(1, node->key);
        rows.cardIds = ids(cards);
    }
    const auto nodes = subtree(node->id, c);
    report.nodes = static_cast<std::int64_t>(nodes.size());
    RecordEraser::apply(rows, c, report, dry);
    if (dry) return report;

    if (label == NodeLabel::resource)
        c.run("DELETE FROM usage_ledger WHERE target_kind = 'resource' AND target_key = ?", node->key);
    else if (label == NodeLabel::app)
        c.run("DELETE FROM usage_ledger WHERE target_kind = 'app' AND target_key = ?", node->key);
    else if (label == NodeLabel::session)
        takeOffTask(*node, tx, now);
    for (const std::string& list : sqlIdListSlices(nodes))
        c.run("DELETE FROM edges WHERE src IN " + list + " OR dst IN " + list);
    for (const std::string& list : sqlIdListSlices(nodes)) c.run("DELETE FROM nodes WHERE id IN " + list);
    ThemeGraph::pruneEmpty(tx);
    return report;
}

TaskEraser::Report NodeEraser::erase(TLDatabase& db, std::string_view label, std::string_view key, double now,
                                     std::string_view home) {
    // A year's batches are searched before the write, so that the writer is
    // not held meanwhile. The names of what goes are read with them: lines
    // written before may name it (a file's name, a page's address, an
    // application's id, a task's title), and they go from the log first, so
    // that a program stopped once the write is in keeps none of them.
    std::optional<std::vector<std::int64_t>> batches;
    std::vector<std::string> names;
    db.read([&](Connection& c) {
        const auto node = GraphTx(c).node(label, key);
        if (!node || !canErase(label)) return;
        names = {node->key, node->title};
        if (label != NodeLabel::task && label != NodeLabel::theme) return;
        const auto keys = label == NodeLabel::task ? std::vector<std::string>{node->key}
                                                   : TaskEraser::themeTaskKeys(node->id, c);
        for (const auto& task : keys)
            if (const auto t = GraphTx(c).node(NodeLabel::task, task)) names.push_back(t->title);
        batches = TaskEraser::batchesNaming(TaskEraser::searchWords(keys, c), c);
    });
    if (!names.empty()) {
        AppLog::forget(names);
        AppLog::flush();
    }
    auto report = db.write([&](Connection& c) {
        auto r = erase(label, key, c, now, home, false, batches);
        if (!r.erasable || r == TaskEraser::Report{}) return r;
        FilesToRemove::note(c, r.files);
        TaskEraser::mergeIndexes(c);
        return r;
    });
    report.filesLeft = FilesToRemove::remove(db, report.files, {db.capturesDirectory(), db.recordingsDirectory()});
    return report;
}

}  // namespace tessaloom
