#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <optional>
#include <string>

namespace tessaloom {

// The graph as a script of Cypher MERGE statements for a Neo4j-style
// database. Nodes are identified by label and key only, so running the
// script twice updates rather than duplicates.
namespace CypherExporter {

std::string exportGraph(const Subgraph& graph);
// The Cypher literal of a JSON value; absent for null (the property is not set).
std::optional<std::string> literal(const JSONValue& value);
std::string number(double value);

}  // namespace CypherExporter

}  // namespace tessaloom
