#include "TessaloomCore/Resume/TaskMaterials.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom {
namespace {

// One item per distinct, non-empty title, where it first occurs.
std::vector<TaskMaterials::Item> items(const std::vector<GraphNode>& nodes) {
    std::vector<TaskMaterials::Item> out;
    std::unordered_set<std::string> seen;
    for (const GraphNode& n : nodes)
        if (!n.title.empty() && seen.insert(n.title).second) out.push_back({n.title, n.key});
    return out;
}

std::vector<std::string> unique(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& n : names)
        if (seen.insert(n).second) out.push_back(n);
    return out;
}

}  // namespace

bool TaskMaterials::isEmpty() const {
    return references.empty() && outputs.empty() && apps.empty() && topics.empty() && problems.empty() &&
           later.empty() && related.empty();
}

const std::set<std::string, std::less<>>& TaskMaterials::outputSubtypes() {
    static const std::set<std::string, std::less<>> set = {"CodeFile", "Note", "Document", "Design"};
    return set;
}

namespace {

// The task's sessions (sources of its PART_OF edges labelled Session) by
// start, oldest first; equal starts keep edge order.
std::vector<std::int64_t> sessionsByStart(GraphTx& tx, std::int64_t taskId) {
    auto q = tx.db.prepare(R"SQL(
SELECT s.id, CASE WHEN json_valid(s.props) AND json_type(s.props, '$.start') IN ('integer', 'real')
                  THEN json_extract(s.props, '$.start') ELSE 0 END
FROM edges p CROSS JOIN nodes s ON s.id = p.src
WHERE p.dst = ?1 AND p.type = 'PART_OF' AND s.label = 'Session' ORDER BY p.id)SQL");
    q.bindAll(taskId);
    std::vector<std::pair<std::int64_t, double>> rows;
    while (q.step()) rows.emplace_back(q.int64(0), q.real(1));
    std::ranges::stable_sort(rows, [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::int64_t> ids;
    for (const auto& [id, _] : rows) ids.push_back(id);
    return ids;
}

// The nodes the sessions point to by edges of one type: session by session
// in the given order, each session's edges by id.
std::vector<GraphNode> gathered(GraphTx& tx, std::int64_t taskId, const std::vector<std::int64_t>& sessions,
                                std::string_view type) {
    auto q = tx.db.prepare(R"SQL(
SELECT e.src AS session, n.id, n.key, n.subtype, n.title
FROM edges p CROSS JOIN edges e ON e.src = p.src AND e.type = ?2 CROSS JOIN nodes n ON n.id = e.dst
WHERE p.dst = ?1 AND p.type = 'PART_OF'
ORDER BY e.id)SQL");
    q.bindAll(taskId, type);
    std::unordered_map<std::int64_t, std::vector<GraphNode>> bySession;
    while (q.step()) {
        GraphNode n;
        n.id = q.int64(1);
        n.key = q.text(2);
        n.subtype = q.optText(3);
        n.title = q.optText(4).value_or("");
        bySession[q.int64(0)].push_back(std::move(n));
    }
    std::vector<GraphNode> out;
    for (const std::int64_t s : sessions)
        if (auto it = bySession.find(s); it != bySession.end())
            for (auto& n : it->second) out.push_back(std::move(n));
    return out;
}

std::vector<TaskMaterials::Item> topicsOf(GraphTx& tx, std::int64_t taskId) {
    auto about = tx.edgesFrom(taskId, EdgeType::about);
    std::ranges::stable_sort(about, [](const GraphEdge& a, const GraphEdge& b) {
        if (a.hits != b.hits) return a.hits > b.hits;
        return a.lastAt > b.lastAt;
    });
    std::vector<GraphNode> topics;
    for (const GraphEdge& e : about)
        if (auto n = tx.node(e.dst)) topics.push_back(std::move(*n));
    auto out = items(topics);
    if (out.size() > TaskMaterials::topicsMax) out.resize(TaskMaterials::topicsMax);
    return out;
}

}  // namespace

TaskMaterials TaskMaterials::own(GraphTx& tx, std::int64_t taskId) {
    const auto sessions = sessionsByStart(tx, taskId);
    TaskMaterials m;
    std::vector<GraphNode> refs, outs;
    for (GraphNode& n : gathered(tx, taskId, sessions, EdgeType::touched))
        (n.subtype && outputSubtypes().contains(*n.subtype) ? outs : refs).push_back(std::move(n));
    m.references = items(refs);
    m.outputs = items(outs);
    m.apps = items(gathered(tx, taskId, sessions, EdgeType::used));
    m.problems = items(gathered(tx, taskId, sessions, EdgeType::hit));
    m.topics = topicsOf(tx, taskId);
    std::vector<GraphNode> later;
    for (const GraphEdge& e : tx.edgesTo(taskId, EdgeType::forTask))
        if (auto n = tx.node(e.src)) later.push_back(std::move(*n));
    m.later = items(later);
    return m;
}

std::vector<std::string> TaskMaterials::keys(const TaskMaterials& m) {
    std::vector<std::string> names;
    for (const auto* list : {&m.references, &m.outputs, &m.topics})
        for (const Item& i : *list) names.push_back(i.name);
    return unique(names);
}

bool TaskMaterials::isMisc(GraphTx& tx, std::int64_t taskId) {
    for (const GraphEdge& e : tx.edgesFrom(taskId, EdgeType::partOf))
        if (auto n = tx.node(e.dst); n && n->label == NodeLabel::theme && n->title == "기타") return true;
    return false;
}

TaskMaterials TaskMaterials::read(GraphTx& tx, std::int64_t taskId) {
    TaskMaterials m = own(tx, taskId);
    const auto mine = keys(m);
    if (mine.empty()) return m;
    // Only tasks whose sessions touched, or that are about, a node of one of
    // these titles can share a name; the others are not read.
    JSONValue::Array list;
    for (const auto& n : mine) list.emplace_back(n);
    const std::string names = JSONValue(list).dump();
    std::map<std::int64_t, std::unordered_set<std::string>> theirs;
    {
        auto q = tx.db.prepare(R"SQL(
SELECT DISTINCT p.dst, r.title
FROM nodes r CROSS JOIN edges e ON e.dst = r.id AND e.type = 'TOUCHED'
  CROSS JOIN nodes s ON s.id = e.src AND s.label = 'Session'
  CROSS JOIN edges p ON p.src = s.id AND p.type = 'PART_OF'
WHERE r.title IN (SELECT value FROM json_each(?1)))SQL");
        q.bindAll(names);
        while (q.step()) theirs[q.int64(0)].insert(q.text(1));
    }
    {
        auto q = tx.db.prepare(R"SQL(
SELECT DISTINCT e.src FROM nodes t CROSS JOIN edges e ON e.dst = t.id AND e.type = 'ABOUT'
WHERE t.title IN (SELECT value FROM json_each(?1)))SQL");
        q.bindAll(names);
        std::vector<std::int64_t> about;
        while (q.step()) about.push_back(q.int64(0));
        // A topic counts only among the task's own first topics.
        for (const std::int64_t id : about)
            for (const Item& t : topicsOf(tx, id)) theirs[id].insert(t.name);
    }
    std::unordered_set<std::int64_t> misc;
    {
        auto q = tx.db.prepare(R"SQL(
SELECT DISTINCT e.src FROM nodes n CROSS JOIN edges e ON e.dst = n.id AND e.type = 'PART_OF'
WHERE n.label = 'Theme' AND n.title = '기타')SQL");
        while (q.step()) misc.insert(q.int64(0));
    }
    auto titles = tx.db.prepare("SELECT title FROM nodes WHERE id = ?1 AND label = 'Task'");
    for (const auto& [id, set] : theirs) {
        if (id == taskId || misc.contains(id)) continue;
        titles.reset();
        titles.bindAll(id);
        if (!titles.step()) continue;
        Related r{id, titles.optText(0).value_or(""), {}};
        for (const auto& name : mine)
            if (set.contains(name)) r.shared.push_back(name);
        if (!r.shared.empty()) m.related.push_back(std::move(r));
    }
    std::ranges::stable_sort(m.related,
                             [](const Related& a, const Related& b) { return a.shared.size() > b.shared.size(); });
    return m;
}

}  // namespace tessaloom
