#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The access path to the `nodes` and `edges` tables, over a connection that is
// already inside the caller's read or write transaction. It opens no
// transaction, caches nothing and holds no lock: a failure leaves the
// rollback to the caller. Made on the spot (`GraphTx(c)`), never stored.
//
// Nodes are upserted on (label, key) and edges on (src, dst, type), so many
// batches can add to the same node or edge without reading it first; props
// are merged with JSON Merge Patch (a null value removes a key).
class GraphTx {
public:
    explicit GraphTx(Connection& db) : db(db) {}

    Connection& db;

    struct ProjectBinding {
        std::int64_t taskId = 0;
        std::int64_t projectId = 0;
        double seconds = 0;
        bool operator==(const ProjectBinding&) const = default;
    };

    struct Counts {
        std::map<std::string, std::int64_t> nodesByLabel;
        std::map<std::string, std::int64_t> edgesByType;
    };

    // Row mapping for `SELECT *` rows. Props that are NULL, not JSON or not an
    // object read as an empty map.
    static GraphNode node(const Statement& row);
    static GraphEdge edge(const Statement& row);

    std::optional<GraphNode> node(std::int64_t id);
    std::optional<GraphNode> node(std::string_view label, std::string_view key);
    std::vector<GraphNode> nodes(std::string_view label);
    std::vector<GraphEdge> edgesFrom(std::int64_t src, std::optional<std::string_view> type = std::nullopt);
    std::vector<GraphEdge> edgesTo(std::int64_t dst, std::optional<std::string_view> type = std::nullopt);

    // A new node takes every value given; an existing one keeps its id and
    // created time, takes a present subtype and a non-empty title, merges the
    // props, and its updated time only moves forward.
    std::int64_t upsertNode(std::string_view label, std::string_view key, std::optional<std::string_view> subtype,
                            std::optional<std::string_view> title, const JSONValue::Object& props, double at);

    // Checks the type and the two nodes' labels against the relation schema
    // first (OntologyError, nothing written), then inserts or merges: weight
    // adds up, hits grow only when counted, first/last times widen.
    std::int64_t upsertEdge(std::int64_t src, std::int64_t dst, std::string_view type,
                            const JSONValue::Object& props, double addWeight, double at, bool countHit);

    void setProps(std::int64_t nodeId, const JSONValue::Object& props, double at);
    void addProjectSeconds(std::int64_t taskId, std::string_view projectKey, double seconds, double at);
    // One ON edge per task and per project: the task with the most seconds on
    // a project owns it.
    std::vector<ProjectBinding> rebindProjects(double at);
    void deleteEdge(std::int64_t id);
    // Resources that no session touched, no problem was resolved by and no
    // file was derived from.
    std::int64_t pruneOrphanResources();

    // ---- derived reads ----

    // Unfinished tasks active since `since`, newest first, as prompt digests.
    std::vector<TaskDigest> openTasks(int limit, std::optional<double> since = std::nullopt);
    std::optional<GraphNode> latestSession(double startedBefore, std::optional<std::int64_t> excluding = std::nullopt);
    std::optional<GraphNode> latestSession(std::int64_t ofTask);
    Subgraph subgraph(const std::vector<std::int64_t>& ids, bool includeTBox);
    Subgraph subgraph(std::optional<double> since, bool includeTBox);
    Subgraph neighbors(std::int64_t of, int hops, bool includeTBox);
    Counts counts();

private:
    // Column positions of a `SELECT *` result, looked up once per statement
    // rather than by name for every field of every row.
    struct NodeColumns {
        int id, label, key, subtype, title, props, createdAt, updatedAt;
        explicit NodeColumns(const Statement& q)
            : id(q.columnIndex("id")), label(q.columnIndex("label")), key(q.columnIndex("key")),
              subtype(q.columnIndex("subtype")), title(q.columnIndex("title")), props(q.columnIndex("props")),
              createdAt(q.columnIndex("created_at")), updatedAt(q.columnIndex("updated_at")) {}
    };
    struct EdgeColumns {
        int id, src, dst, type, props, weight, hits, firstAt, lastAt;
        explicit EdgeColumns(const Statement& q)
            : id(q.columnIndex("id")), src(q.columnIndex("src")), dst(q.columnIndex("dst")),
              type(q.columnIndex("type")), props(q.columnIndex("props")), weight(q.columnIndex("weight")),
              hits(q.columnIndex("hits")), firstAt(q.columnIndex("first_at")), lastAt(q.columnIndex("last_at")) {}
    };
    static GraphNode node(const Statement& row, const NodeColumns& columns);
    static GraphEdge edge(const Statement& row, const EdgeColumns& columns);
    std::vector<GraphNode> nodeRows(Statement& q);
    std::vector<GraphEdge> edgeRows(Statement& q);
    std::vector<GraphEdge> edgesAt(const char* end, std::int64_t id, std::optional<std::string_view> type);
    Subgraph wholeGraph(bool includeTBox);
};

}  // namespace tessaloom
