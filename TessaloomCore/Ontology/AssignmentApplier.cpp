#include "TessaloomCore/Ontology/AssignmentApplier.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Ontology/TopicFilter.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tessaloom {

namespace {

using json = nlohmann::json;

constexpr const char* kCountKeys[] = {"sessions",      "sessionsExtended", "tasksCreated",   "resources",
                                      "topics",        "problems",         "laterItems",     "uncoveredRows",
                                      "unassignedRows", "offTaskRows",     "tasksMerged"};

std::int64_t* countField(ApplyStats& s, std::string_view key) {
    if (key == "sessions") return &s.sessions;
    if (key == "sessionsExtended") return &s.sessionsExtended;
    if (key == "tasksCreated") return &s.tasksCreated;
    if (key == "resources") return &s.resources;
    if (key == "topics") return &s.topics;
    if (key == "problems") return &s.problems;
    if (key == "laterItems") return &s.laterItems;
    if (key == "uncoveredRows") return &s.uncoveredRows;
    if (key == "unassignedRows") return &s.unassignedRows;
    if (key == "offTaskRows") return &s.offTaskRows;
    if (key == "tasksMerged") return &s.tasksMerged;
    return nullptr;
}

double number(const JSONValue::Object& props, const char* key) {
    auto it = props.find(key);
    if (it == props.end()) return 0;
    return it->second.doubleValue().value_or(0);
}

std::string titleForm(std::string_view title) {
    return Text::lowercased(AssignmentApplier::normalizeTitle(title));
}

}  // namespace

// ---- ApplyStats

std::string ApplyStats::toJSON() const {
    json j = json::object();
    ApplyStats copy = *this;
    for (const char* key : kCountKeys) j[key] = *countField(copy, key);
    if (deferredJudgmentRows) j["deferredJudgmentRows"] = *deferredJudgmentRows;
    return j.dump();
}

std::optional<ApplyStats> ApplyStats::fromJSON(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    ApplyStats s;
    for (const char* key : kCountKeys) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        *countField(s, key) = it->get<std::int64_t>();
    }
    if (auto it = j.find("deferredJudgmentRows"); it != j.end() && it->is_number_integer())
        s.deferredJudgmentRows = it->get<std::int64_t>();
    return s;
}

std::optional<std::string> ApplyStats::summary(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    if (!j.contains("sessions") && !j.contains("tasksCreated") && !j.contains("resources")) return std::nullopt;
    auto count = [&](const char* key) -> std::int64_t {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return 0;
        return static_cast<std::int64_t>(std::trunc(it->get<double>()));
    };
    return "세션 " + std::to_string(count("sessions") + count("sessionsExtended")) + "개, 새 업무 " +
           std::to_string(count("tasksCreated")) + "개, 자료 " + std::to_string(count("resources")) + "개";
}

// ---- AssignmentApplier

std::string AssignmentApplier::ValidationError::description() const {
    if (case_ == Case::incompleteRows) return "incompleteRows";
    return "unknownTask(\"" + reference_ + "\")";
}

std::string AssignmentApplier::normalizeTitle(std::string_view text) { return Text::collapsedWhitespace(text); }

bool AssignmentApplier::isCategory(const std::optional<std::string>& title) {
    const std::string t = normalizeTitle(title.value_or(""));
    const auto leaves = TBox::leafTaskTypes();
    return std::find(leaves.begin(), leaves.end(), t) != leaves.end();
}

bool AssignmentApplier::defaultResource(const ActivityRow& row) {
    if (row.isChat) return true;
    if (row.uri && row.uri->starts_with("file:")) return true;
    static const std::set<std::string, std::less<>> kinds = {"CodeFile", "Document",      "Design", "Note",
                                                              "AIChat",   "Documentation", "QnA",    "Paper",
                                                              "Video",    "Recording"};
    return row.type && kinds.contains(*row.type);
}

std::string AssignmentApplier::textKey(GraphTx& tx, std::string_view label, std::string_view prefix,
                                       std::string_view hashed, std::string_view title) {
    // Eight digits keep the keys already written; two different texts that
    // meet in them get a longer key instead of being merged into one node.
    const std::string digest = Crypto::sha256Hex(hashed);
    const std::string wanted = titleForm(title);
    for (std::size_t length : {std::size_t{8}, std::size_t{16}, digest.size()}) {
        std::string key = std::string(prefix) + digest.substr(0, length);
        auto existing = tx.node(label, key);
        if (!existing || titleForm(existing->title) == wanted) return key;
    }
    return std::string(prefix) + digest;
}

AssignmentApplier::Resolved AssignmentApplier::resolveTask(const AssignmentPatch::TaskDef& def, GraphTx& tx,
                                                           double now) const {
    if (def.match == "existing" && def.id)
        if (auto node = tx.node(NodeLabel::task, *def.id)) return {node->id, false};

    const std::string title = normalizeTitle(def.title.value_or(""));
    if (title.empty()) {
        if (def.id)
            if (auto node = tx.node(NodeLabel::task, *def.id)) return {node->id, false};
        return {std::nullopt, false};
    }

    const std::string wanted = Text::lowercased(title);
    auto q = tx.db.prepare("SELECT id, title FROM nodes WHERE label = ? ORDER BY id");
    q.bind(1, NodeLabel::task);
    while (q.step()) {
        const auto id = q.int64(0);
        const auto text = q.textView(1);
        auto& form = titleForms_[id];
        if (form.first != text) form = {std::string(text), Text::lowercased(normalizeTitle(text))};
        if (form.second == wanted) return {id, false};
    }

    const std::string seconds = std::to_string(static_cast<std::int64_t>(std::trunc(now)));
    const std::string key = textKey(tx, NodeLabel::task, "t_", title + "|" + seconds, title);
    const std::int64_t id = tx.upsertNode(NodeLabel::task, key, std::nullopt, title,
                                          JSONValue::Object{{"status", JSONValue("active")},
                                                            {"started_at", JSONValue(now)},
                                                            {"type_version", JSONValue(TBox::version)}},
                                          now);

    const auto leaves = TBox::leafTaskTypes();
    std::string type(TBox::fallbackTaskType);
    if (def.taskType && std::find(leaves.begin(), leaves.end(), *def.taskType) != leaves.end()) type = *def.taskType;
    if (auto typeNode = tx.node(NodeLabel::taskType, type))
        tx.upsertEdge(id, typeNode->id, EdgeType::instanceOf, {}, 0, now, false);
    return {id, true};
}

void AssignmentApplier::prepareTitles(Connection& c) const {
    auto q = c.prepare("SELECT id, title FROM nodes WHERE label = ?");
    q.bind(1, NodeLabel::task);
    while (q.step()) {
        auto& form = titleForms_[q.int64(0)];
        const auto text = q.textView(1);
        if (form.first != text) form = {std::string(text), Text::lowercased(normalizeTitle(text))};
    }
}

AssignmentApplier::Result AssignmentApplier::apply(const AssignmentPatch& patch, const std::vector<ActivityRow>& rows,
                                                   GraphTx& tx, double now, bool requireComplete) const {
    std::map<int, const ActivityRow*> rowMap;
    for (const auto& r : rows) rowMap.emplace(r.row, &r);

    if (requireComplete) {
        std::vector<std::int64_t> named;
        for (const auto& ref : patch.rows)
            for (auto n : ref.numbers()) named.push_back(n);
        std::set<std::int64_t> namedSet(named.begin(), named.end());
        std::set<std::int64_t> rowSet;
        for (const auto& r : rows) rowSet.insert(r.row);
        if (named.size() != rows.size() || namedSet != rowSet) throw ValidationError::incompleteRows();
    }

    const auto decisions = patch.byRow();
    std::set<std::string> referenced;
    for (const auto& [n, d] : decisions)
        if (d.task) referenced.insert(*d.task);

    ApplyStats stats;
    std::map<std::string, std::int64_t> mapped;
    std::set<std::string> categories;
    for (const auto& def : patch.tasks) {
        if (def.ref.empty() || def.ref == AssignmentPatch::offTask || !referenced.contains(def.ref)) continue;
        const bool existing = def.match == "existing" && def.id && tx.node(NodeLabel::task, *def.id);
        if (!existing && isCategory(def.title)) {
            categories.insert(def.ref);
            continue;
        }
        const Resolved resolved = resolveTask(def, tx, now);
        if (!resolved.id) continue;
        mapped[def.ref] = *resolved.id;
        const std::string goal = Text::trimmed(def.goal.value_or(""));
        if (!goal.empty()) {
            if (auto node = tx.node(*resolved.id)) {
                auto stored = node->props.find("goal");
                const bool empty = stored == node->props.end() || !stored->second.stringValue() ||
                                   stored->second.stringValue()->empty();
                if (resolved.created || empty) tx.setProps(*resolved.id, {{"goal", JSONValue(goal)}}, now);
            }
        }
        if (resolved.created) ++stats.tasksCreated;
    }

    if (requireComplete)
        for (const auto& [n, d] : decisions)
            if (d.task && *d.task != AssignmentPatch::offTask && !categories.contains(*d.task) &&
                !mapped.contains(*d.task))
                throw ValidationError::unknownTask(*d.task);

    std::vector<RowAssignment> assignments;
    assignments.reserve(rows.size());
    std::int64_t covered = 0;
    for (const auto& row : rows) {
        auto it = decisions.find(row.row);
        if (it == decisions.end()) {
            assignments.push_back(RowAssignment{row, std::nullopt, true, false, std::nullopt});
            continue;
        }
        ++covered;
        const auto& d = it->second;
        if (d.task && (*d.task == AssignmentPatch::offTask || categories.contains(*d.task))) {
            ++stats.offTaskRows;
            assignments.push_back(RowAssignment{row, std::nullopt, false, true, d.reason});
            continue;
        }
        std::optional<std::int64_t> task;
        if (d.task)
            if (auto m = mapped.find(*d.task); m != mapped.end()) task = m->second;
        if (!task) ++stats.unassignedRows;
        assignments.push_back(RowAssignment{row, task, d.resource.value_or(defaultResource(row)), false, d.reason});
    }
    stats.uncoveredRows = static_cast<std::int64_t>(rows.size()) - covered;

    struct Activity {
        double seconds = 0;
        double last = 0;
    };
    std::map<std::int64_t, Activity> activity;
    for (const auto& a : assignments) {
        if (!a.taskId) continue;
        auto& act = activity[*a.taskId];
        act.seconds += a.row.dwell;
        act.last = std::max(act.last, a.row.end);
        if (a.resource && a.row.projectKey)
            tx.addProjectSeconds(*a.taskId, *a.row.projectKey, a.row.dwell, a.row.end);
    }
    for (const auto& [taskId, act] : activity) {
        auto node = tx.node(taskId);
        if (!node) continue;
        tx.setProps(taskId,
                    {{"active_seconds", JSONValue(act.seconds + number(node->props, "active_seconds"))},
                     {"last_active", JSONValue(std::max(number(node->props, "last_active"), act.last))}},
                    act.last);
    }

    TopicFilter::NameSet apps, projects;
    for (const auto& n : tx.nodes(NodeLabel::app)) apps.insert(n.title);
    for (const auto& n : tx.nodes(NodeLabel::project)) projects.insert(n.title);
    for (const auto& r : rows) {
        apps.insert(r.app);
        if (r.projectTitle) projects.insert(*r.projectTitle);
    }

    std::map<std::int64_t, std::string> summaries;
    std::set<std::string> topicKeys;
    for (const auto& work : patch.work) {
        auto m = mapped.find(work.task);
        if (m == mapped.end()) continue;
        const std::int64_t taskId = m->second;
        const std::string summary = Text::trimmed(work.summary);
        if (!summary.empty()) summaries[taskId] = summary;
        auto act = activity.find(taskId);
        const double t = act != activity.end() ? act->second.last : now;
        std::vector<std::string> offered(work.topics.begin(),
                                         work.topics.begin() + std::min<std::size_t>(8, work.topics.size()));
        auto kept = TopicFilter::clean(offered, apps, projects);
        if (kept.size() > 6) kept.resize(6);
        for (const auto& topic : kept) {
            const std::string key = TopicFilter::normalize(topic);
            std::optional<std::string_view> title;
            if (!tx.node(NodeLabel::topic, key)) title = topic;
            const std::int64_t topicId = tx.upsertNode(NodeLabel::topic, key, std::nullopt, title, {}, t);
            tx.upsertEdge(taskId, topicId, EdgeType::about, {}, 0, t, true);
            if (topicKeys.insert(key).second) ++stats.topics;
        }
    }

    SessionBuilder::Stats sessionStats;
    const auto sessionOf = sessions.apply(assignments, summaries, tx, sessionStats);

    for (const auto& problem : patch.problems.value_or(std::vector<AssignmentPatch::ProblemRef>{})) {
        const std::string message = Text::trimmed(problem.message);
        if (message.empty()) continue;
        auto session = sessionOf.find(static_cast<int>(problem.row));
        if (session == sessionOf.end()) continue;
        auto row = rowMap.find(static_cast<int>(problem.row));
        const double t = row != rowMap.end() ? row->second->start : now;
        const std::string key = textKey(tx, NodeLabel::problem, "problem:" + problem.kind + ":",
                                        Text::lowercased(message), message);
        const std::int64_t problemId = tx.upsertNode(
            NodeLabel::problem, key, problem.kind, message,
            JSONValue::Object{{"kind", JSONValue(problem.kind)}, {"at", JSONValue(t)}}, t);
        tx.upsertEdge(session->second, problemId, EdgeType::hit, {}, 0, t, true);
        if (problem.resolvedByRow) {
            auto resolver = rowMap.find(static_cast<int>(*problem.resolvedByRow));
            if (resolver != rowMap.end() && resolver->second->uri)
                if (auto resource = tx.node(NodeLabel::resource, *resolver->second->uri))
                    tx.upsertEdge(problemId, resource->id, EdgeType::resolvedBy, {}, 0, resolver->second->end, true);
        }
        ++stats.problems;
    }

    for (const auto& item : patch.laterItems.value_or(std::vector<AssignmentPatch::LaterRef>{})) {
        const std::string text = Text::trimmed(item.text);
        if (text.empty()) continue;
        auto a = std::find_if(assignments.begin(), assignments.end(),
                              [&](const RowAssignment& x) { return x.row.row == item.row; });
        if (a == assignments.end() || !a->taskId) continue;
        auto row = rowMap.find(static_cast<int>(item.row));
        const double t = row != rowMap.end() ? row->second->start : now;
        const std::string key = textKey(tx, NodeLabel::laterItem, "later:", Text::lowercased(text), text);
        const std::int64_t itemId =
            tx.upsertNode(NodeLabel::laterItem, key, std::nullopt, text,
                          JSONValue::Object{{"done", JSONValue(false)}, {"at", JSONValue(t)}}, t);
        tx.upsertEdge(itemId, *a->taskId, EdgeType::forTask, {}, 0, t, true);
        ++stats.laterItems;
    }

    if (std::any_of(assignments.begin(), assignments.end(),
                    [](const RowAssignment& a) { return a.taskId && a.resource && a.row.projectKey; }))
        tx.rebindProjects(now);

    stats.sessions = sessionStats.sessions;
    stats.sessionsExtended = sessionStats.sessionsExtended;
    stats.resources = sessionStats.resources;
    return Result{stats, std::move(assignments)};
}

}  // namespace tessaloom
