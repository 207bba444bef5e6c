#include "TessaloomCore/Ontology/SessionBuilder.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/TransientPages.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tessaloom {

namespace {

// Sessions keep the last 40 distinct work summaries.
constexpr std::size_t kMaxSummaries = 40;

std::optional<double> number(const JSONValue::Object& props, const char* key) {
    auto it = props.find(key);
    if (it == props.end()) return std::nullopt;
    return it->second.doubleValue();
}

std::string sessionKey(const GraphNode& task, double start) {
    return "s_" + task.key + "_" + std::to_string(static_cast<std::int64_t>(std::trunc(start)));
}

// The node upserts of one call, merged: a node already written in the call
// is written again once, with what the later upserts would have left,
// instead of once per row. Every write to a node of the graph reindexes its
// search texts, so a batch of rows that keep returning to a few sessions,
// applications and pages writes each of them once or twice.
//
// Merging is exact: a later title that is not empty wins, a given subtype
// wins, the updated time is the latest, and each prop takes its last value.
// Props that JSON Merge Patch would not simply replace (objects, nulls) are
// not merged but written at once, and so is an upsert whose props name other
// keys than the ones waiting, which keeps the stored keys in the order the
// separate writes would have left them.
class MergedNodeWrites {
public:
    explicit MergedNodeWrites(GraphTx& tx) : tx_(tx) {}

    // Written now the first time in the call, merged after that.
    std::int64_t upsert(std::string_view label, std::string_view key, std::optional<std::string_view> subtype,
                        std::string_view title, const JSONValue::Object& props, double at) {
        auto known = ids_.find(nameOf(label, key));
        if (known == ids_.end() || !mergeable(props)) {
            if (known != ids_.end()) flush(known->second);
            const std::int64_t id = tx_.upsertNode(label, key, subtype, title, props, at);
            ids_.emplace(nameOf(label, key), id);
            return id;
        }
        const std::int64_t id = known->second;
        auto waiting = pending_.find(id);
        if (waiting != pending_.end() && !sameKeys(waiting->second.props, props)) {
            flush(id);
            waiting = pending_.end();
        }
        if (waiting == pending_.end())
            waiting = pending_.emplace(id, Pending{std::string(label), std::string(key), {}, {}, {}, at}).first;
        Pending& p = waiting->second;
        if (subtype) p.subtype = std::string(*subtype);
        if (!title.empty()) p.title = std::string(title);
        for (const auto& [k, v] : props) p.props[k] = v;
        p.at = std::max(p.at, at);
        return id;
    }

    // A node the call wrote or read on its own: its next upserts wait too.
    void known(std::string_view label, std::string_view key, std::int64_t id) {
        ids_.insert_or_assign(nameOf(label, key), id);
    }

    void flush(std::int64_t id) {
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        const Pending p = std::move(it->second);
        pending_.erase(it);
        tx_.upsertNode(p.label, p.key, p.subtype, p.title, p.props, p.at);
    }

    void flushAll() {
        while (!pending_.empty()) flush(pending_.begin()->first);
    }

private:
    struct Pending {
        std::string label, key;
        std::optional<std::string> subtype;
        std::string title;
        JSONValue::Object props;
        double at = 0;
    };

    static std::string nameOf(std::string_view label, std::string_view key) {
        std::string name(label);
        name += '\0';
        name += key;
        return name;
    }
    static bool mergeable(const JSONValue::Object& props) {
        return std::none_of(props.begin(), props.end(),
                            [](const auto& kv) { return kv.second.isNull() || kv.second.objectValue(); });
    }
    static bool sameKeys(const JSONValue::Object& a, const JSONValue::Object& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.first == y.first; });
    }

    GraphTx& tx_;
    std::map<std::string, std::int64_t> ids_;  // by label and key
    std::map<std::int64_t, Pending> pending_;
};

}  // namespace

std::string SessionBuilder::title(std::string_view taskTitle, double start, double end, std::string_view timeZone) {
    const std::string zone = timeZone.empty() ? DateText::currentTimeZoneId() : std::string(timeZone);
    return DateText::format(start, "M/d HH:mm", zone) + "\u2013" + DateText::format(end, "HH:mm", zone) + " \u00B7 " +
           std::string(taskTitle);
}

std::optional<std::int64_t> SessionBuilder::sameDaySession(std::int64_t task, double at, GraphTx& tx) const {
    const std::string day = calendar.day(at);
    std::optional<std::int64_t> best;
    double bestDistance = 0;
    for (const auto& edge : tx.edgesTo(task, EdgeType::partOf)) {
        auto session = tx.node(edge.src);
        if (!session || session->label != NodeLabel::session) continue;
        const auto start = number(session->props, "start");
        if (!start) continue;
        const double end = number(session->props, "end").value_or(*start);
        if (calendar.day(*start) != day && calendar.day(end) != day) continue;
        const double distance = at < *start ? *start - at : at > end ? at - end : 0;
        if (!best || distance < bestDistance) {
            best = session->id;
            bestDistance = distance;
        }
    }
    return best;
}

std::map<int, std::int64_t> SessionBuilder::apply(const std::vector<RowAssignment>& assignments,
                                                  const std::map<std::int64_t, std::string>& summaries, GraphTx& tx,
                                                  Stats& stats) const {
    std::vector<const RowAssignment*> kept;
    for (const auto& a : assignments)
        if (a.taskId) kept.push_back(&a);
    std::stable_sort(kept.begin(), kept.end(), [](const RowAssignment* a, const RowAssignment* b) {
        if (a->row.start != b->row.start) return a->row.start < b->row.start;
        return a->row.row < b->row.row;
    });

    std::map<std::int64_t, std::int64_t> current;  // task → its session in this call
    std::map<int, std::int64_t> result;
    std::set<std::string> touched;
    std::int64_t previous = 0;  // node ids start at 1: 0 is no previous session
    bool first = true;
    const std::string zone = calendar.timeZone();

    MergedNodeWrites writes(tx);
    // The sessions this call works on, as they stand with its writes, and
    // their tasks. What waits to be written of a task's sessions is written
    // before the graph is asked about them.
    struct Seen {
        GraphNode node;
        std::int64_t task = 0;
    };
    std::map<std::int64_t, Seen> seen;
    const auto settle = [&](auto&& which) {
        for (const auto& [id, s] : seen)
            if (which(id, s.task)) writes.flush(id);
    };
    const auto sessionNode = [&](std::int64_t id, std::int64_t taskId) -> GraphNode* {
        if (auto it = seen.find(id); it != seen.end()) return &it->second.node;
        auto node = tx.node(id);
        if (!node) return nullptr;
        writes.known(node->label, node->key, id);
        return &seen.emplace(id, Seen{std::move(*node), taskId}).first->second.node;
    };
    // Tasks are not written here: each is read once.
    std::map<std::int64_t, std::optional<GraphNode>> tasks;

    for (std::size_t i = 0; i < kept.size(); ++i) {
        const RowAssignment& a = *kept[i];
        const ActivityRow& row = a.row;
        const std::int64_t taskId = *a.taskId;
        auto cachedTask = tasks.find(taskId);
        if (cachedTask == tasks.end()) cachedTask = tasks.emplace(taskId, tx.node(taskId)).first;
        const auto& task = cachedTask->second;
        if (!task) continue;

        bool hasFollowUp = false;
        for (std::size_t j = i + 1; j < kept.size() && !hasFollowUp; ++j) {
            const RowAssignment& later = *kept[j];
            hasFollowUp = later.taskId == a.taskId && (later.row.isChat || later.row.dwell >= glance) &&
                          later.row.start - row.end <= gap;
        }

        std::optional<std::int64_t> session;
        bool joinedGlance = false;
        if (auto it = current.find(taskId); it != current.end()) {
            session = it->second;
        } else {
            settle([&](std::int64_t, std::int64_t of) { return of == taskId; });
            if (auto latest = tx.latestSession(taskId)) {
                auto lastWork = number(latest->props, "work_end");
                if (!lastWork) lastWork = number(latest->props, "end");
                if (lastWork) {
                    const double start = number(latest->props, "start").value_or(0);
                    if (row.start - *lastWork <= gap && row.start >= start - gap) {
                        session = latest->id;
                        ++stats.sessionsExtended;
                    }
                }
            }
            if (!session && !row.isChat && row.dwell < glance && !hasFollowUp) {
                if (auto sameDay = sameDaySession(taskId, row.start, tx)) {
                    session = sameDay;
                    ++stats.sessionsExtended;
                    joinedGlance = true;
                }
            }
            if (!session) {
                session = tx.upsertNode(NodeLabel::session, sessionKey(*task, row.start), std::nullopt,
                                        title(task->title, row.start, row.end, zone),
                                        JSONValue::Object{{"start", row.start},
                                                          {"end", row.end},
                                                          {"active_seconds", 0},
                                                          {"summary", ""},
                                                          {"summaries", JSONValue::Array{}}},
                                        row.start);
                // A key met again names a session seen before: read it anew.
                seen.erase(*session);
                tx.upsertEdge(*session, taskId, EdgeType::partOf, {}, 0, row.start, true);
                ++stats.sessions;
            }
        }
        if (!joinedGlance) current[taskId] = *session;
        result[row.row] = *session;

        if (GraphNode* node = sessionNode(*session, taskId)) {
            auto& props = node->props;
            const double start = std::min(number(props, "start").value_or(row.start), row.start);
            const double end = std::max(number(props, "end").value_or(row.end), row.end);
            const double active = number(props, "active_seconds").value_or(0) + row.dwell;
            double workEnd = number(props, "work_end").value_or(number(props, "end").value_or(row.end));
            if (!joinedGlance) workEnd = std::max(workEnd, row.end);
            JSONValue::Object update{{"start", start}, {"end", end}, {"active_seconds", active}, {"work_end", workEnd}};
            if (auto s = summaries.find(taskId); s != summaries.end() && !s->second.empty()) {
                std::vector<std::string> list;
                if (auto it = props.find("summaries"); it != props.end())
                    if (const auto* array = it->second.arrayValue())
                        for (const auto& e : *array)
                            if (auto text = e.stringValue()) list.push_back(*text);
                if (std::find(list.begin(), list.end(), s->second) == list.end()) list.push_back(s->second);
                if (list.size() > kMaxSummaries) list.erase(list.begin(), list.end() - kMaxSummaries);
                update["summaries"] = JSONValue::Array(list.begin(), list.end());
                update["summary"] = s->second;
            }
            writes.upsert(NodeLabel::session, node->key, std::nullopt, title(task->title, start, end, zone), update,
                          row.end);
            for (auto& [k, v] : update) props[k] = std::move(v);
        }

        if (!row.isChat) {
            const auto app = writes.upsert(NodeLabel::app, row.appBundle, std::nullopt, row.app, {}, row.end);
            tx.upsertEdge(*session, app, EdgeType::used, {}, row.dwell, row.end, true);
        }

        if (a.resource && row.uri && !row.uri->empty() && !TransientPages::isTransient(*row.uri, row.title)) {
            std::optional<std::string_view> subtype;
            if (row.type) subtype = *row.type;
            JSONValue::Object props{{"last_seen", row.end}};
            // The application a file was last worked on in, where taking
            // the work up again reopens it.
            if (!row.isChat && row.uri->starts_with("file:")) props["app"] = row.appBundle;
            const auto resource =
                writes.upsert(NodeLabel::resource, *row.uri, subtype, row.title.value_or(""), props, row.end);
            if (touched.insert(*row.uri).second) ++stats.resources;
            tx.upsertEdge(*session, resource, EdgeType::touched, {}, row.dwell, row.end, true);
            if (row.type)
                if (auto type = tx.node(NodeLabel::resourceType, *row.type))
                    tx.upsertEdge(resource, type->id, EdgeType::instanceOf, {}, 0, row.end, false);
            if (row.projectKey) {
                const auto project = writes.upsert(NodeLabel::project, *row.projectKey, std::nullopt,
                                                   row.projectTitle.value_or(*row.projectKey), {}, row.end);
                tx.upsertEdge(resource, project, EdgeType::belongsTo, {}, 0, row.end, false);
            }
        }

        if (first) {
            first = false;
            settle([&](std::int64_t id, std::int64_t) { return id != *session; });
            if (auto before = tx.latestSession(row.start, *session))
                if (auto end = number(before->props, "end"); end && *end >= row.start - gap) previous = before->id;
        }
        if (previous != 0 && previous != *session)
            tx.upsertEdge(previous, *session, EdgeType::switchedTo, JSONValue::Object{{"kind", "unknown"}}, 0,
                          row.start, true);
        previous = *session;
    }
    writes.flushAll();
    return result;
}

}  // namespace tessaloom
