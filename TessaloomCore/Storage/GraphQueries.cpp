// The derived reads of GraphTx: questions asked of the graph as a whole.
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/PathText.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace tessaloom {

namespace {

// One statement prepared once and run for every task of a digest read.
class PerTask {
public:
    PerTask(Connection& db, std::string_view sql) : q_(db.prepare(sql)) {}

    template <class F>
    void each(std::int64_t taskId, F&& row) {
        q_.reset();
        q_.bind(1, taskId);
        while (q_.step()) row(q_);
        q_.reset();
    }

    std::vector<std::string> texts(std::int64_t taskId) {
        std::vector<std::string> out;
        each(taskId, [&](Statement& q) { out.push_back(q.text(0)); });
        return out;
    }

private:
    Statement q_;
};

}  // namespace

// Open tasks are what every judging prompt is built around, so this read runs
// once per batch over a graph of years. The task list is ranked on ids alone
// and the rows read afterwards; resources and applications are ranked by edge
// before their nodes are read, so only the few that are returned are fetched.
// The results are those of ranking the joined rows directly.
std::vector<TaskDigest> GraphTx::openTasks(int limit, std::optional<double> since) {
    std::vector<GraphNode> tasks;
    {
        auto q = db.prepare(
            "SELECT id FROM nodes\n"
            "WHERE label = 'Task' AND COALESCE(json_extract(props, '$.status'), 'active') <> 'done'\n"
            "  AND COALESCE(json_extract(props, '$.last_active'), updated_at) >= ?\n"
            "ORDER BY COALESCE(json_extract(props, '$.last_active'), updated_at) DESC\n"
            "LIMIT ?");
        q.bindAll(since.value_or(0.0), limit);
        std::vector<std::int64_t> ids;
        while (q.step()) ids.push_back(q.int64(0));
        auto row = db.prepare("SELECT * FROM nodes WHERE id = ?");
        tasks.reserve(ids.size());
        for (auto id : ids) {
            row.reset();
            row.bind(1, id);
            if (row.step()) tasks.push_back(node(row));
        }
    }
    if (tasks.empty()) return {};

    PerTask taskType(db,
                     "SELECT n.title FROM edges e JOIN nodes n ON n.id = e.dst\n"
                     "WHERE e.src = ? AND e.type = 'INSTANCE_OF' LIMIT 1");
    PerTask topics(db,
                   "SELECT n.title FROM edges e JOIN nodes n ON n.id = e.dst\n"
                   "WHERE e.src = ? AND e.type = 'ABOUT' ORDER BY e.last_at DESC LIMIT 6");
    PerTask resources(db,
                      "SELECT r.title, r.key FROM (\n"
                      "  SELECT t.dst AS id, MAX(t.last_at) AS seen FROM edges p\n"
                      "  JOIN edges t ON t.src = p.src AND t.type = 'TOUCHED'\n"
                      "  WHERE p.dst = ? AND p.type = 'PART_OF'\n"
                      "  GROUP BY t.dst ORDER BY seen DESC LIMIT 40\n"
                      ") x JOIN nodes r ON r.id = x.id ORDER BY x.seen DESC");
    PerTask apps(db,
                 "SELECT a.key FROM (\n"
                 "  SELECT u.dst AS id, SUM(u.weight) AS seconds FROM edges p\n"
                 "  JOIN edges u ON u.src = p.src AND u.type = 'USED'\n"
                 "  WHERE p.dst = ? AND p.type = 'PART_OF'\n"
                 "  GROUP BY u.dst ORDER BY seconds DESC LIMIT 3\n"
                 ") x JOIN nodes a ON a.id = x.id ORDER BY x.seconds DESC");
    PerTask summaries(db,
                      "SELECT COALESCE(NULLIF(json_extract(s.props, '$.summary'), ''), s.title) FROM edges p "
                      "JOIN nodes s ON s.id = p.src\n"
                      "WHERE p.dst = ? AND p.type = 'PART_OF' ORDER BY json_extract(s.props, '$.start') DESC LIMIT 3");

    std::vector<TaskDigest> out;
    out.reserve(tasks.size());
    for (const auto& task : tasks) {
        TaskDigest d;
        d.id = task.key;
        d.title = task.title;
        if (auto types = taskType.texts(task.id); !types.empty()) d.taskType = types.front();
        d.topics = topics.texts(task.id);
        resources.each(task.id, [&](Statement& q) {
            if (d.recentResources.size() < 5) d.recentResources.push_back(q.text(0));
            d.resourceKeys.push_back(q.text(1));
        });
        d.apps = apps.texts(task.id);
        d.recentSummaries = summaries.texts(task.id);

        const auto prop = [&](const char* key) -> const JSONValue* {
            auto it = task.props.find(key);
            return it == task.props.end() ? nullptr : &it->second;
        };
        const JSONValue* lastActive = prop("last_active");
        d.lastActive = lastActive && lastActive->doubleValue() ? *lastActive->doubleValue() : task.updatedAt;
        if (const JSONValue* goal = prop("goal"))
            if (auto s = goal->stringValue(); s && !s->empty()) d.goal = *s;
        if (const JSONValue* seconds = prop("project_seconds"))
            if (const auto* perProject = seconds->objectValue()) {
                std::vector<std::pair<std::string, double>> entries;
                for (const auto& [key, value] : *perProject) entries.emplace_back(key, value.doubleValue().value_or(0));
                std::stable_sort(entries.begin(), entries.end(),
                                 [](const auto& a, const auto& b) { return a.second > b.second; });
                for (const auto& [key, _] : entries) d.folders.push_back(PathText::lastComponent(key));
            }
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<GraphNode> GraphTx::latestSession(double startedBefore, std::optional<std::int64_t> excluding) {
    // Sessions are read from the one that ended last backwards, through the
    // index of their ends, until one started early enough: a batch's new
    // session finds its predecessor at once, however many the year holds.
    auto q = db.cached(
        "SELECT * FROM nodes INDEXED BY idx_nodes_session_end\n"
        "WHERE label = 'Session' AND id <> ? AND COALESCE(json_extract(props, '$.start'), created_at) < ?\n"
        "ORDER BY COALESCE(json_extract(props, '$.end'), updated_at) DESC LIMIT 1");
    q->bindAll(excluding.value_or(-1), startedBefore);
    if (!q->step()) return std::nullopt;
    return node(*q);
}

std::optional<GraphNode> GraphTx::latestSession(std::int64_t ofTask) {
    auto q = db.cached(
        "SELECT s.* FROM edges e JOIN nodes s ON s.id = e.src\n"
        "WHERE e.dst = ? AND e.type = 'PART_OF' AND s.label = 'Session'\n"
        "ORDER BY COALESCE(json_extract(s.props, '$.end'), s.updated_at) DESC LIMIT 1");
    q->bind(1, ofTask);
    if (!q->step()) return std::nullopt;
    return node(*q);
}

Subgraph GraphTx::subgraph(const std::vector<std::int64_t>& ids, bool includeTBox) {
    Subgraph g;
    if (ids.empty()) return g;
    // The list goes into the statement text: a whole-graph read would
    // otherwise run past SQLite's limit on bound parameters.
    const std::string list = sqlIdList(ids);
    {
        auto q = db.prepare("SELECT * FROM nodes WHERE id IN " + list + " ORDER BY id");
        const NodeColumns columns(q);
        while (q.step()) {
            GraphNode n = node(q, columns);
            if (!includeTBox && NodeLabel::isTBox(n.label)) continue;
            g.nodes.push_back(std::move(n));
        }
    }
    std::unordered_set<std::int64_t> kept;
    kept.reserve(g.nodes.size());
    for (const auto& n : g.nodes) kept.insert(n.id);
    auto q = db.prepare("SELECT * FROM edges WHERE src IN " + list + " AND dst IN " + list + " ORDER BY id");
    const EdgeColumns columns(q);
    while (q.step()) {
        if (!kept.contains(q.int64(columns.src)) || !kept.contains(q.int64(columns.dst))) continue;
        g.edges.push_back(edge(q, columns));
    }
    return g;
}

// Every node and every edge. Foreign keys keep both ends of every edge in
// `nodes`, so this equals the subgraph of all node ids, read without sending
// the whole id list through the parser twice.
Subgraph GraphTx::wholeGraph(bool includeTBox) {
    Subgraph g;
    g.nodes.reserve(static_cast<std::size_t>(db.scalarInt("SELECT COUNT(*) FROM nodes").value_or(0)));
    g.edges.reserve(static_cast<std::size_t>(db.scalarInt("SELECT COUNT(*) FROM edges").value_or(0)));
    std::unordered_set<std::int64_t> dropped;
    {
        auto q = db.prepare("SELECT * FROM nodes ORDER BY id");
        const NodeColumns columns(q);
        while (q.step()) {
            GraphNode n = node(q, columns);
            if (!includeTBox && NodeLabel::isTBox(n.label)) {
                dropped.insert(n.id);
                continue;
            }
            g.nodes.push_back(std::move(n));
        }
    }
    auto q = db.prepare("SELECT * FROM edges ORDER BY id");
    const EdgeColumns columns(q);
    while (q.step()) {
        if (!dropped.empty() && (dropped.contains(q.int64(columns.src)) || dropped.contains(q.int64(columns.dst))))
            continue;
        g.edges.push_back(edge(q, columns));
    }
    return g;
}

Subgraph GraphTx::subgraph(std::optional<double> since, bool includeTBox) {
    if (!since) return wholeGraph(includeTBox);

    std::vector<std::int64_t> ids;
    {
        auto q = db.prepare(
            "SELECT id FROM nodes WHERE updated_at >= ?\n"
            "UNION SELECT src FROM edges WHERE last_at >= ?\n"
            "UNION SELECT dst FROM edges WHERE last_at >= ?");
        q.bindAll(*since, *since, *since);
        while (q.step()) ids.push_back(q.int64(0));
    }
    if (ids.empty()) return {};
    {
        auto q = db.prepare(
            "SELECT e.dst FROM edges e JOIN nodes t ON t.id = e.dst AND t.label = 'Theme'\n"
            "WHERE e.type = 'PART_OF' AND e.src IN " +
            sqlIdList(ids));
        while (q.step()) ids.push_back(q.int64(0));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    Subgraph g = subgraph(ids, includeTBox);
    std::unordered_set<std::int64_t> themes;
    for (const auto& n : g.nodes)
        if (n.label == NodeLabel::theme) themes.insert(n.id);
    std::erase_if(g.edges, [&](const GraphEdge& e) {
        if (e.lastAt >= *since) return false;
        return !(e.type == EdgeType::partOf && themes.contains(e.dst));
    });
    return g;
}

Subgraph GraphTx::neighbors(std::int64_t of, int hops, bool includeTBox) {
    std::vector<std::int64_t> ids;
    auto q = db.prepare(
        "WITH RECURSIVE reach(id, depth) AS (\n"
        "  SELECT ?, 0\n"
        "  UNION\n"
        "  SELECT CASE WHEN e.src = r.id THEN e.dst ELSE e.src END, r.depth + 1\n"
        "  FROM reach r JOIN edges e ON e.src = r.id OR e.dst = r.id\n"
        "  WHERE r.depth < ?\n"
        ")\n"
        "SELECT DISTINCT id FROM reach");
    q.bindAll(of, std::max(hops, 0));
    while (q.step()) ids.push_back(q.int64(0));
    return subgraph(ids, includeTBox);
}

GraphTx::Counts GraphTx::counts() {
    Counts c;
    {
        auto q = db.prepare("SELECT label, COUNT(*) AS n FROM nodes GROUP BY label");
        while (q.step()) c.nodesByLabel[q.text(0)] = q.int64(1);
    }
    auto q = db.prepare("SELECT type, COUNT(*) AS n FROM edges GROUP BY type");
    while (q.step()) c.edgesByType[q.text(0)] = q.int64(1);
    return c;
}

}  // namespace tessaloom
