#include "TessaloomCore/Export/CypherExporter.hpp"

#include "TessaloomCore/Export/QuotedLiteral.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <cmath>
#include <unordered_map>

namespace tessaloom {

namespace {

std::string identifier(std::string_view name) {
    const std::string valid = Text::isValidUTF8(name) ? std::string() : Text::sanitizedUTF8(name);
    if (!valid.empty()) name = valid;
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    out += '`';
    return out;
}

std::string cypherString(std::string_view text) { return QuotedLiteral::quoted(text, '\''); }

void appendProps(std::vector<std::string>& assignments, const char* prefix, const JSONValue::Object& props) {
    // std::map keeps its keys in byte order, which for UTF-8 is code point order.
    for (const auto& [key, value] : props)
        if (auto lit = CypherExporter::literal(value)) assignments.push_back(prefix + identifier(key) + " = " + *lit);
}

}  // namespace

std::string CypherExporter::number(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return fmt::format("{}", static_cast<std::int64_t>(value));
    std::string text = fmt::format("{}", value);  // shortest text that reads back the same
    if (!std::isfinite(value) || std::fabs(value) < 1e15 || text.find('e') != std::string::npos) return text;
    // Large values go in exponent form ("1e+15"), as a reader expects of a
    // number that is not a plain count.
    const bool negative = text.front() == '-';
    std::string digits = text.substr(negative ? 1 : 0);
    const auto point = digits.find('.');
    const std::size_t integerDigits = point == std::string::npos ? digits.size() : point;
    if (point != std::string::npos) digits.erase(point, 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    out += digits.front();
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + fmt::format("e+{:02}", integerDigits - 1);
}

std::optional<std::string> CypherExporter::literal(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::string: return cypherString(*value.stringValue());
        case JSONValue::Kind::number: return number(*value.doubleValue());
        case JSONValue::Kind::boolean: return *value.boolValue() ? "true" : "false";
        case JSONValue::Kind::array: {
            std::vector<std::string> items;
            for (const auto& e : *value.arrayValue()) {
                const auto k = e.kind();
                if (k == JSONValue::Kind::string || k == JSONValue::Kind::number || k == JSONValue::Kind::boolean)
                    items.push_back(*literal(e));
            }
            return fmt::format("[{}]", fmt::join(items, ", "));
        }
        case JSONValue::Kind::object: return cypherString(JSONValue::encodeObject(*value.objectValue()));
        case JSONValue::Kind::null: return std::nullopt;
    }
    return std::nullopt;
}

std::string CypherExporter::exportGraph(const Subgraph& graph) {
    std::string out = "// Ombrik export — Neo4j Browser 에 붙여 넣어 실행\n";
    std::unordered_map<std::int64_t, const GraphNode*> byId;
    byId.reserve(graph.nodes.size());
    for (const auto& n : graph.nodes) {
        byId.try_emplace(n.id, &n);
        std::vector<std::string> set{"n.title = " + cypherString(n.title)};
        if (n.subtype && !n.subtype->empty()) set.push_back("n:" + identifier(*n.subtype));
        appendProps(set, "n.", n.props);
        out += fmt::format("MERGE (n:{} {{key: {}}}) SET {};\n", identifier(n.label), cypherString(n.key),
                           fmt::join(set, ", "));
    }
    for (const auto& e : graph.edges) {
        auto a = byId.find(e.src);
        auto b = byId.find(e.dst);
        if (a == byId.end() || b == byId.end()) continue;
        std::vector<std::string> set{"r.weight = " + number(e.weight), fmt::format("r.hits = {}", e.hits)};
        appendProps(set, "r.", e.props);
        out += fmt::format("MATCH (a:{} {{key: {}}}), (b:{} {{key: {}}}) MERGE (a)-[r:{}]->(b) SET {};\n",
                           identifier(a->second->label), cypherString(a->second->key), identifier(b->second->label),
                           cypherString(b->second->key), identifier(e.type), fmt::join(set, ", "));
    }
    return out;
}

}  // namespace tessaloom
