#include "TessaloomCore/Resume/TaskMaterials.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <algorithm>
#include <unordered_set>

namespace tessaloom {
namespace {

double start(const GraphNode& n) {
    const auto it = n.props.find("start");
    return it == n.props.end() ? 0 : it->second.doubleValue().value_or(0);
}

// One item per distinct, non-empty title, where it first occurs.
std::vector<TaskMaterials::Item> items(const std::vector<GraphNode>& nodes) {
    std::vector<TaskMaterials::Item> out;
    std::unordered_set<std::string> seen;
    for (const GraphNode& n : nodes)
        if (!n.title.empty() && seen.insert(n.title).second) out.push_back({n.title, n.key});
    return out;
}

std::vector<std::string> unique(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& n : names)
        if (seen.insert(n).second) out.push_back(n);
    return out;
}

}  // namespace

bool TaskMaterials::isEmpty() const {
    return references.empty() && outputs.empty() && apps.empty() && topics.empty() && problems.empty() &&
           later.empty() && related.empty();
}

const std::set<std::string, std::less<>>& TaskMaterials::outputSubtypes() {
    static const std::set<std::string, std::less<>> set = {"CodeFile", "Note", "Document", "Design"};
    return set;
}

TaskMaterials TaskMaterials::own(GraphTx& tx, std::int64_t taskId) {
    std::vector<GraphNode> sessions;
    for (const GraphEdge& e : tx.edgesTo(taskId, EdgeType::partOf))
        if (auto n = tx.node(e.src); n && n->label == NodeLabel::session) sessions.push_back(std::move(*n));
    std::ranges::stable_sort(sessions, [](const GraphNode& a, const GraphNode& b) { return start(a) < start(b); });

    auto gather = [&](std::string_view type) {
        std::vector<GraphNode> out;
        for (const GraphNode& s : sessions)
            for (const GraphEdge& e : tx.edgesFrom(s.id, type))
                if (auto n = tx.node(e.dst)) out.push_back(std::move(*n));
        return out;
    };

    TaskMaterials m;
    std::vector<GraphNode> refs, outs;
    for (GraphNode& n : gather(EdgeType::touched))
        (n.subtype && outputSubtypes().contains(*n.subtype) ? outs : refs).push_back(std::move(n));
    m.references = items(refs);
    m.outputs = items(outs);
    m.apps = items(gather(EdgeType::used));
    m.problems = items(gather(EdgeType::hit));

    auto about = tx.edgesFrom(taskId, EdgeType::about);
    std::ranges::stable_sort(about, [](const GraphEdge& a, const GraphEdge& b) {
        if (a.hits != b.hits) return a.hits > b.hits;
        return a.lastAt > b.lastAt;
    });
    std::vector<GraphNode> topics;
    for (const GraphEdge& e : about)
        if (auto n = tx.node(e.dst)) topics.push_back(std::move(*n));
    m.topics = items(topics);
    if (m.topics.size() > topicsMax) m.topics.resize(topicsMax);

    std::vector<GraphNode> later;
    for (const GraphEdge& e : tx.edgesTo(taskId, EdgeType::forTask))
        if (auto n = tx.node(e.src)) later.push_back(std::move(*n));
    m.later = items(later);
    return m;
}

std::vector<std::string> TaskMaterials::keys(const TaskMaterials& m) {
    std::vector<std::string> names;
    for (const auto* list : {&m.references, &m.outputs, &m.topics})
        for (const Item& i : *list) names.push_back(i.name);
    return unique(names);
}

bool TaskMaterials::isMisc(GraphTx& tx, std::int64_t taskId) {
    for (const GraphEdge& e : tx.edgesFrom(taskId, EdgeType::partOf))
        if (auto n = tx.node(e.dst); n && n->label == NodeLabel::theme && n->title == "기타") return true;
    return false;
}

TaskMaterials TaskMaterials::read(GraphTx& tx, std::int64_t taskId) {
    TaskMaterials m = own(tx, taskId);
    const auto mine = keys(m);
    if (mine.empty()) return m;
    for (const GraphNode& other : tx.nodes(NodeLabel::task)) {
        if (other.id == taskId || isMisc(tx, other.id)) continue;
        const auto theirs = keys(own(tx, other.id));
        const std::unordered_set<std::string> set(theirs.begin(), theirs.end());
        Related r{other.id, other.title, {}};
        for (const auto& name : mine)
            if (set.contains(name)) r.shared.push_back(name);
        if (!r.shared.empty()) m.related.push_back(std::move(r));
    }
    std::ranges::stable_sort(m.related,
                             [](const Related& a, const Related& b) { return a.shared.size() > b.shared.size(); });
    return m;
}

}  // namespace tessaloom
