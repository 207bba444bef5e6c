#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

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

}  // namespace GraphJSONExporter

}  // namespace tessaloom
