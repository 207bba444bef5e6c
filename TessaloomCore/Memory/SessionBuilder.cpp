#include "TessaloomCore/Memory/SessionBuilder.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/TransientPages.hpp"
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

    for (std::size_t i = 0; i < kept.size(); ++i) {
        const RowAssignment& a = *kept[i];
        const ActivityRow& row = a.row;
        const std::int64_t taskId = *a.taskId;
        const auto task = tx.node(taskId);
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
                tx.upsertEdge(*session, taskId, EdgeType::partOf, {}, 0, row.start, true);
                ++stats.sessions;
            }
        }
        if (!joinedGlance) current[taskId] = *session;
        result[row.row] = *session;

        if (auto node = tx.node(*session)) {
            const auto& props = node->props;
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
            tx.upsertNode(NodeLabel::session, node->key, std::nullopt, title(task->title, start, end, zone), update,
                          row.end);
        }

        if (!row.isChat) {
            const auto app = tx.upsertNode(NodeLabel::app, row.appBundle, std::nullopt, row.app, {}, row.end);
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
                tx.upsertNode(NodeLabel::resource, *row.uri, subtype, row.title.value_or(""), props, row.end);
            if (touched.insert(*row.uri).second) ++stats.resources;
            tx.upsertEdge(*session, resource, EdgeType::touched, {}, row.dwell, row.end, true);
            if (row.type)
                if (auto type = tx.node(NodeLabel::resourceType, *row.type))
                    tx.upsertEdge(resource, type->id, EdgeType::instanceOf, {}, 0, row.end, false);
            if (row.projectKey) {
                const auto project = tx.upsertNode(NodeLabel::project, *row.projectKey, std::nullopt,
                                                   row.projectTitle.value_or(*row.projectKey), {}, row.end);
                tx.upsertEdge(resource, project, EdgeType::belongsTo, {}, 0, row.end, false);
            }
        }

        if (first) {
            first = false;
            if (auto before = tx.latestSession(row.start, *session))
                if (auto end = number(before->props, "end"); end && *end >= row.start - gap) previous = before->id;
        }
        if (previous != 0 && previous != *session)
            tx.upsertEdge(previous, *session, EdgeType::switchedTo, JSONValue::Object{{"kind", "unknown"}}, 0,
                          row.start, true);
        previous = *session;
    }
    return result;
}

}  // namespace tessaloom
