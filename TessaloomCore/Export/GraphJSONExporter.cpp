#include "TessaloomCore/Export/GraphJSONExporter.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom {

namespace {

void appendNumber(std::string& out, double d) {
    if (!std::isfinite(d)) throw JSONError("a number that is not finite cannot be written as JSON");
    if (d == std::nearbyint(d) && std::fabs(d) < 9007199254740992.0)
        fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(d));
    else
        fmt::format_to(std::back_inserter(out), "{}", d);  // shortest text that reads back the same
}

void appendInteger(std::string& out, std::int64_t i) { fmt::format_to(std::back_inserter(out), "{}", i); }

void appendProps(std::string& out, const JSONValue::Object& props) {
    if (props.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [k, v] : props) {
        if (!first) out += ',';
        first = false;
        JSONValue::appendString(out, k);
        out += ':';
        v.dumpTo(out);
    }
    out += '}';
}

}  // namespace

std::string GraphJSONExporter::exportGraph(const Subgraph& graph, double now) {
    std::unordered_map<std::int64_t, std::int64_t> degree;
    degree.reserve(graph.nodes.size());
    for (const auto& e : graph.edges) {
        ++degree[e.src];
        ++degree[e.dst];
    }

    std::unordered_map<std::int64_t, double> updated;
    std::unordered_set<std::int64_t> themes;
    updated.reserve(graph.nodes.size());
    for (const auto& n : graph.nodes) {
        updated.try_emplace(n.id, n.updatedAt);
        if (n.label == NodeLabel::theme) themes.insert(n.id);
    }

    // A theme shows as new as its newest member task.
    std::unordered_map<std::int64_t, double> themeUpdated;
    if (!themes.empty()) {
        for (const auto& e : graph.edges) {
            if (e.type != EdgeType::partOf || !themes.contains(e.dst)) continue;
            auto member = updated.find(e.src);
            const double memberTime = member == updated.end() ? 0 : member->second;
            auto [it, _] = themeUpdated.try_emplace(e.dst, 0.0);
            it->second = std::max(it->second, memberTime);
        }
    }

    std::string out;
    // Close to the final size, so the text is not copied while it grows.
    out.reserve(graph.edges.size() * 110 + graph.nodes.size() * 200 + 64);
    out += "{\"generatedAt\":";
    appendNumber(out, now);

    out += ",\"links\":[";
    bool first = true;
    for (const auto& e : graph.edges) {
        if (!first) out += ',';
        first = false;
        out += "{\"hits\":";
        appendInteger(out, e.hits);
        out += ",\"lastAt\":";
        appendNumber(out, e.lastAt);
        out += ",\"props\":";
        appendProps(out, e.props);
        out += ",\"source\":";
        appendInteger(out, e.src);
        out += ",\"target\":";
        appendInteger(out, e.dst);
        out += ",\"type\":";
        JSONValue::appendString(out, e.type);
        out += ",\"weight\":";
        appendNumber(out, e.weight);
        out += '}';
    }

    out += "],\"nodes\":[";
    first = true;
    for (const auto& n : graph.nodes) {
        if (!first) out += ',';
        first = false;
        out += "{\"degree\":";
        auto d = degree.find(n.id);
        appendInteger(out, d == degree.end() ? 0 : d->second);
        out += ",\"id\":";
        appendInteger(out, n.id);
        out += ",\"key\":";
        JSONValue::appendString(out, n.key);
        out += ",\"label\":";
        JSONValue::appendString(out, n.label);
        out += ",\"props\":";
        appendProps(out, n.props);
        if (n.subtype) {
            out += ",\"subtype\":";
            JSONValue::appendString(out, *n.subtype);
        }
        out += ",\"title\":";
        JSONValue::appendString(out, n.title);
        out += ",\"updatedAt\":";
        auto t = themeUpdated.find(n.id);
        appendNumber(out, std::max(n.updatedAt, t == themeUpdated.end() ? 0.0 : t->second));
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace tessaloom
