#pragma once
#include "TessaloomCore/Models/GraphRecords.hpp"

#include <string>
#include <string_view>

namespace tessaloom {

// The work graph as one Turtle document under published vocabularies
// (PROV-O, DCMI terms, SKOS, RDF Schema), with the system's own `tl:` terms
// where none fits. Sections: vocabulary, taxonomy classes, instances,
// relations. Never fails: what it cannot say is left out.
namespace RDFExporter {

extern const std::string_view prefixes;

std::string vocabulary();
std::string exportGraph(const Subgraph& graph);

// Text helpers, exposed for the tests.
std::string iri(const GraphNode& node);
std::string classIRI(std::string_view label, std::string_view key);
std::string literal(std::string_view text);
std::string dateTime(double seconds);

}  // namespace RDFExporter

}  // namespace tessaloom
