#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <cstdint>
#include <stop_token>
#include <string>

namespace tessaloom {

class GraphTx;

// The one JSON document the work-graph page draws: nodes with their degree,
// links, and the time it was made. Compact, keys sorted at every depth.
namespace GraphJSONExporter {

// Throws JSONError when a number in the document is not finite; no partial
// text is returned then.
std::string exportGraph(const Subgraph& graph, double now);

// The same document for every node and edge stored, written while the rows
// are read inside the caller's transaction: the graph is never held whole.
// Throws CancellationError when stopped.
std::string exportStored(GraphTx& tx, double now, std::stop_token stop = {});

// What the graph page draws first: the tasks, projects and themes with the
// links among them, and how many nodes ("totalNodes") and links
// ("totalLinks") the whole graph holds. Same node and link form, but for the
// title, which is what the page draws under the node: the stored title (the
// key where there is none) as a name standing alone is shown
// (`NameText::escaped`), so that a title holding a line break or a direction
// override cannot draw as another. The user's own projects come as "Project" nodes too, with negative ids, the prop
// "chatProject" and an "ON" link from each of their tasks.
std::string exportCore(GraphTx& tx, double now, std::stop_token stop = {});

// One node's neighbourhood for the page: its `limit` links with the most
// hits (then the oldest), the node itself and the nodes at their other ends,
// and "total", all its links. No links and no nodes when it does not exist.
// Titles as `exportCore` gives them.
std::string exportNeighbourhood(GraphTx& tx, std::int64_t id, int limit, double now);

}  // namespace GraphJSONExporter

}  // namespace tessaloom
