#include "TessaloomCore/Ontology/NodeDetail.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/NodeKindNames.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace tessaloom {

const std::map<std::string, std::string, std::less<>>& NodeDetailBuilder::kindNames() { return NodeLabel::kindNames(); }

namespace {

using Link = NodeDetail::Link;

const JSONValue* prop(const GraphNode& n, const char* key) {
    auto it = n.props.find(key);
    return it == n.props.end() ? nullptr : &it->second;
}

std::optional<double> number(const GraphNode& n, const char* key) {
    const JSONValue* v = prop(n, key);
    return v ? v->doubleValue() : std::nullopt;
}

std::optional<std::string> string(const GraphNode& n, const char* key) {
    const JSONValue* v = prop(n, key);
    return v ? v->stringValue() : std::nullopt;
}

double startOf(const GraphNode& session) { return number(session, "start").value_or(session.createdAt); }

Link plain(const GraphNode& n) { return Link{n.label, n.key, n.title, std::nullopt, std::nullopt}; }

// Titles compare by code point after canonical composition, so a decomposed
// Hangul title sorts with its composed twin.
std::string composed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// One build's reads. A resource seen in thousands of sessions means tens of
// thousands of single-row lookups, so the statements are prepared once per
// build and the nodes met are kept for the rest of it.
class Reader {
public:
    explicit Reader(Connection& c) : c_(c) {}

    const GraphNode* node(std::int64_t id) {
        auto it = nodes_.find(id);
        if (it != nodes_.end()) return it->second.get();
        if (!byId_) byId_.emplace(c_.prepare("SELECT * FROM nodes WHERE id = ?"));
        byId_->reset();
        byId_->bind(1, id);
        std::unique_ptr<GraphNode> found;
        if (byId_->step()) found = std::make_unique<GraphNode>(GraphTx::node(*byId_));
        byId_->reset();
        return nodes_.emplace(id, std::move(found)).first->second.get();
    }

    std::vector<GraphEdge> edgesTo(std::int64_t dst, std::string_view type) {
        return typedEdges(into_, "SELECT * FROM edges WHERE dst = ? AND type = ? ORDER BY id", dst, type);
    }
    std::vector<GraphEdge> edgesFrom(std::int64_t src, std::string_view type) {
        return typedEdges(outOf_, "SELECT * FROM edges WHERE src = ? AND type = ? ORDER BY id", src, type);
    }

    // Targets of one node's PART_OF edges, read from the (src, dst, type)
    // index alone: a resource seen in thousands of sessions asks this once
    // per session.
    std::vector<std::int64_t> partOfTargets(std::int64_t src) {
        if (!partOf_) partOf_.emplace(c_.prepare("SELECT dst FROM edges WHERE src = ? AND type = 'PART_OF'"));
        partOf_->reset();
        partOf_->bind(1, src);
        std::vector<std::int64_t> out;
        while (partOf_->step()) out.push_back(partOf_->int64(0));
        partOf_->reset();
        return out;
    }

    Connection& connection() { return c_; }

private:
    std::vector<GraphEdge> typedEdges(std::optional<Statement>& q, const char* sql, std::int64_t id,
                                      std::string_view type) {
        if (!q) q.emplace(c_.prepare(sql));
        q->reset();
        q->bindAll(id, type);
        std::vector<GraphEdge> out;
        while (q->step()) out.push_back(GraphTx::edge(*q));
        q->reset();
        return out;
    }

    Connection& c_;
    std::optional<Statement> byId_, into_, outOf_, partOf_;
    std::unordered_map<std::int64_t, std::unique_ptr<GraphNode>> nodes_;
};

struct Neighbour {
    const GraphNode* node;
    GraphEdge edge;
};

class Builder {
public:
    Builder(Reader& r, const GraphNode& n, int limit, NodeDetail& d) : r_(r), n_(n), limit_(limit), d_(d) {}

    std::vector<Neighbour> into(std::string_view type) {
        std::vector<Neighbour> out;
        for (auto& e : r_.edgesTo(n_.id, type))
            if (const GraphNode* source = r_.node(e.src)) out.push_back({source, std::move(e)});
        return out;
    }

    std::vector<Neighbour> out(std::string_view type, std::optional<std::int64_t> from = std::nullopt) {
        std::vector<Neighbour> result;
        for (auto& e : r_.edgesFrom(from.value_or(n_.id), type))
            if (const GraphNode* target = r_.node(e.dst)) result.push_back({target, std::move(e)});
        return result;
    }

    void add(std::string title, std::vector<Link> links) {
        if (links.empty()) return;
        const int total = static_cast<int>(links.size());
        if (links.size() > static_cast<std::size_t>(std::max(limit_, 0))) links.resize(static_cast<std::size_t>(std::max(limit_, 0)));
        d_.sections.push_back({std::move(title), std::move(links), total});
    }

    static std::vector<Link> plainLinks(const std::vector<Neighbour>& list) {
        std::vector<Link> out;
        out.reserve(list.size());
        for (const auto& x : list) out.push_back(plain(*x.node));
        return out;
    }

    // The tasks the given sessions belong to, by the seconds of the edges
    // that led to those sessions.
    std::vector<Link> tasksOf(const std::vector<Neighbour>& sessions) {
        struct Entry {
            const GraphNode* task;
            double seconds;
            std::string sortTitle;
        };
        std::vector<Entry> entries;
        std::unordered_map<std::int64_t, std::size_t> index;
        for (const auto& s : sessions) {
            for (const auto target : r_.partOfTargets(s.node->id)) {
                const GraphNode* task = r_.node(target);
                if (!task || task->label != NodeLabel::task) continue;
                auto [it, fresh] = index.emplace(task->id, entries.size());
                if (fresh) entries.push_back({task, 0, {}});
                entries[it->second].seconds += s.edge.weight;
            }
        }
        for (auto& e : entries) e.sortTitle = composed(e.task->title);
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.seconds != b.seconds) return a.seconds > b.seconds;
            return a.sortTitle > b.sortTitle;
        });
        std::vector<Link> links;
        links.reserve(entries.size());
        for (const auto& e : entries)
            links.push_back(Link{e.task->label, e.task->key, e.task->title, e.seconds, std::nullopt});
        return links;
    }

    static std::vector<Link> sessionsRecentFirst(const std::vector<Neighbour>& sessions) {
        std::vector<std::pair<double, const Neighbour*>> byStart;
        byStart.reserve(sessions.size());
        for (const auto& s : sessions) byStart.emplace_back(startOf(*s.node), &s);
        std::stable_sort(byStart.begin(), byStart.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<Link> links;
        links.reserve(sessions.size());
        for (const auto& [start, s] : byStart)
            links.push_back(Link{s->node->label, s->node->key, s->node->title, s->edge.weight, start});
        return links;
    }

    static std::vector<Link> byWeight(std::vector<Neighbour> list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Neighbour& a, const Neighbour& b) { return a.edge.weight > b.edge.weight; });
        std::vector<Link> links;
        for (const auto& x : list)
            links.push_back(Link{x.node->label, x.node->key, x.node->title, x.edge.weight, std::nullopt});
        return links;
    }

    void fact(std::string name, NodeDetail::Value value) { d_.facts.push_back({std::move(name), std::move(value)}); }

    void theme() {
        std::vector<const GraphNode*> tasks;
        for (const auto& x : into(EdgeType::partOf))
            if (x.node->label == NodeLabel::task) tasks.push_back(x.node);
        double seconds = 0;
        for (const auto* t : tasks) seconds += number(*t, "active_seconds").value_or(0);
        fact("업무", NodeDetail::Count{static_cast<std::int64_t>(tasks.size())});
        fact("작업 시간", NodeDetail::Duration{seconds});
        std::stable_sort(tasks.begin(), tasks.end(), [](const GraphNode* a, const GraphNode* b) {
            return number(*a, "last_active").value_or(0) > number(*b, "last_active").value_or(0);
        });
        std::vector<Link> links;
        for (const auto* t : tasks)
            links.push_back(Link{t->label, t->key, t->title, number(*t, "active_seconds"), number(*t, "last_active")});
        add("업무", std::move(links));
    }

    void session() {
        d_.resumable = true;
        const double start = startOf(n_);
        const double end = number(n_, "end").value_or(number(n_, "start").value_or(n_.createdAt));
        fact("시작", NodeDetail::Time{start});
        fact("끝", NodeDetail::Time{end});
        fact("활동 시간", NodeDetail::Duration{number(n_, "active_seconds").value_or(0)});

        const JSONValue* summaries = prop(n_, "summaries");
        if (summaries && summaries->arrayValue()) {
            for (const auto& s : *summaries->arrayValue())
                if (auto text = s.stringValue()) d_.notes.push_back(*text);
        } else if (auto summary = string(n_, "summary")) {
            d_.notes.push_back(*summary);
        }

        add("업무", plainLinks(out(EdgeType::partOf)));
        add("만진 자료", byWeight(out(EdgeType::touched)));
        add("쓴 앱", byWeight(out(EdgeType::used)));
        add("문제", plainLinks(out(EdgeType::hit)));
        auto linked = into(EdgeType::switchedTo);
        for (auto& x : out(EdgeType::switchedTo)) linked.push_back(std::move(x));
        std::stable_sort(linked.begin(), linked.end(),
                         [](const Neighbour& a, const Neighbour& b) { return startOf(*a.node) < startOf(*b.node); });
        std::vector<Link> links;
        for (const auto& x : linked)
            links.push_back(Link{x.node->label, x.node->key, x.node->title, std::nullopt, startOf(*x.node)});
        add("이어진 세션", std::move(links));
    }

    void resource() {
        d_.address = n_.key;
        d_.openable = true;
        auto sessions = into(EdgeType::touched);
        double seconds = 0, lastAt = 0;
        for (const auto& s : sessions) {
            seconds += s.edge.weight;
            lastAt = std::max(lastAt, s.edge.lastAt);
        }
        fact("본 시간", NodeDetail::Duration{seconds});
        fact("처음", NodeDetail::Time{n_.createdAt});
        fact("마지막", NodeDetail::Time{std::max({n_.createdAt, number(n_, "last_seen").value_or(0), lastAt})});
        add("쓴 업무", tasksOf(sessions));
        add("세션", sessionsRecentFirst(sessions));
        add("프로젝트", plainLinks(out(EdgeType::belongsTo)));
        add("해결한 문제", plainLinks(into(EdgeType::resolvedBy)));
    }

    void app() {
        d_.address = n_.key;
        d_.openable = true;
        auto sessions = into(EdgeType::used);
        double seconds = 0;
        std::optional<double> lastAt;
        for (const auto& s : sessions) {
            seconds += s.edge.weight;
            lastAt = std::max(lastAt.value_or(s.edge.lastAt), s.edge.lastAt);
        }
        fact("사용 시간", NodeDetail::Duration{seconds});
        fact("마지막", NodeDetail::Time{lastAt.value_or(n_.updatedAt)});
        add("쓴 업무", tasksOf(sessions));
        add("최근 세션", sessionsRecentFirst(sessions));
    }

    void topic() {
        std::vector<Neighbour> tasks;
        for (auto& x : into(EdgeType::about))
            if (x.node->label == NodeLabel::task) tasks.push_back(std::move(x));
        fact("업무", NodeDetail::Count{static_cast<std::int64_t>(tasks.size())});
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const Neighbour& a, const Neighbour& b) { return a.edge.hits > b.edge.hits; });
        add("업무", plainLinks(tasks));
    }

    void problem() {
        auto sessions = into(EdgeType::hit);
        std::string kind = "-";
        if (n_.subtype)
            kind = *n_.subtype;
        else if (auto k = string(n_, "kind"))
            kind = *k;
        fact("종류", NodeDetail::Text{kind});
        fact("때", NodeDetail::Time{number(n_, "at").value_or(n_.createdAt)});
        add("세션", sessionsRecentFirst(sessions));
        add("업무", tasksOf(sessions));
        add("해결한 자료", plainLinks(out(EdgeType::resolvedBy)));
    }

    void laterItem() {
        const JSONValue* done = prop(n_, "done");
        const bool finished = done && done->boolValue() == true;
        fact("상태", NodeDetail::Text{finished ? "끝남" : "아직"});
        fact("때", NodeDetail::Time{number(n_, "at").value_or(n_.createdAt)});
        add("업무", plainLinks(out(EdgeType::forTask)));
    }

    void project() {
        d_.address = n_.key;
        add("업무", plainLinks(into(EdgeType::on)));
        add("자료", plainLinks(into(EdgeType::belongsTo)));
    }

    void type() {
        add(n_.label == NodeLabel::taskType ? "업무" : "자료", plainLinks(into(EdgeType::instanceOf)));
        add("하위 종류", plainLinks(into(EdgeType::subclassOf)));
        add("상위 종류", plainLinks(out(EdgeType::subclassOf)));
    }

    void generic() {
        GraphTx tx(r_.connection());
        auto edges = tx.edgesFrom(n_.id);
        for (auto& e : tx.edgesTo(n_.id)) edges.push_back(std::move(e));
        std::vector<std::string> groups;
        std::map<std::string, std::vector<Link>> members;
        for (const auto& e : edges) {
            const GraphNode* other = r_.node(e.src == n_.id ? e.dst : e.src);
            if (!other) continue;
            std::string group = NodeLabel::kindName(other->label);
            auto [it, fresh] = members.try_emplace(group);
            if (fresh) groups.push_back(group);
            it->second.push_back(plain(*other));
        }
        for (const auto& g : groups) add(g, std::move(members[g]));
    }

private:
    Reader& r_;
    const GraphNode& n_;
    int limit_;
    NodeDetail& d_;
};

}  // namespace

std::optional<NodeDetail> NodeDetailBuilder::build(std::string_view label, std::string_view key, Connection& conn,
                                                   int limit) {
    auto found = GraphTx(conn).node(label, key);
    if (!found) return std::nullopt;
    const GraphNode& n = *found;

    NodeDetail d;
    d.label = std::string(label);
    d.key = std::string(key);
    d.title = n.title;
    d.kindName = NodeLabel::kindName(n.label);
    if (n.subtype) d.kindName += " · " + *n.subtype;
    d.erasable = !NodeLabel::isTBox(label);

    Reader reader(conn);
    Builder b(reader, n, limit, d);
    if (label == NodeLabel::theme)
        b.theme();
    else if (label == NodeLabel::session)
        b.session();
    else if (label == NodeLabel::resource)
        b.resource();
    else if (label == NodeLabel::app)
        b.app();
    else if (label == NodeLabel::topic)
        b.topic();
    else if (label == NodeLabel::problem)
        b.problem();
    else if (label == NodeLabel::laterItem)
        b.laterItem();
    else if (label == NodeLabel::project)
        b.project();
    else if (NodeLabel::isTBox(label))
        b.type();
    else
        b.generic();
    return d;
}

}  // namespace tessaloom
