#include "TessaloomCore/Resume/TaskList.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

namespace tessaloom::TaskList {
namespace {

std::optional<double> number(const JSONValue::Object& props, const char* key) {
    const auto it = props.find(key);
    return it == props.end() ? std::nullopt : it->second.doubleValue();
}

}  // namespace

std::vector<TaskSummary> read(GraphTx& tx) {
    // The type chains come from a cache: a year's tasks share a few dozen types.
    // Three indexed look-ups per task, on statements made once.
    auto countSessions = tx.db.prepare("SELECT COUNT(*) FROM edges WHERE dst = ?1 AND type = 'PART_OF'");
    auto firstType = tx.db.prepare("SELECT dst FROM edges WHERE src = ?1 AND type = 'INSTANCE_OF' ORDER BY id LIMIT 1");
    auto themeOf = tx.db.prepare(
        "SELECT n.title FROM edges e CROSS JOIN nodes n ON n.id = e.dst "
        "WHERE e.src = ?1 AND e.type = 'PART_OF' AND n.label = 'Theme' ORDER BY e.id LIMIT 1");
    const auto one = [](Statement& q, std::int64_t id) {
        q.reset();
        q.bindAll(id);
        return q.step();
    };
    // Type id → (its title, its root's title); none when the node is missing.
    std::unordered_map<std::int64_t, std::optional<std::pair<std::string, std::string>>> types;
    const auto typeOf = [&](std::int64_t id) -> const std::optional<std::pair<std::string, std::string>>& {
        if (auto it = types.find(id); it != types.end()) return it->second;
        std::optional<std::pair<std::string, std::string>> found;
        if (auto direct = tx.node(id)) {
            GraphNode root = *direct;
            std::set<std::int64_t> passed{root.id};
            while (true) {
                const auto up = tx.edgesFrom(root.id, EdgeType::subclassOf);
                if (up.empty()) break;
                auto parent = tx.node(up.front().dst);
                if (!parent || !passed.insert(parent->id).second) break;
                root = std::move(*parent);
            }
            found.emplace(direct->title, root.title);
        }
        return types.emplace(id, std::move(found)).first->second;
    };

    std::vector<TaskSummary> out;
    for (const GraphNode& task : tx.nodes(NodeLabel::task)) {
        one(countSessions, task.id);
        const std::int64_t count = countSessions.int64(0);
        if (count == 0) continue;
        TaskSummary s;
        s.id = task.id;
        s.key = task.key;
        s.title = task.title;
        s.sessionCount = count;
        std::optional<std::string> root;
        if (one(firstType, task.id))
            if (const auto& t = typeOf(firstType.int64(0))) {
                s.taskType = t->first;
                root = t->second;
            }
        if (one(themeOf, task.id)) s.theme = themeOf.optText(0).value_or("");
        s.activeSeconds = number(task.props, "active_seconds").value_or(0);
        s.lastActive = number(task.props, "last_active").value_or(task.updatedAt);
        s.field = s.theme ? s.theme : root;
        out.push_back(std::move(s));
    }
    std::ranges::stable_sort(out, [](const TaskSummary& a, const TaskSummary& b) { return a.lastActive > b.lastActive; });
    return out;
}

std::vector<SessionSummary> sessions(GraphTx& tx, std::int64_t taskId) {
    static constexpr std::array<std::string_view, 4> ownNames = {"Ombrik", "OMBRIK", "Tessaloom", "제외된 앱"};
    // Each session's four heaviest applications (a missing node leaves its
    // place empty) and its count of resources, for all sessions at once.
    std::unordered_map<std::int64_t, std::vector<std::optional<std::string>>> used;
    {
        auto q = tx.db.prepare(R"SQL(
SELECT e.src, n.title FROM edges p CROSS JOIN edges e ON e.src = p.src AND e.type = 'USED'
  LEFT JOIN nodes n ON n.id = e.dst
WHERE p.dst = ?1 AND p.type = 'PART_OF'
ORDER BY e.src, e.weight DESC, e.id)SQL");
        q.bindAll(taskId);
        while (q.step()) {
            auto& apps = used[q.int64(0)];
            if (apps.size() < 4) apps.push_back(q.isNull(1) ? std::nullopt : std::optional(q.text(1)));
        }
    }
    std::unordered_map<std::int64_t, std::int64_t> touched;
    {
        auto q = tx.db.prepare(R"SQL(
SELECT e.src, COUNT(*) FROM edges p CROSS JOIN edges e ON e.src = p.src AND e.type = 'TOUCHED'
WHERE p.dst = ?1 AND p.type = 'PART_OF'
GROUP BY e.src)SQL");
        q.bindAll(taskId);
        while (q.step()) touched[q.int64(0)] = q.int64(1);
    }
    std::vector<SessionSummary> out;
    auto q = tx.db.prepare(
        "SELECT n.* FROM edges p CROSS JOIN nodes n ON n.id = p.src WHERE p.dst = ?1 AND p.type = 'PART_OF' ORDER BY p.id");
    q.bindAll(taskId);
    while (q.step()) {
        const GraphNode node = GraphTx::node(q);
        SessionSummary s;
        s.id = node.id;
        s.key = node.key;
        s.title = node.title;
        if (const auto it = used.find(node.id); it != used.end())
            for (const auto& title : it->second)
                if (title && std::ranges::find(ownNames, *title) == ownNames.end()) s.apps.push_back(*title);
        if (const auto it = touched.find(node.id); it != touched.end()) s.resourceCount = it->second;
        if (const auto it = node.props.find("summaries"); it != node.props.end() && it->second.arrayValue()) {
            for (const JSONValue& v : *it->second.arrayValue())
                if (auto text = v.stringValue()) s.summaries.push_back(std::move(*text));
        } else if (const auto one = node.props.find("summary"); one != node.props.end()) {
            if (auto text = one->second.stringValue(); text && !text->empty()) s.summaries.push_back(std::move(*text));
        }
        s.start = number(node.props, "start").value_or(node.createdAt);
        s.end = number(node.props, "end").value_or(node.updatedAt);
        s.activeSeconds = number(node.props, "active_seconds");
        out.push_back(std::move(s));
    }
    std::ranges::stable_sort(out, [](const SessionSummary& a, const SessionSummary& b) { return a.start > b.start; });
    return out;
}

}  // namespace tessaloom::TaskList
