#pragma once
#include "TessaloomCore/Models/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

// One row of `nodes`. (label, key) is unique; the writer of each label
// chooses the key.
struct GraphNode {
    std::int64_t id = 0;
    std::string label;
    std::string key;
    std::optional<std::string> subtype;
    std::string title;  // empty when there is none
    JSONValue::Object props;
    double createdAt = 0;  // seconds since 1970
    double updatedAt = 0;  // never moves backwards through GraphTx

    bool operator==(const GraphNode&) const = default;

    // {"id","label","key","subtype"?,"title","props","createdAt","updatedAt"}
    JSONValue toJSON() const;
    // Throws JSONError when a required key is missing or has the wrong kind.
    static GraphNode fromJSON(const JSONValue& json);
};

// One row of `edges`. (src, dst, type) is unique.
struct GraphEdge {
    std::int64_t id = 0;
    std::int64_t src = 0;
    std::int64_t dst = 0;
    std::string type;
    JSONValue::Object props;
    double weight = 0;  // seconds on USED, TOUCHED and ON
    std::int64_t hits = 1;
    double firstAt = 0;
    double lastAt = 0;

    bool operator==(const GraphEdge&) const = default;

    JSONValue toJSON() const;
    static GraphEdge fromJSON(const JSONValue& json);
};

// A piece of the graph, as the subgraph reads return it and the exports take it.
struct Subgraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;

    bool operator==(const Subgraph&) const = default;
};

// One open task as the judging prompts see it.
struct TaskDigest {
    std::string id;  // the task node's key, never its row id
    std::string title;
    std::optional<std::string> taskType;
    std::vector<std::string> topics;
    std::vector<std::string> recentResources;
    double lastActive = 0;
    std::vector<std::string> resourceKeys;
    std::vector<std::string> apps;
    std::vector<std::string> recentSummaries;
    std::optional<std::string> goal;
    std::vector<std::string> folders;

    bool operator==(const TaskDigest&) const = default;

    JSONValue toJSON() const;
    static TaskDigest fromJSON(const JSONValue& json);
};

}  // namespace tessaloom
