#include "TessaloomCore/Storage/GraphTx.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/OntologyError.hpp"
#include "TessaloomCore/Models/RelationSchema.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaloom {

namespace {

// Most stored props are the empty object; skip the parser for them.
JSONValue::Object propsOf(const Statement& row, int column) {
    if (row.isNull(column)) return {};
    const auto text = row.textView(column);
    if (text == "{}") return {};
    return JSONValue::decodeObject(std::string(text));
}

}  // namespace

namespace {
// A column the result lacks reads as NULL, like the name-based reads.
std::int64_t int64At(const Statement& q, int i) { return i < 0 ? 0 : q.int64(i); }
double realAt(const Statement& q, int i) { return i < 0 ? 0.0 : q.real(i); }
std::string textAt(const Statement& q, int i) { return i < 0 ? std::string() : q.text(i); }
std::optional<std::string> optTextAt(const Statement& q, int i) { return i < 0 ? std::nullopt : q.optText(i); }
JSONValue::Object propsAt(const Statement& q, int i) { return i < 0 ? JSONValue::Object{} : propsOf(q, i); }
}  // namespace

GraphNode GraphTx::node(const Statement& row, const NodeColumns& c) {
    return GraphNode{int64At(row, c.id),          textAt(row, c.label),      textAt(row, c.key),
                     optTextAt(row, c.subtype),   textAt(row, c.title),      propsAt(row, c.props),
                     realAt(row, c.createdAt),    realAt(row, c.updatedAt)};
}

GraphEdge GraphTx::edge(const Statement& row, const EdgeColumns& c) {
    return GraphEdge{int64At(row, c.id),    int64At(row, c.src),    int64At(row, c.dst),
                     textAt(row, c.type),   propsAt(row, c.props),  realAt(row, c.weight),
                     int64At(row, c.hits),  realAt(row, c.firstAt), realAt(row, c.lastAt)};
}

GraphNode GraphTx::node(const Statement& row) { return node(row, NodeColumns(row)); }

GraphEdge GraphTx::edge(const Statement& row) { return edge(row, EdgeColumns(row)); }

std::vector<GraphNode> GraphTx::nodeRows(Statement& q) {
    std::vector<GraphNode> out;
    const NodeColumns columns(q);
    while (q.step()) out.push_back(node(q, columns));
    return out;
}

std::vector<GraphEdge> GraphTx::edgeRows(Statement& q) {
    std::vector<GraphEdge> out;
    const EdgeColumns columns(q);
    while (q.step()) out.push_back(edge(q, columns));
    return out;
}

std::optional<GraphNode> GraphTx::node(std::int64_t id) {
    auto q = db.cached("SELECT * FROM nodes WHERE id = ?");
    q->bind(1, id);
    if (!q->step()) return std::nullopt;
    return node(*q);
}

std::optional<GraphNode> GraphTx::node(std::string_view label, std::string_view key) {
    auto q = db.cached("SELECT * FROM nodes WHERE label = ? AND key = ?");
    q->bindAll(label, key);
    if (!q->step()) return std::nullopt;
    return node(*q);
}

std::vector<GraphNode> GraphTx::nodes(std::string_view label) {
    auto q = db.prepare("SELECT * FROM nodes WHERE label = ? ORDER BY id");
    q.bind(1, label);
    return nodeRows(q);
}

std::vector<GraphEdge> GraphTx::edgesAt(const char* end, std::int64_t id, std::optional<std::string_view> type) {
    // `end` is one of two fixed column names, never outside text.
    const std::string sql = std::string("SELECT * FROM edges WHERE ") + end + " = ?" +
                            (type ? " AND type = ?" : "") + " ORDER BY id";
    auto q = db.cached(sql);
    q->bind(1, id);
    if (type) q->bind(2, *type);
    return edgeRows(*q);
}

std::vector<GraphEdge> GraphTx::edgesFrom(std::int64_t src, std::optional<std::string_view> type) {
    return edgesAt("src", src, type);
}

std::vector<GraphEdge> GraphTx::edgesTo(std::int64_t dst, std::optional<std::string_view> type) {
    return edgesAt("dst", dst, type);
}

std::int64_t GraphTx::upsertNode(std::string_view label, std::string_view key, std::optional<std::string_view> subtype,
                                 std::optional<std::string_view> title, const JSONValue::Object& props, double at) {
    auto q = db.cached(
        "INSERT INTO nodes(label, key, subtype, title, props, created_at, updated_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(label, key) DO UPDATE SET\n"
        "  subtype = COALESCE(excluded.subtype, nodes.subtype),\n"
        "  title = CASE WHEN excluded.title <> '' THEN excluded.title ELSE nodes.title END,\n"
        "  props = json_patch(nodes.props, excluded.props),\n"
        "  updated_at = MAX(nodes.updated_at, excluded.updated_at)\n"
        "RETURNING id");
    q->bindAll(label, key, subtype, title.value_or(std::string_view()), JSONValue::encodeObject(props), at, at);
    if (!q->step())
        throw DatabaseError(SQLITE_ERROR,
                            "upsertNode가 id를 돌려주지 않음: " + std::string(label) + " " + std::string(key));
    const std::int64_t id = q->int64(0);
    q->run();
    return id;
}

std::int64_t GraphTx::upsertEdge(std::int64_t src, std::int64_t dst, std::string_view type,
                                 const JSONValue::Object& props, double addWeight, double at, bool countHit) {
    const RelationRule* rule = RelationSchema::rule(type);
    if (!rule) throw OntologyError::unknownRelation(std::string(type));
    const auto labelOf = [&](std::int64_t id) {
        auto q = db.cached("SELECT label FROM nodes WHERE id = ?");
        q->bind(1, id);
        if (!q->step()) throw OntologyError::missingNode(id);
        return q->text(0);
    };
    const std::string from = labelOf(src);
    const std::string to = labelOf(dst);
    if (!rule->pairs.contains(RelationPair{from, to}))
        throw OntologyError::invalidRelation(std::string(type), from, to);

    auto q = db.cached(
        "INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at)\n"
        "VALUES (?, ?, ?, ?, ?, 1, ?, ?)\n"
        "ON CONFLICT(src, dst, type) DO UPDATE SET\n"
        "  props = json_patch(edges.props, excluded.props),\n"
        "  weight = edges.weight + excluded.weight,\n"
        "  hits = edges.hits + ?,\n"
        "  first_at = MIN(edges.first_at, excluded.first_at),\n"
        "  last_at = MAX(edges.last_at, excluded.last_at)\n"
        "RETURNING id");
    q->bindAll(src, dst, type, JSONValue::encodeObject(props), addWeight, at, at, countHit ? 1 : 0);
    if (!q->step()) throw DatabaseError(SQLITE_ERROR, "upsertEdge가 id를 돌려주지 않음: " + std::string(type));
    const std::int64_t id = q->int64(0);
    q->run();
    return id;
}

void GraphTx::setProps(std::int64_t nodeId, const JSONValue::Object& props, double at) {
    auto q = db.cached("UPDATE nodes SET props = json_patch(props, ?), updated_at = MAX(updated_at, ?) WHERE id = ?");
    q->bindAll(JSONValue::encodeObject(props), at, nodeId);
    q->run();
}

void GraphTx::addProjectSeconds(std::int64_t taskId, std::string_view projectKey, double seconds, double at) {
    if (!(seconds > 0)) return;
    auto task = node(taskId);
    if (!task) return;
    JSONValue::Object perProject;
    if (auto it = task->props.find("project_seconds"); it != task->props.end())
        if (const auto* o = it->second.objectValue()) perProject = *o;
    const std::string key(projectKey);
    double previous = 0;
    if (auto it = perProject.find(key); it != perProject.end()) previous = it->second.doubleValue().value_or(0);
    perProject[key] = previous + seconds;
    setProps(taskId, {{"project_seconds", JSONValue(std::move(perProject))}}, at);
}

std::vector<GraphTx::ProjectBinding> GraphTx::rebindProjects(double at) {
    struct Claim {
        std::int64_t taskId;
        std::string projectKey;
        double seconds;
    };
    std::vector<Claim> claims;
    {
        // Only the tasks that have project time, and of them only that time.
        auto q = db.prepare("SELECT id, json_extract(props, '$.project_seconds') FROM nodes WHERE label = ? "
                            "AND json_type(props, '$.project_seconds') = 'object' ORDER BY id");
        q.bind(1, NodeLabel::task);
        while (q.step()) {
            const auto perProject = JSONValue::decodeObject(q.optText(1));
            for (const auto& [key, value] : perProject) {
                const auto seconds = value.doubleValue();
                if (seconds && *seconds > 0) claims.push_back({q.int64(0), key, *seconds});
            }
        }
    }
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        return a.taskId < b.taskId;
    });

    std::set<std::int64_t> takenTasks;
    std::set<std::string> takenProjects;
    std::vector<ProjectBinding> bindings;
    for (const auto& c : claims) {
        if (takenTasks.contains(c.taskId) || takenProjects.contains(c.projectKey)) continue;
        auto project = node(NodeLabel::project, c.projectKey);
        if (!project) continue;
        takenTasks.insert(c.taskId);
        takenProjects.insert(c.projectKey);
        bindings.push_back({c.taskId, project->id, c.seconds});
    }

    const auto bound = [&](std::int64_t src, std::int64_t dst) {
        return std::any_of(bindings.begin(), bindings.end(),
                           [&](const ProjectBinding& b) { return b.taskId == src && b.projectId == dst; });
    };
    {
        // The type is written out, not bound, so that the index of these
        // links alone answers.
        auto q = db.prepare("SELECT * FROM edges WHERE type = 'ON'");
        std::vector<std::int64_t> stale;
        for (const auto& e : edgeRows(q))
            if (!bound(e.src, e.dst)) stale.push_back(e.id);
        for (auto id : stale) db.run("DELETE FROM edges WHERE id = ?", id);
    }

    for (const auto& b : bindings) {
        const auto existing = edgesFrom(b.taskId, EdgeType::on);
        const bool present = std::any_of(existing.begin(), existing.end(),
                                         [&](const GraphEdge& e) { return e.dst == b.projectId; });
        if (present)
            db.run("UPDATE edges SET weight = ?, last_at = MAX(last_at, ?) WHERE src = ? AND dst = ? AND type = 'ON'",
                   b.seconds, at, b.taskId, b.projectId);
        else
            db.run("INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at) "
                   "VALUES (?, ?, 'ON', '{}', ?, 1, ?, ?)",
                   b.taskId, b.projectId, b.seconds, at, at);
    }
    return bindings;
}

void GraphTx::deleteEdge(std::int64_t id) { db.run("DELETE FROM edges WHERE id = ?", id); }

std::int64_t GraphTx::pruneOrphanResources() {
    std::vector<std::int64_t> ids;
    {
        // Asked of each resource through the edges' index on their target:
        // a list of every such edge's target would be built from all of a
        // year's edges, inside the write of an erase.
        auto q = db.prepare(
            "SELECT id FROM nodes n WHERE label = 'Resource' AND NOT EXISTS (SELECT 1 FROM edges e\n"
            "  WHERE e.dst = n.id AND e.type IN ('TOUCHED', 'RESOLVED_BY', 'DERIVED_FROM'))");
        while (q.step()) ids.push_back(q.int64(0));
    }
    for (auto id : ids) {
        db.run("DELETE FROM edges WHERE src = ? OR dst = ?", id, id);
        db.run("DELETE FROM nodes WHERE id = ?", id);
    }
    return static_cast<std::int64_t>(ids.size());
}

}  // namespace tessaloom
