#include "TessaloomCore/Upkeep/TaskMerger.hpp"

#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"
#include "TessaloomCore/Upkeep/UpkeepSupport.hpp"

#include <algorithm>
#include <set>

namespace tessaloom {

namespace {

using UpkeepSupport::optionalString;
using UpkeepSupport::strings;

std::string joinFirst(const std::vector<std::string>& items, std::size_t count, std::string_view sep,
                      std::size_t limit) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < items.size() && i < count; ++i)
        parts.push_back(limit ? UpkeepSupport::promptCell(items[i], limit) : items[i]);
    return Text::joined(parts, sep);
}

double number(const JSONValue::Object& props, const std::string& key) {
    return UpkeepSupport::number(props, key).value_or(0);
}

JSONValue::Object projectSeconds(const JSONValue::Object& props) {
    auto it = props.find("project_seconds");
    if (it == props.end()) return {};
    if (const auto* o = it->second.objectValue()) return *o;
    return {};
}

std::optional<std::string> projectOf(Connection& c, std::int64_t taskId) {
    auto q = c.prepare("SELECT project_id FROM project_tasks WHERE task_id = ?");
    q.bind(1, taskId);
    if (!q.step()) return std::nullopt;
    return q.optText(0);
}

std::vector<std::int64_t> ids(Connection& c, std::string_view sql, std::int64_t id, std::string_view type) {
    std::vector<std::int64_t> out;
    auto q = c.prepare(sql);
    q.bindAll(id, type);
    while (q.step()) out.push_back(q.int64(0));
    return out;
}

}  // namespace

std::string TaskMerger::projectItemID(std::int64_t nodeId) { return "task:" + std::to_string(nodeId); }

const std::string& TaskMerger::system() {
    static const std::string text = Text::joined(
        {"You review the user's open tasks for a personal work graph: find tasks that are the SAME GOAL recorded "
         "twice under different titles, tasks whose title or goal is too vague, and tasks that are not goals at "
         "all.",
         "A task is a goal the user is pursuing: a project or deliverable, a course being studied, an errand with "
         "an outcome (an application, a payment, an interview), or a recurring routine that serves the user's work "
         "or study (a project team's channel, a class). Two tasks are the same goal when their titles, topics, "
         "recent work and resources describe the same project/deliverable, the same course, the same errand or the "
         "same routine. Sub-steps of one goal (reading docs for it, checking a tool's usage for it, managing a "
         "tool's account, subscription or billing for it, installing a tool for it, looking at examples for it) "
         "are that goal, not separate goals.",
         "Do NOT merge different goals that merely share an app, a website or a topic word; do not merge a course "
         "with a project.",
         "- groups: tasks to merge. keep = the id whose title best names the goal (prefer the specific, "
         "established one); merge = the ids to fold into it; title and goal = a better Korean title and goal "
         "sentence when the kept one is vague. A single task whose title or goal is vague but whose recent work "
         "shows one real goal gets a group with an empty merge list and the better title and goal.",
         "- not_goals: ids of tasks that are not goals: no goal can be named from their title, goal and recent "
         "work (the purpose is unknown, or it is a bare category or catch-all), or they are entertainment, a hobby "
         "(including regular participation in a game, a league, a sport or a fan community, alone or with a team) "
         "or idle browsing. Their rows will count as time outside tasks. When unsure, leave the task alone.",
         "Leave everything else alone. Always answer by calling merge_tasks."});
    return text;
}

const ToolSpec& TaskMerger::tool() {
    static const ToolSpec spec = [] {
        auto stringArray = [](const char* description) {
            return JSONValue(JSONValue::Object{{"type", "array"},
                                               {"items", JSONValue::Object{{"type", "string"}}},
                                               {"description", description}});
        };
        auto str = [](const char* description) {
            return JSONValue(JSONValue::Object{{"type", "string"}, {"description", description}});
        };
        JSONValue group = JSONValue::Object{
            {"type", "object"},
            {"properties",
             JSONValue::Object{
                 {"keep", str("남길 업무 id")},
                 {"merge", stringArray("keep 에 합칠 업무 id 들 (이름만 고칠 때는 빈 목록)")},
                 {"title", str("남길 업무의 제목이 모호할 때만, 더 나은 한국어 제목")},
                 {"goal", str("남길 업무의 목표 문장이 모호할 때만, 더 나은 한국어 한 문장")},
             }},
            {"required", JSONValue::Array{"keep", "merge"}},
        };
        JSONValue parameters = JSONValue::Object{
            {"type", "object"},
            {"properties",
             JSONValue::Object{
                 {"groups", JSONValue::Object{{"type", "array"}, {"items", group}}},
                 {"not_goals", stringArray("목표가 아닌 업무 id 들 (목적 불명·분류 이름뿐, 오락·취미·목적 없는 탐색)")},
             }},
            {"required", JSONValue::Array{"groups", "not_goals"}},
        };
        return ToolSpec{"merge_tasks", "Groups of task ids that are the same goal, and tasks that are not goals.",
                        parameters};
    }();
    return spec;
}

std::string TaskMerger::prompt(const std::vector<TaskDigest>& tasks) {
    std::vector<std::string> lines{"TASKS:"};
    for (const TaskDigest& t : tasks) {
        std::string line = "- id=" + t.id + " | " + t.title + " | " + t.taskType.value_or("기타");
        if (t.goal) line += " | goal: " + UpkeepSupport::promptCell(*t.goal, 140);
        if (!t.topics.empty()) line += " | topics: " + Text::joined(t.topics, ", ");
        if (!t.recentSummaries.empty())
            line += " | recent work: " + joinFirst(t.recentSummaries, t.recentSummaries.size(), " / ", 120);
        if (!t.recentResources.empty()) line += " | resources: " + joinFirst(t.recentResources, 4, "; ", 50);
        if (!t.folders.empty()) line += " | folders: " + joinFirst(t.folders, 3, ", ", 0);
        lines.push_back(std::move(line));
    }
    return Text::joined(lines, "\n");
}

std::optional<TaskMerger::Answer> TaskMerger::decode(std::string_view arguments) {
    const auto root = UpkeepSupport::object(arguments);
    if (!root) return std::nullopt;
    const auto* top = &*root;
    Answer answer;
    if (auto it = top->find("groups"); it != top->end() && it->second.kind() != JSONValue::Kind::null) {
        const auto* groups = it->second.arrayValue();
        if (!groups) return std::nullopt;
        for (const JSONValue& g : *groups) {
            const auto* o = g.objectValue();
            if (!o) return std::nullopt;
            auto keep = o->find("keep");
            auto merge = o->find("merge");
            if (keep == o->end() || merge == o->end()) return std::nullopt;
            Group group;
            auto k = keep->second.stringValue();
            auto m = strings(merge->second);
            if (!k || !m) return std::nullopt;
            group.keep = *k;
            group.merge = std::move(*m);
            if (!optionalString(*o, "title", group.title) || !optionalString(*o, "goal", group.goal))
                return std::nullopt;
            answer.groups.push_back(std::move(group));
        }
    }
    if (auto it = top->find("not_goals"); it != top->end() && it->second.kind() != JSONValue::Kind::null) {
        auto n = strings(it->second);
        if (!n) return std::nullopt;
        answer.notGoals = std::move(*n);
    }
    return answer;
}

TaskMerger::Result TaskMerger::validate(const Answer& answer, const std::vector<TaskDigest>& candidates) {
    std::set<std::string, std::less<>> shown;
    for (const TaskDigest& t : candidates) shown.insert(t.id);
    Result out;
    std::set<std::string, std::less<>> grouped;
    for (const Group& g : answer.groups) {
        Group kept = g;
        kept.merge.clear();
        for (const std::string& m : g.merge)
            if (shown.contains(m) && m != g.keep) kept.merge.push_back(m);
        bool titled = g.title && !Text::trimmed(*g.title).empty();
        bool goaled = g.goal && !Text::trimmed(*g.goal).empty();
        if (!shown.contains(g.keep) || (kept.merge.empty() && !titled && !goaled)) continue;
        grouped.insert(kept.keep);
        grouped.insert(kept.merge.begin(), kept.merge.end());
        out.groups.push_back(std::move(kept));
    }
    std::set<std::string> notGoals;
    for (const std::string& k : answer.notGoals)
        if (shown.contains(k) && !grouped.contains(k)) notGoals.insert(k);
    out.notGoals.assign(notGoals.begin(), notGoals.end());
    return out;
}

TaskMerger::Result TaskMerger::run(TLDatabase& db, LLMClient& llm, double since, double now, bool dry,
                                   const std::string& extraRules) {
    auto candidates = db.read([&](Connection& c) { return GraphTx(c).openTasks(candidateLimit, since); });
    if (candidates.size() < 2) return {};
    LLMResult reply = llm.callFunction(system() + extraRules, prompt(candidates), tool());
    auto answer = decode(reply.arguments);
    if (!answer) {
        Result empty;
        empty.raw = reply.raw;
        return empty;
    }
    Result out = validate(*answer, candidates);
    out.raw = reply.raw;
    if (dry) return out;

    std::size_t retireCount = std::min(out.notGoals.size(), batchRetireLimit);
    db.write([&](Connection& c) {
        std::int64_t merged = 0, retired = 0;
        for (const Group& g : out.groups) merged += merge(g, c, now);
        for (std::size_t i = 0; i < retireCount; ++i)
            if (retire(out.notGoals[i], c, now)) ++retired;
        out.merged = merged;
        out.retired = retired;
    });
    if (out.notGoals.size() > retireCount) {
        std::vector<std::string> left(out.notGoals.begin() + static_cast<std::ptrdiff_t>(retireCount),
                                      out.notGoals.end());
        AppLog::write("목표가 아닌 업무로 보였지만 주간 정리로 미룸: " + Text::joined(left, ", "));
    }
    return out;
}

std::int64_t TaskMerger::merge(const Group& group, Connection& c, double now) {
    GraphTx tx(c);
    auto kept = tx.node("Task", group.keep);
    if (!kept) return 0;
    const GraphNode& K = *kept;

    std::set<std::string> proposed;
    for (const ProjectProposal& p : ProjectStore::proposals(c))
        for (const ProjectItem& item : p.items) proposed.insert(item.id);
    if (proposed.contains(projectItemID(K.id))) return 0;

    JSONValue::Object working = K.props;
    std::vector<std::string> mergedKeys;
    for (const std::string& key : group.merge) {
        auto m = tx.node("Task", key);
        if (!m || m->id == K.id || proposed.contains(projectItemID(m->id))) continue;
        const GraphNode& M = *m;

        auto kp = projectOf(c, K.id);
        auto mp = projectOf(c, M.id);
        if (kp && mp && *kp != *mp) continue;
        if (kp.has_value() != mp.has_value()) {
            bool manual = c.scalarInt("SELECT EXISTS(SELECT 1 FROM project_reviewed WHERE item_id IN (?, ?) AND "
                                      "decision = 'manual')",
                                      projectItemID(K.id), projectItemID(M.id))
                              .value_or(0) != 0;
            if (manual) continue;
            if (mp) c.run("INSERT INTO project_tasks VALUES (?, ?)", K.id, *mp);
        }

        c.run("UPDATE observations SET task_id = ? WHERE task_id = ?", K.id, M.id);
        c.run("UPDATE chat_messages SET task_id = ? WHERE task_id = ?", K.id, M.id);
        c.run("UPDATE recordings SET task_id = ? WHERE task_id = ?", K.id, M.id);
        c.run("UPDATE OR IGNORE edges SET dst = ? WHERE dst = ? AND type IN ('PART_OF', 'FOR')", K.id, M.id);

        for (const GraphEdge& e : tx.edgesFrom(M.id, "ABOUT")) tx.upsertEdge(K.id, e.dst, "ABOUT", {}, 0, e.lastAt, true);

        JSONValue::Object sums = projectSeconds(working);
        for (const auto& [project, seconds] : projectSeconds(M.props))
            sums[project] = JSONValue(number(sums, project) + seconds.doubleValue().value_or(0));
        JSONValue::Object props{
            {"active_seconds", number(working, "active_seconds") + number(M.props, "active_seconds")},
            {"last_active", std::max(number(working, "last_active"), number(M.props, "last_active"))},
        };
        if (!sums.empty()) props["project_seconds"] = sums;
        tx.setProps(K.id, props, now);
        for (auto& [k, v] : props) working[k] = v;

        if (!ThemeGraph::theme(K.id, tx))
            if (auto theme = ThemeGraph::theme(M.id, tx)) ThemeGraph::attach(K.id, theme->title, tx, now);

        ProjectStore::mergeTask(M.id, K.id, c);
        ConsolidationStore::mergeTask(M.key, K.key, now, c);

        c.run("DELETE FROM edges WHERE src = ? OR dst = ?", M.id, M.id);
        c.run("DELETE FROM nodes WHERE id = ?", M.id);
        mergedKeys.push_back(M.key);
    }

    if (group.title) {
        std::string title = Text::trimmed(*group.title);
        if (!title.empty() && title != K.title) tx.upsertNode("Task", K.key, std::nullopt, title, {}, now);
    }
    if (group.goal) {
        std::string goal = Text::trimmed(*group.goal);
        if (!goal.empty()) tx.setProps(K.id, {{"goal", goal}}, now);
    }
    if (!mergedKeys.empty()) {
        auto current = tx.node("Task", K.key);
        ChatStore::moveFocus(mergedKeys, K.key, current ? current->title : K.title, c);
        tx.rebindProjects(now);
        ThemeGraph::pruneEmpty(tx);
    }
    return static_cast<std::int64_t>(mergedKeys.size());
}

bool TaskMerger::retire(std::string_view key, Connection& c, double now) {
    GraphTx tx(c);
    auto task = tx.node("Task", key);
    if (!task) return false;
    const std::int64_t T = task->id;

    c.run("UPDATE observations SET task_id = NULL, off_task = 1, resource_relevant = 0 WHERE task_id = ?", T);
    c.run("UPDATE chat_messages SET task_id = NULL WHERE task_id = ?", T);
    c.run("UPDATE recordings SET task_id = NULL WHERE task_id = ?", T);

    auto sessions = ids(c, "SELECT src FROM edges WHERE dst = ? AND type = ?", T, "PART_OF");
    auto todos = ids(c, "SELECT src FROM edges WHERE dst = ? AND type = ?", T, "FOR");
    auto touched = ids(c, "SELECT dst FROM edges WHERE src = ? AND type = ?", T, "ABOUT");
    // One statement per slice of sessions: a busy task has thousands.
    for (const std::string& list : sqlIdListSlices(sessions)) {
        auto q = c.prepare("SELECT dst FROM edges WHERE type = 'HIT' AND src IN " + list);
        while (q.step()) touched.push_back(q.int64(0));
    }

    std::string item = projectItemID(T);
    c.run("DELETE FROM project_tasks WHERE task_id = ?", T);
    c.run("DELETE FROM project_reviewed WHERE item_id = ?", item);
    ProjectStore::removeFromProposals(item, c);
    ConsolidationStore::retireTask(task->key, c);

    std::vector<std::int64_t> doomed = sessions;
    doomed.insert(doomed.end(), todos.begin(), todos.end());
    doomed.push_back(T);
    for (const std::string& list : sqlIdListSlices(doomed))
        c.exec("DELETE FROM edges WHERE src IN " + list + " OR dst IN " + list);
    for (const std::string& list : sqlIdListSlices(doomed)) c.exec("DELETE FROM nodes WHERE id IN " + list);

    std::set<std::int64_t> seen;
    for (std::int64_t id : touched) {
        if (!seen.insert(id).second) continue;
        if (c.scalarInt("SELECT COUNT(*) FROM edges WHERE src = ? OR dst = ?", id, id).value_or(0) == 0)
            c.run("DELETE FROM nodes WHERE id = ?", id);
    }
    ThemeGraph::pruneEmpty(tx);
    tx.pruneOrphanResources();
    tx.rebindProjects(now);
    return true;
}

}  // namespace tessaloom
