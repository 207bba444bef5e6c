#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <string>

namespace tessaloom {

// The one JSON document the work-graph page draws: nodes with their degree,
// links, and the time it was made. Compact, keys sorted at every depth.
namespace GraphJSONExporter {

// Throws JSONError when a number in the document is not finite; no partial
// text is returned then.
std::string exportGraph(const Subgraph& graph, double now);

}  // namespace GraphJSONExporter

}  // namespace tessaloom
