#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

class GraphTx;

// The starting themes (분야) and the rules for writing and comparing names.
namespace ThemeCatalog {

inline constexpr std::array<std::string_view, 6> defaults = {"학업",     "취업 준비", "프로젝트",
                                                             "직장 업무", "생활 행정", "자기계발"};
// Most Theme nodes there may be for a new one to be created.
inline constexpr int limit = 20;
// Most user-perceived characters of a canonical name.
inline constexpr std::size_t nameLimit = 20;

// White space runs become one space; none at either end.
std::string normalize(std::string_view name);
// No white space at all, lower case: names equal under it are one theme.
std::string matchKey(std::string_view name);
// The catalogue's spelling of a default name, else the normalized name.
std::string canonical(std::string_view name);

}  // namespace ThemeCatalog

// Theme membership in the graph: a task belongs to at most one theme through
// one PART_OF edge. Runs inside the caller's transaction.
namespace ThemeGraph {

std::optional<GraphNode> theme(std::int64_t taskId, GraphTx& tx);
// The lowest-id theme whose title has the name's match key.
std::optional<GraphNode> find(std::string_view name, GraphTx& tx);

struct Attached {
    GraphNode node;
    bool created = false;
};
// Puts a task without a theme into the named theme, creating it while fewer
// than `ThemeCatalog::limit` exist. Absent, with nothing written, when the
// name is empty or too long, the task already has a theme, or no slot is left.
std::optional<Attached> attach(std::int64_t taskId, std::string_view name, GraphTx& tx, double now,
                               std::optional<double> linkedAt = std::nullopt);
bool detach(std::int64_t taskId, GraphTx& tx);
// Deletes the themes no task belongs to; returns how many.
std::int64_t pruneEmpty(GraphTx& tx);

}  // namespace ThemeGraph

}  // namespace tessaloom
