#include "TessaloomCore/Export/RDFExporter.hpp"

#include "TessaloomCore/Export/QuotedLiteral.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/RelationSchema.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace tessaloom {

const std::string_view RDFExporter::prefixes =
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix prov: <http://www.w3.org/ns/prov#> .\n"
    "@prefix dcterms: <http://purl.org/dc/terms/> .\n"
    "@prefix skos: <http://www.w3.org/2004/02/skos/core#> .\n"
    "@prefix tl: <urn:tessaloom:ontology:> .\n"
    "@prefix tli: <urn:tessaloom:node:> .";

namespace {

constexpr std::string_view indent = "    ";

// Characters Turtle accepts inside a prefixed name after its first
// character. A few letters and numbers (ª, µ, ², ¼ …) lie outside these
// ranges; they are percent-encoded like punctuation.
bool turtleNameChar(UChar32 c) {
    if (c == '_' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    if (c == 0xB7) return true;
    const std::pair<UChar32, UChar32> ranges[] = {
        {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x02FF},  {0x0300, 0x036F}, {0x0370, 0x037D},
        {0x037F, 0x1FFF}, {0x200C, 0x200D}, {0x203F, 0x2040},  {0x2070, 0x218F}, {0x2C00, 0x2FEF},
        {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
    for (const auto& [lo, hi] : ranges)
        if (c >= lo && c <= hi) return true;
    return false;
}

bool keptInClassName(UChar32 c) {
    if (c == '_' || c == '-') return true;
    const std::int32_t mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 && turtleNameChar(c);
}

// Seconds as a whole number, truncated toward zero. Values no integer can
// hold are clamped so the document still completes.
std::string integer(double d) {
    if (std::isnan(d)) return "0";
    const double t = std::trunc(d);
    if (t >= 9.2e18) return fmt::format("{}", std::numeric_limits<std::int64_t>::max());
    if (t <= -9.2e18) return fmt::format("{}", std::numeric_limits<std::int64_t>::min());
    return fmt::format("{}", static_cast<std::int64_t>(t));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

const JSONValue* prop(const JSONValue::Object& props, const char* key) {
    auto it = props.find(key);
    return it == props.end() ? nullptr : &it->second;
}

struct OwnObjectProperty {
    const char* name;
    const char* domain;
    const char* range;
    const char* superProperty;
    const char* label;
};

struct OwnDatatypeProperty {
    const char* name;
    const char* range;
    const char* label;
};

}  // namespace

std::string RDFExporter::literal(std::string_view text) { return QuotedLiteral::quoted(text, '"'); }

std::string RDFExporter::dateTime(double seconds) {
    // xsd:dateTime covers years 1 to 9999 here; times beyond are clamped.
    constexpr double earliest = -62135596800.0;  // 0001-01-01T00:00:00Z
    constexpr double latest = 253402300799.0;    // 9999-12-31T23:59:59Z
    double s = std::isnan(seconds) ? 0 : std::clamp(std::floor(seconds), earliest, latest);
    const auto total = static_cast<std::int64_t>(s);
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civil(days, y, m, d);
    return fmt::format("\"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z\"^^xsd:dateTime", y, m, d, rest / 3600, rest % 3600 / 60,
                       rest % 60);
}

std::string RDFExporter::classIRI(std::string_view label, std::string_view key) {
    std::string out = "tl:";
    out += label;
    out += '_';
    const auto* s = reinterpret_cast<const std::uint8_t*>(key.data());
    const auto length = static_cast<std::int32_t>(key.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && keptInClassName(c)) {
            out.append(key.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            // Everything else is percent-encoded byte by byte, so that keys
            // that differ ("코딩 작업", "코딩-작업") never share a class.
            for (std::int32_t b = start; b < i; ++b) out += fmt::format("%{:02X}", s[b]);
        }
    }
    return out;
}

std::string RDFExporter::iri(const GraphNode& node) {
    if (NodeLabel::isTBox(node.label)) return classIRI(node.label, node.key);
    return fmt::format("tli:n{}", node.id);
}

std::string RDFExporter::vocabulary() {
    static const OwnObjectProperty objectProperties[] = {
        {"tl:resolvedBy", "tl:Problem", "tl:Resource", "prov:wasInfluencedBy", "문제를 해결한 자료"},
        {"tl:onProject", "tl:Task", "tl:Project", nullptr, "업무가 속한 프로젝트"},
        {"tl:switchedTo", "tl:Session", "tl:Session", nullptr, "다음 세션"},
        {"tl:forTask", "tl:LaterItem", "tl:Task", nullptr, "나중에 할 일의 대상 업무"},
    };
    static const OwnDatatypeProperty datatypeProperties[] = {
        {"tl:key", "xsd:string", "정규화된 키 (같은 자료를 하나로 모으는 기준)"},
        {"tl:activeSeconds", "xsd:integer", "실제 작업 시간(초)"},
        {"tl:dwellSeconds", "xsd:integer", "자료에 머문 시간(초)"},
        {"tl:secondsUsed", "xsd:integer", "앱을 쓴 시간(초)"},
        {"tl:arrivedBy", "xsd:string", "이 세션에 온 방식: planned / blocked / drift"},
        {"tl:status", "xsd:string", "업무 상태"},
        {"tl:kind", "xsd:string", "문제의 종류"},
    };

    std::string out(prefixes);
    out += "\n\n# ── 클래스 (ClassSchema) ──\n";
    for (const auto& c : ClassSchema::classes()) {
        if (c.standardSuperclass == "rdfs:Class") continue;
        out += fmt::format("tl:{} a rdfs:Class ;\n{}rdfs:subClassOf {} ;\n{}rdfs:label {} ;\n{}rdfs:comment {} .\n",
                           c.label, indent, c.standardSuperclass, indent, literal(c.name), indent, literal(c.meaning));
    }
    out += "\n# ── 자체 속성 (RelationSchema 중 표준 속성으로 바로 대응되지 않는 것) ──\n";
    for (const auto& p : objectProperties) {
        out += fmt::format("{} a rdf:Property ;\n{}rdfs:domain {} ;\n{}rdfs:range {} ;\n", p.name, indent, p.domain,
                           indent, p.range);
        if (p.superProperty) out += fmt::format("{}rdfs:subPropertyOf {} ;\n", indent, p.superProperty);
        out += fmt::format("{}rdfs:label {} .\n", indent, literal(p.label));
    }
    for (const auto& p : datatypeProperties)
        out += fmt::format("{} a rdf:Property ;\n{}rdfs:range {} ;\n{}rdfs:label {} .\n", p.name, indent, p.range,
                           indent, literal(p.label));
    return out;
}

std::string RDFExporter::exportGraph(const Subgraph& graph) {
    std::string out = vocabulary();
    out += "\n# ── 종류 (TaskType / ResourceType 노드) ──\n";

    std::unordered_map<std::int64_t, const GraphNode*> byId;
    byId.reserve(graph.nodes.size());
    for (const auto& n : graph.nodes) byId.try_emplace(n.id, &n);
    std::unordered_map<std::int64_t, std::int64_t> parentOf;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> typesOf;
    for (const auto& e : graph.edges) {
        if (e.type == EdgeType::subclassOf)
            parentOf.try_emplace(e.src, e.dst);
        else if (e.type == EdgeType::instanceOf)
            typesOf[e.src].push_back(e.dst);
    }

    for (const auto& n : graph.nodes) {
        if (!NodeLabel::isTBox(n.label)) continue;
        std::string superclass = n.label == NodeLabel::taskType ? "tl:Task" : "tl:Resource";
        if (auto p = parentOf.find(n.id); p != parentOf.end())
            if (auto parent = byId.find(p->second); parent != byId.end()) superclass = iri(*parent->second);
        out += fmt::format("{} a rdfs:Class ;\n{}rdfs:label {} ;\n{}rdfs:subClassOf {} .\n", iri(n), indent,
                           literal(n.title), indent, superclass);
    }

    out += "\n# ── 인스턴스 ──\n";
    for (const auto& n : graph.nodes) {
        if (NodeLabel::isTBox(n.label)) continue;
        const ClassDefinition* cls = ClassSchema::definition(n.label);
        if (!cls) continue;
        std::string types = "tl:" + n.label + ", " + cls->standardSuperclass;
        if (auto t = typesOf.find(n.id); t != typesOf.end())
            for (auto target : t->second)
                if (auto type = byId.find(target); type != byId.end()) types += ", " + iri(*type->second);

        std::vector<std::string> lines;
        lines.push_back(iri(n) + " a " + types);
        lines.push_back(std::string(indent) + "rdfs:label " + literal(n.title));
        lines.push_back(std::string(indent) + "tl:key " + literal(n.key));
        const auto numberProp = [&](const char* key) -> std::optional<double> {
            const JSONValue* v = prop(n.props, key);
            return v ? v->doubleValue() : std::nullopt;
        };
        const auto stringProp = [&](const char* key) -> std::optional<std::string> {
            const JSONValue* v = prop(n.props, key);
            return v ? v->stringValue() : std::nullopt;
        };
        if (auto start = numberProp("start")) lines.push_back(std::string(indent) + "prov:startedAtTime " + dateTime(*start));
        if (auto end = numberProp("end")) lines.push_back(std::string(indent) + "prov:endedAtTime " + dateTime(*end));
        if (auto active = numberProp("active_seconds"))
            lines.push_back(std::string(indent) + "tl:activeSeconds " + integer(*active));
        if (auto summary = stringProp("summary"); summary && !summary->empty())
            lines.push_back(std::string(indent) + "rdfs:comment " + literal(*summary));
        if (auto status = stringProp("status")) lines.push_back(std::string(indent) + "tl:status " + literal(*status));
        if (auto kind = stringProp("kind")) lines.push_back(std::string(indent) + "tl:kind " + literal(*kind));
        if (n.subtype && !n.subtype->empty() && n.label != NodeLabel::resource)
            lines.push_back(std::string(indent) + "dcterms:type " + literal(*n.subtype));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            out += i + 1 < lines.size() ? " ;\n" : " .\n";
        }
    }

    out += "\n# ── 관계 ──\n";
    for (const auto& e : graph.edges) {
        auto src = byId.find(e.src);
        auto dst = byId.find(e.dst);
        if (src == byId.end() || dst == byId.end()) continue;
        const std::string s = iri(*src->second);
        const std::string o = iri(*dst->second);
        const std::string_view t = e.type;
        if (t == EdgeType::instanceOf || t == EdgeType::subclassOf) continue;
        if (t == EdgeType::partOf) {
            out += s + " dcterms:isPartOf " + o + " .\n";
        } else if (t == EdgeType::touched) {
            out += s + " prov:used " + o + " .\n";
            out += s + " prov:qualifiedUsage [ a prov:Usage ; prov:entity " + o + " ; prov:atTime " +
                   dateTime(e.lastAt) + " ; tl:dwellSeconds " + integer(e.weight) + " ] .\n";
        } else if (t == EdgeType::used) {
            out += s + " prov:wasAssociatedWith " + o + " .\n";
            out += s + " prov:qualifiedAssociation [ a prov:Association ; prov:agent " + o + " ; tl:secondsUsed " +
                   integer(e.weight) + " ] .\n";
        } else if (t == EdgeType::about) {
            out += s + " dcterms:subject " + o + " .\n";
        } else if (t == EdgeType::belongsTo) {
            out += o + " prov:hadMember " + s + " .\n";
        } else if (t == EdgeType::on) {
            out += s + " tl:onProject " + o + " .\n";
        } else if (t == EdgeType::hit) {
            out += o + " prov:wasGeneratedBy " + s + " .\n";
        } else if (t == EdgeType::resolvedBy) {
            out += s + " tl:resolvedBy " + o + " .\n";
        } else if (t == EdgeType::switchedTo) {
            out += s + " tl:switchedTo " + o + " .\n";
            const JSONValue* kind = prop(e.props, "kind");
            if (auto k = kind ? kind->stringValue() : std::nullopt; k && *k != "unknown")
                out += o + " tl:arrivedBy " + literal(*k) + " .\n";
        } else if (t == EdgeType::forTask) {
            out += s + " tl:forTask " + o + " .\n";
        } else if (t == EdgeType::createdDuring) {
            out += s + " prov:wasGeneratedBy " + o + " .\n";
        } else if (t == EdgeType::derivedFrom) {
            out += s + " prov:wasDerivedFrom " + o + " .\n";
        } else {
            out += s + " tl:" + e.type + " " + o + " .\n";
        }
    }
    return out;
}

}  // namespace tessaloom
