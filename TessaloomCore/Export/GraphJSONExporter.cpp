#include "TessaloomCore/Export/GraphJSONExporter.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom {

using namespace std::string_view_literals;

namespace {

void appendNumber(std::string& out, double d) {
    if (!std::isfinite(d)) throw JSONError("a number that is not finite cannot be written as JSON");
    if (d == std::nearbyint(d) && std::fabs(d) < 9007199254740992.0) {
        const fmt::format_int text(static_cast<std::int64_t>(d));
        out.append(text.data(), text.size());
        return;
    }
    char buffer[32];
    const auto end = fmt::format_to(buffer, "{}", d);  // shortest text that reads back the same
    out.append(buffer, end);
}

void appendInteger(std::string& out, std::int64_t i) {
    const fmt::format_int text(i);
    out.append(text.data(), text.size());
}

// Edge types repeat across a whole graph; each is escaped once.
class QuotedTypes {
public:
    const std::string& operator()(const std::string& type) {
        for (const auto& [raw, quoted] : cache_)
            if (raw == type) return quoted;
        std::string quoted;
        JSONValue::appendString(quoted, type, true);
        if (cache_.size() >= 32) {  // not the graph's own vocabulary: no point keeping it
            scratch_ = std::move(quoted);
            return scratch_;
        }
        return cache_.emplace_back(type, std::move(quoted)).second;
    }

private:
    std::vector<std::pair<std::string, std::string>> cache_;
    std::string scratch_;
};

void appendProps(std::string& out, const JSONValue::Object& props) {
    if (props.empty()) {
        out += "{}"sv;
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& [k, v] : props) {
        if (!first) out += ',';
        first = false;
        JSONValue::appendString(out, k, true);
        out += ':';
        v.dumpTo(out, true);
    }
    out += '}';
}

void appendLink(std::string& out, const GraphEdge& e, QuotedTypes& quotedType) {
    out += "{\"hits\":"sv;
    appendInteger(out, e.hits);
    out += ",\"lastAt\":"sv;
    appendNumber(out, e.lastAt);
    out += ",\"props\":"sv;
    appendProps(out, e.props);
    out += ",\"source\":"sv;
    appendInteger(out, e.src);
    out += ",\"target\":"sv;
    appendInteger(out, e.dst);
    out += ",\"type\":"sv;
    out += quotedType(e.type);
    out += ",\"weight\":"sv;
    appendNumber(out, e.weight);
    out += '}';
}

void appendNode(std::string& out, const GraphNode& n, std::int64_t degree, double updatedAt) {
    out += "{\"degree\":"sv;
    appendInteger(out, degree);
    out += ",\"id\":"sv;
    appendInteger(out, n.id);
    out += ",\"key\":"sv;
    JSONValue::appendString(out, n.key, true);
    out += ",\"label\":"sv;
    JSONValue::appendString(out, n.label, true);
    out += ",\"props\":"sv;
    appendProps(out, n.props);
    if (n.subtype) {
        out += ",\"subtype\":"sv;
        JSONValue::appendString(out, *n.subtype, true);
    }
    out += ",\"title\":"sv;
    JSONValue::appendString(out, n.title, true);
    out += ",\"updatedAt\":"sv;
    appendNumber(out, updatedAt);
    out += '}';
}

template <class Map>
std::int64_t valueOr(const Map& map, std::int64_t id, std::int64_t fallback) {
    const auto it = map.find(id);
    return it == map.end() ? fallback : it->second;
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
    out += "{\"generatedAt\":"sv;
    appendNumber(out, now);

    out += ",\"links\":["sv;
    QuotedTypes quotedType;
    bool first = true;
    for (const auto& e : graph.edges) {
        if (!first) out += ',';
        first = false;
        appendLink(out, e, quotedType);
    }

    out += "],\"nodes\":["sv;
    first = true;
    for (const auto& n : graph.nodes) {
        if (!first) out += ',';
        first = false;
        auto t = themeUpdated.find(n.id);
        appendNode(out, n, valueOr(degree, n.id, 0), std::max(n.updatedAt, t == themeUpdated.end() ? 0.0 : t->second));
    }
    out += "]}"sv;
    return out;
}

std::string GraphJSONExporter::exportStored(GraphTx& tx, double now, std::stop_token stop) {
    throwIfCancelled(stop);
    // A theme shows as new as its newest member task; SQLite works that out
    // without the members being read here.
    std::unordered_map<std::int64_t, double> themeUpdated;
    {
        auto q = tx.db.prepare(
            "SELECT e.dst, MAX(m.updated_at) FROM edges e\n"
            "JOIN nodes t ON t.id = e.dst AND t.label = 'Theme'\n"
            "JOIN nodes m ON m.id = e.src\n"
            "WHERE e.type = 'PART_OF' GROUP BY e.dst");
        while (q.step()) themeUpdated.emplace(q.int64(0), q.real(1));
    }
    const auto nodes = static_cast<std::size_t>(tx.db.scalarInt("SELECT COUNT(*) FROM nodes").value_or(0));
    const auto edges = static_cast<std::size_t>(tx.db.scalarInt("SELECT COUNT(*) FROM edges").value_or(0));
    std::unordered_map<std::int64_t, std::int64_t> degree;
    degree.reserve(nodes);

    std::string out;
    out.reserve(edges * 110 + nodes * 200 + 64);
    out += "{\"generatedAt\":"sv;
    appendNumber(out, now);
    out += ",\"links\":["sv;
    QuotedTypes quotedType;
    bool first = true;
    std::size_t seen = 0;
    tx.eachEdge([&](const GraphEdge& e) {
        if ((++seen & 0xFFFF) == 0) throwIfCancelled(stop);
        if (!first) out += ',';
        first = false;
        ++degree[e.src];
        ++degree[e.dst];
        appendLink(out, e, quotedType);
    });
    out += "],\"nodes\":["sv;
    first = true;
    tx.eachNode([&](const GraphNode& n) {
        if ((++seen & 0xFFFF) == 0) throwIfCancelled(stop);
        if (!first) out += ',';
        first = false;
        auto t = themeUpdated.find(n.id);
        appendNode(out, n, valueOr(degree, n.id, 0), std::max(n.updatedAt, t == themeUpdated.end() ? 0.0 : t->second));
    });
    out += "]}"sv;
    return out;
}

}  // namespace tessaloom
