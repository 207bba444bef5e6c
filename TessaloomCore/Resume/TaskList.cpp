#include "TessaloomCore/Resume/TaskList.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace tessaloom::TaskList {
namespace {

std::optional<double> number(const JSONValue::Object& props, const char* key) {
    const auto it = props.find(key);
    return it == props.end() ? std::nullopt : it->second.doubleValue();
}

TaskSummary derive(GraphTx& tx, const GraphNode& task) {
    TaskSummary s;
    s.id = task.id;
    s.key = task.key;
    s.title = task.title;
    s.sessionCount = static_cast<std::int64_t>(tx.edgesTo(task.id, EdgeType::partOf).size());
    std::optional<GraphNode> root;
    if (const auto types = tx.edgesFrom(task.id, EdgeType::instanceOf); !types.empty())
        if (auto direct = tx.node(types.front().dst)) {
            s.taskType = direct->title;
            root = std::move(direct);
            // A chain that comes back to a type already passed stops there.
            std::set<std::int64_t> passed{root->id};
            while (true) {
                const auto up = tx.edgesFrom(root->id, EdgeType::subclassOf);
                if (up.empty()) break;
                auto parent = tx.node(up.front().dst);
                if (!parent || !passed.insert(parent->id).second) break;
                root = std::move(parent);
            }
        }
    if (const auto theme = ThemeGraph::theme(task.id, tx)) s.theme = theme->title;
    s.activeSeconds = number(task.props, "active_seconds").value_or(0);
    s.lastActive = number(task.props, "last_active").value_or(task.updatedAt);
    if (s.theme)
        s.field = s.theme;
    else if (root)
        s.field = root->title;
    return s;
}

}  // namespace

TaskSummary summary(GraphTx& tx, std::int64_t taskId) {
    const auto node = tx.node(taskId);
    return node ? derive(tx, *node) : TaskSummary{};
}

std::vector<TaskSummary> read(GraphTx& tx) {
    std::vector<TaskSummary> out;
    for (const GraphNode& task : tx.nodes(NodeLabel::task)) {
        TaskSummary s = derive(tx, task);
        if (s.sessionCount > 0) out.push_back(std::move(s));
    }
    std::ranges::stable_sort(out, [](const TaskSummary& a, const TaskSummary& b) { return a.lastActive > b.lastActive; });
    return out;
}

std::vector<SessionSummary> sessions(GraphTx& tx, std::int64_t taskId) {
    static constexpr std::array<std::string_view, 4> ownNames = {"Ombrik", "OMBRIK", "Tessaloom", "제외된 앱"};
    std::vector<SessionSummary> out;
    for (const GraphEdge& part : tx.edgesTo(taskId, EdgeType::partOf)) {
        const auto node = tx.node(part.src);
        if (!node) continue;
        SessionSummary s;
        s.id = node->id;
        s.key = node->key;
        s.title = node->title;
        auto used = tx.edgesFrom(node->id, EdgeType::used);
        std::ranges::stable_sort(used, [](const GraphEdge& a, const GraphEdge& b) { return a.weight > b.weight; });
        for (std::size_t i = 0; i < used.size() && i < 4; ++i)
            if (const auto app = tx.node(used[i].dst); app && std::ranges::find(ownNames, app->title) == ownNames.end())
                s.apps.push_back(app->title);
        s.resourceCount = static_cast<std::int64_t>(tx.edgesFrom(node->id, EdgeType::touched).size());
        if (const auto it = node->props.find("summaries"); it != node->props.end() && it->second.arrayValue()) {
            for (const JSONValue& v : *it->second.arrayValue())
                if (auto text = v.stringValue()) s.summaries.push_back(std::move(*text));
        } else if (const auto one = node->props.find("summary"); one != node->props.end()) {
            if (auto text = one->second.stringValue(); text && !text->empty()) s.summaries.push_back(std::move(*text));
        }
        s.start = number(node->props, "start").value_or(node->createdAt);
        s.end = number(node->props, "end").value_or(node->updatedAt);
        out.push_back(std::move(s));
    }
    std::ranges::stable_sort(out, [](const SessionSummary& a, const SessionSummary& b) { return a.start > b.start; });
    return out;
}

}  // namespace tessaloom::TaskList
