#include "TessaloomCore/Export/GraphJSONExporter.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom {

using namespace std::string_view_literals;

namespace {

// The most a number's text takes.
constexpr std::size_t kNumberRoom = 32;

// Writes a number as the document spells it at `to`, which has room for
// kNumberRoom characters, and answers the end: a whole number as an
// integer, any other as the shortest text that reads back the same.
char* writeNumber(char* to, double d) {
    if (!std::isfinite(d)) throw JSONError("a number that is not finite cannot be written as JSON");
    if (d == std::nearbyint(d) && std::fabs(d) < 9007199254740992.0) {
        const fmt::format_int text(static_cast<std::int64_t>(d));
        return std::copy_n(text.data(), text.size(), to);
    }
    return fmt::format_to(to, "{}", d);
}

void appendNumber(std::string& out, double d) {
    char buffer[kNumberRoom];
    out.append(buffer, writeNumber(buffer, d));
}

void appendInteger(std::string& out, std::int64_t i) {
    const fmt::format_int text(i);
    out.append(text.data(), text.size());
}

// Edge types repeat across a whole graph; each is escaped once.
class QuotedTypes {
public:
    const std::string& operator()(std::string_view type) {
        for (const auto& [raw, quoted] : cache_)
            if (raw == type) return quoted;
        std::string quoted;
        JSONValue::appendString(quoted, type, true);
        if (cache_.size() >= 32) {  // not the graph's own vocabulary: no point keeping it
            scratch_ = std::move(quoted);
            return scratch_;
        }
        return cache_.emplace_back(std::string(type), std::move(quoted)).second;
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

// Room for a document of about `bytes`. A year's graph writes hundreds of
// megabytes, and first touching them a small page at a time costs the
// export more than writing them: the text asks for large pages, which the
// kernel gives where it can.
void reserveDocument(std::string& out, std::size_t bytes) {
    out.reserve(bytes);
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    if (bytes < 4 * kLargePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(out.data());
    const auto first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (start + bytes) & ~(kLargePage - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // advice only
}

template <class Map>
typename Map::mapped_type valueOr(const Map& map, std::int64_t id, typename Map::mapped_type fallback) {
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
    reserveDocument(out, graph.edges.size() * 110 + graph.nodes.size() * 200 + 64);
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
        appendNode(out, n, valueOr(degree, n.id, 0), std::max(n.updatedAt, valueOr(themeUpdated, n.id, 0.0)));
    }
    out += "]}"sv;
    return out;
}

namespace {

// Whether an object text is already exactly what reading it and writing it
// back would give: no space, keys in byte order without escapes, strings
// escaped as the writer escapes them, integers of at most 15 digits, valid
// UTF-8. Anything else (fractions too) is left to the parser.
class CanonicalObject {
public:
    static bool test(std::string_view text) {
        if (!Text::isValidUTF8(text)) return false;
        CanonicalObject scan(text);
        return scan.object(0) && scan.at_ == text.size();
    }

private:
    explicit CanonicalObject(std::string_view text) : s_(text) {}

    bool next(char c) {
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool object(int depth) {
        if (depth > 64 || !next('{')) return false;
        if (next('}')) return true;
        std::string_view previous;
        for (bool first = true;; first = false) {
            const std::size_t start = at_ + 1;
            if (!string(false)) return false;
            const std::string_view key = s_.substr(start, at_ - 1 - start);
            if (!first && !(previous < key)) return false;
            previous = key;
            if (!next(':') || !value(depth)) return false;
            if (next('}')) return true;
            if (!next(',')) return false;
        }
    }
    bool array(int depth) {
        if (depth > 64 || !next('[')) return false;
        if (next(']')) return true;
        for (;;) {
            if (!value(depth)) return false;
            if (next(']')) return true;
            if (!next(',')) return false;
        }
    }
    bool value(int depth) {
        if (at_ >= s_.size()) return false;
        switch (s_[at_]) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string(true);
            case 't': return literal("true"sv);
            case 'f': return literal("false"sv);
            case 'n': return literal("null"sv);
            default: return number();
        }
    }
    bool number() {
        const std::size_t start = at_;
        while (at_ < s_.size() && std::string_view("-+.eE0123456789").find(s_[at_]) != std::string_view::npos) ++at_;
        const std::string_view token = s_.substr(start, at_ - start);
        if (token.find_first_of(".eE") == std::string_view::npos) {
            at_ = start;
            return integer();
        }
        // A fraction is kept when it is exactly the text the writer would
        // give the number it reads as.
        double d = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
        if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(d)) return false;
        std::string written;
        appendNumber(written, d);
        return written == token;
    }
    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool integer() {
        const bool negative = next('-');
        const std::size_t start = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
        const std::size_t digits = at_ - start;
        if (digits == 0 || digits > 15 || (digits > 1 && s_[start] == '0') || (negative && s_[start] == '0')) return false;
        return at_ >= s_.size() || (s_[at_] != '.' && s_[at_] != 'e' && s_[at_] != 'E');
    }
    bool string(bool escapes) {
        if (!next('"')) return false;
        while (at_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (!escapes || at_ >= s_.size()) return false;
            const char e = s_[at_++];
            if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't' || e == 'b' || e == 'f') continue;
            // The writer spells the other control characters \u00xx.
            if (e != 'u' || s_.substr(at_, 2) != "00"sv || at_ + 4 > s_.size()) return false;
            const auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1; };
            const int high = hex(s_[at_ + 2]), low = hex(s_[at_ + 3]);
            if (high < 0 || low < 0) return false;
            const int code = high * 16 + low;
            if (code >= 0x20 || code == '\n' || code == '\r' || code == '\t' || code == '\b' || code == '\f') return false;
            at_ += 4;
        }
        return false;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// Stored props in the document's form. Most are the empty object or already
// canonical and are copied; the rest are read and written back, repaired
// like the props of a graph in memory.
void appendStoredProps(std::string& out, const Statement& q, int i) {
    const auto text = q.textView(i);
    if (text.empty()) {
        out += "{}"sv;
        return;
    }
    if (CanonicalObject::test(text)) {
        out += text;
        return;
    }
    appendProps(out, JSONValue::decodeObject(std::string(text)));
}

// The columns of an edge the document shows, in this order.
constexpr const char* kEdgeColumns = "e.src, e.dst, e.type, e.props, e.weight, e.hits, e.last_at";

// The pieces of a link are put together in a small buffer and added to the
// document at once: a million links added piece by piece spend most of the
// export growing the text.
class Pieces {
public:
    void text(std::string_view t) {
        std::memcpy(at_, t.data(), t.size());
        at_ += t.size();
    }
    void integer(std::int64_t i) {
        const fmt::format_int digits(i);
        text(std::string_view(digits.data(), digits.size()));
    }
    void number(double d) { at_ = writeNumber(at_, d); }
    // Room for what `text` may still add, beyond the numbers.
    std::size_t room() const { return static_cast<std::size_t>(buffer_ + sizeof(buffer_) - at_) - kNumbersRoom; }
    void flushTo(std::string& out) {
        out.append(buffer_, static_cast<std::size_t>(at_ - buffer_));
        at_ = buffer_;
    }

    static constexpr std::size_t kNumbersRoom = 5 * kNumberRoom;

private:
    char buffer_[512];
    char* at_ = buffer_;
};

void appendStoredLink(std::string& out, const Statement& q, QuotedTypes& quotedType) {
    Pieces p;
    p.text("{\"hits\":"sv);
    p.integer(q.int64(5));
    p.text(",\"lastAt\":"sv);
    p.number(q.real(6));
    p.text(",\"props\":"sv);
    const auto props = q.textView(3);
    if (props == "{}"sv) {
        p.text(props);
    } else {
        p.flushTo(out);
        appendStoredProps(out, q, 3);
    }
    p.text(",\"source\":"sv);
    p.integer(q.int64(0));
    p.text(",\"target\":"sv);
    p.integer(q.int64(1));
    p.text(",\"type\":"sv);
    const std::string& type = quotedType(q.textView(2));
    if (type.size() > p.room()) {
        p.flushTo(out);
        out += type;
    } else {
        p.text(type);
    }
    p.text(",\"weight\":"sv);
    p.number(q.real(4));
    p.text("}"sv);
    p.flushTo(out);
}

// The columns of a node the document shows, in this order.
constexpr const char* kNodeColumns = "n.id, n.label, n.key, n.subtype, n.title, n.props, n.updated_at";

// How a document gives a node's title: as stored, or, for the page, as the
// page shows it: a name from outside standing alone, its key where it has no
// title.
enum class Titles { stored, shown };

void appendTitle(std::string& out, std::string_view title, std::string_view key, Titles titles) {
    out += ",\"title\":"sv;
    if (titles == Titles::stored) JSONValue::appendString(out, title, true);
    else JSONValue::appendString(out, NameText::escaped(title.empty() ? key : title), true);
}

void appendStoredNode(std::string& out, const Statement& q, std::int64_t degree, double newestMember, Titles titles) {
    out += "{\"degree\":"sv;
    appendInteger(out, degree);
    out += ",\"id\":"sv;
    appendInteger(out, q.int64(0));
    out += ",\"key\":"sv;
    JSONValue::appendString(out, q.textView(2), true);
    out += ",\"label\":"sv;
    JSONValue::appendString(out, q.textView(1), true);
    out += ",\"props\":"sv;
    appendStoredProps(out, q, 5);
    if (!q.isNull(3)) {
        out += ",\"subtype\":"sv;
        JSONValue::appendString(out, q.textView(3), true);
    }
    appendTitle(out, q.textView(4), q.textView(2), titles);
    out += ",\"updatedAt\":"sv;
    appendNumber(out, std::max(q.real(6), newestMember));
    out += '}';
}

// A theme shows as new as its newest member task; SQLite works that out
// from the themes' own links without the members being read here.
std::unordered_map<std::int64_t, double> themeTimes(Connection& db) {
    std::unordered_map<std::int64_t, double> out;
    auto q = db.prepare(
        "SELECT t.id, MAX(m.updated_at) FROM nodes t\n"
        "JOIN edges e ON e.dst = t.id AND e.type = 'PART_OF'\n"
        "JOIN nodes m ON m.id = e.src\n"
        "WHERE t.label = 'Theme' GROUP BY t.id");
    while (q.step()) out.emplace(q.int64(0), q.real(1));
    return out;
}

// How many links a node has, either way; counted on the two indexes.
constexpr const char* kDegree =
    "(SELECT COUNT(*) FROM edges WHERE src = n.id) + (SELECT COUNT(*) FROM edges WHERE dst = n.id)";

}  // namespace

std::string GraphJSONExporter::exportStored(GraphTx& tx, double now, std::stop_token stop) {
    throwIfCancelled(stop);
    const auto themeUpdated = themeTimes(tx.db);
    const auto nodes = static_cast<std::size_t>(tx.db.scalarInt("SELECT COUNT(*) FROM nodes").value_or(0));
    const auto edges = static_cast<std::size_t>(tx.db.scalarInt("SELECT COUNT(*) FROM edges").value_or(0));
    // Node ids are row ids, dense in practice: degrees are counted in a
    // table indexed by id, and in a map only for ids beyond it.
    const auto maxID = tx.db.scalarInt("SELECT MAX(id) FROM nodes").value_or(0);
    std::vector<std::int64_t> dense(maxID > 0 && static_cast<std::size_t>(maxID) <= 4 * nodes + 1024
                                        ? static_cast<std::size_t>(maxID) + 1
                                        : 0);
    std::unordered_map<std::int64_t, std::int64_t> sparse;
    const auto count = [&](std::int64_t id) {
        if (id >= 0 && static_cast<std::size_t>(id) < dense.size())
            ++dense[static_cast<std::size_t>(id)];
        else
            ++sparse[id];
    };
    const auto degreeOf = [&](std::int64_t id) -> std::int64_t {
        if (id >= 0 && static_cast<std::size_t>(id) < dense.size()) return dense[static_cast<std::size_t>(id)];
        return valueOr(sparse, id, 0);
    };

    std::string out;
    reserveDocument(out, edges * 110 + nodes * 200 + 64);
    out += "{\"generatedAt\":"sv;
    appendNumber(out, now);
    out += ",\"links\":["sv;
    QuotedTypes quotedType;
    std::size_t seen = 0;
    {
        auto q = tx.db.prepare(std::string("SELECT ") + kEdgeColumns + " FROM edges e ORDER BY e.id");
        for (bool first = true; q.step(); first = false) {
            if ((++seen & 0xFFFF) == 0) throwIfCancelled(stop);
            if (!first) out += ',';
            count(q.int64(0));
            count(q.int64(1));
            appendStoredLink(out, q, quotedType);
        }
    }
    out += "],\"nodes\":["sv;
    {
        auto q = tx.db.prepare(std::string("SELECT ") + kNodeColumns + " FROM nodes n ORDER BY n.id");
        for (bool first = true; q.step(); first = false) {
            if ((++seen & 0xFFFF) == 0) throwIfCancelled(stop);
            if (!first) out += ',';
            const auto id = q.int64(0);
            appendStoredNode(out, q, degreeOf(id), valueOr(themeUpdated, id, 0.0), Titles::stored);
        }
    }
    out += "]}"sv;
    return out;
}

std::string GraphJSONExporter::exportCore(GraphTx& tx, double now, std::stop_token stop) {
    throwIfCancelled(stop);
    const auto themeUpdated = themeTimes(tx.db);
    std::string out = "{\"generatedAt\":";
    appendNumber(out, now);
    out += ",\"links\":["sv;
    QuotedTypes quotedType;
    {
        auto q = tx.db.prepare(std::string("SELECT ") + kEdgeColumns +
                               " FROM nodes s JOIN edges e ON e.src = s.id JOIN nodes d ON d.id = e.dst\n"
                               "WHERE s.label IN ('Task', 'Project', 'Theme') AND d.label IN ('Task', 'Project', 'Theme')\n"
                               "ORDER BY e.id");
        bool first = true;
        for (; q.step(); first = false) {
            if (!first) out += ',';
            appendStoredLink(out, q, quotedType);
        }
        // The user's own projects hold tasks too: each task's link to its project.
        auto chat = tx.db.prepare(
            "SELECT pt.task_id, -p.rowid, p.updated_at FROM project_tasks pt JOIN app_projects p ON p.id = pt.project_id\n"
            "JOIN nodes n ON n.id = pt.task_id ORDER BY pt.task_id");
        for (; chat.step(); first = false) {
            if (!first) out += ',';
            out += "{\"hits\":0,\"lastAt\":"sv;
            appendNumber(out, chat.real(2));
            out += ",\"props\":{},\"source\":"sv;
            appendInteger(out, chat.int64(0));
            out += ",\"target\":"sv;
            appendInteger(out, chat.int64(1));
            out += ",\"type\":\"ON\",\"weight\":0}"sv;
        }
    }
    throwIfCancelled(stop);
    out += "],\"nodes\":["sv;
    {
        auto q = tx.db.prepare(std::string("SELECT ") + kNodeColumns + ", " + kDegree +
                               " FROM nodes n WHERE n.label IN ('Task', 'Project', 'Theme') ORDER BY n.id");
        bool first = true;
        for (; q.step(); first = false) {
            if (!first) out += ',';
            appendStoredNode(out, q, q.int64(7), valueOr(themeUpdated, q.int64(0), 0.0), Titles::shown);
        }
        // The user's projects, drawn with the graph's projects: negative ids
        // keep them apart from the graph's nodes, and "chatProject" says
        // whose they are.
        auto chat = tx.db.prepare(
            "SELECT -p.rowid, p.id, json_extract(p.payload, '$.title'), p.updated_at,\n"
            "(SELECT COUNT(*) FROM project_tasks pt JOIN nodes n ON n.id = pt.task_id WHERE pt.project_id = p.id)\n"
            "FROM app_projects p ORDER BY p.rowid");
        for (; chat.step(); first = false) {
            if (!first) out += ',';
            out += "{\"degree\":"sv;
            appendInteger(out, chat.int64(4));
            out += ",\"id\":"sv;
            appendInteger(out, chat.int64(0));
            out += ",\"key\":"sv;
            JSONValue::appendString(out, chat.textView(1), true);
            out += ",\"label\":\"Project\",\"props\":{\"chatProject\":true}"sv;
            appendTitle(out, chat.textView(2), chat.textView(1), Titles::shown);
            out += ",\"updatedAt\":"sv;
            appendNumber(out, chat.real(3));
            out += '}';
        }
    }
    out += "],\"totalLinks\":"sv;
    appendInteger(out, tx.db.scalarInt("SELECT COUNT(*) FROM edges").value_or(0));
    out += ",\"totalNodes\":"sv;
    appendInteger(out, tx.db.scalarInt("SELECT COUNT(*) FROM nodes").value_or(0));
    out += '}';
    return out;
}

std::string GraphJSONExporter::exportNeighbourhood(GraphTx& tx, std::int64_t id, int limit, double now) {
    std::string out = "{\"generatedAt\":";
    appendNumber(out, now);
    out += ",\"id\":"sv;
    appendInteger(out, id);
    out += ",\"links\":["sv;
    std::vector<std::int64_t> ids{id};
    QuotedTypes quotedType;
    {
        auto q = tx.db.prepare(std::string("SELECT ") + kEdgeColumns +
                               " FROM edges e WHERE e.src = ?1 OR e.dst = ?1 ORDER BY e.hits DESC, e.id LIMIT ?2");
        q.bindAll(id, limit);
        for (bool first = true; q.step(); first = false) {
            if (!first) out += ',';
            appendStoredLink(out, q, quotedType);
            for (const auto end : {q.int64(0), q.int64(1)})
                if (std::ranges::find(ids, end) == ids.end()) ids.push_back(end);
        }
    }
    out += "],\"nodes\":["sv;
    std::int64_t total = 0;
    {
        auto q = tx.db.prepare(std::string("SELECT ") + kNodeColumns + ", " + kDegree + " FROM nodes n WHERE n.id = ?");
        auto members = tx.db.prepare(
            "SELECT MAX(m.updated_at) FROM edges e JOIN nodes m ON m.id = e.src WHERE e.dst = ? AND e.type = 'PART_OF'");
        bool first = true;
        for (const auto node : ids) {
            q.reset();
            q.bind(1, node);
            if (!q.step()) continue;
            if (node == id) total = q.int64(7);
            double newest = 0;
            if (q.textView(1) == NodeLabel::theme) {
                members.reset();
                members.bind(1, node);
                if (members.step() && !members.isNull(0)) newest = members.real(0);
            }
            if (!first) out += ',';
            first = false;
            appendStoredNode(out, q, q.int64(7), newest, Titles::shown);
        }
    }
    out += "],\"total\":"sv;
    appendInteger(out, total);
    out += '}';
    return out;
}

}  // namespace tessaloom
