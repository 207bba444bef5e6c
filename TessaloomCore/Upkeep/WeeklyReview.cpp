#include "TessaloomCore/Upkeep/WeeklyReview.hpp"

#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Memory/SessionBuilder.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Upkeep/TaskMerger.hpp"
#include "TessaloomCore/Upkeep/UpkeepSupport.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace tessaloom {

namespace {

using Kind = ReviewProposal::Kind;
using Payload = ReviewProposal::Payload;

std::string zoneOr(std::string_view timeZone) {
    return timeZone.empty() ? DateText::currentTimeZoneId() : std::string(timeZone);
}

using UpkeepSupport::number;

std::optional<WeeklyReview::Span> spanOf(std::string key, const JSONValue::Object& props,
                                         std::optional<std::int64_t> task) {
    auto start = number(props, "start");
    if (!start || !task) return std::nullopt;
    return WeeklyReview::Span{std::move(key), *task, *start, number(props, "end").value_or(*start),
                              number(props, "active_seconds").value_or(0)};
}

// Strict reads of the tidy_graph answer: a group or to-do missing a key, or
// a value of the wrong type, makes the whole answer unreadable.
std::optional<std::string> requiredString(const JSONValue::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    return it->second.stringValue();
}

bool readGroups(const JSONValue::Object& top, const char* key, std::vector<WeeklyReview::TidyAnswer::Group>& out) {
    auto it = top.find(key);
    if (it == top.end() || it->second.isNull()) return true;
    const auto* groups = it->second.arrayValue();
    if (!groups) return false;
    for (const JSONValue& g : *groups) {
        const auto* o = g.objectValue();
        if (!o) return false;
        auto keep = requiredString(*o, "keep");
        auto merge = o->find("merge");
        if (!keep || merge == o->end()) return false;
        auto list = UpkeepSupport::strings(merge->second);
        if (!list) return false;
        out.push_back({*keep, std::move(*list)});
    }
    return true;
}

// The answer's group of prompt ids as a payload of node keys; absent when
// no merged node of the right kind is left.
std::optional<Payload> groupPayload(const WeeklyReview::TidyAnswer::Group& g, char letter,
                                    const WeeklyReview::TidyPrompt& prompt) {
    auto named = [&](std::string_view id) { return !id.empty() && id.front() == letter; };
    if (!named(g.keep)) return std::nullopt;
    auto keep = prompt.ids.find(g.keep);
    if (keep == prompt.ids.end()) return std::nullopt;
    Payload p;
    p.keep = keep->second;
    for (const std::string& id : g.merge) {
        if (!named(id) || id == g.keep) continue;
        if (auto m = prompt.ids.find(id); m != prompt.ids.end()) p.merge.push_back(m->second);
    }
    if (p.merge.empty()) return std::nullopt;
    auto nameOf = [&](const std::string& key) {
        auto it = prompt.names.find(std::string(1, letter) + key);
        return it == prompt.names.end() ? key : it->second;
    };
    std::map<std::string, std::string> names{{*p.keep, nameOf(*p.keep)}};
    for (const std::string& m : p.merge) names[m] = nameOf(m);
    p.names = std::move(names);
    return p;
}

std::string errorText(const std::exception& e) { return e.what(); }

// A key followed through the merges carried out earlier in one confirmation.
class Remembered {
public:
    std::string follow(std::string_view label, const std::string& key) const {
        std::set<std::string> seen;
        std::string current = key;
        while (seen.insert(current).second) {
            auto it = merged_.find(entry(label, current));
            if (it == merged_.end()) break;
            current = it->second;
        }
        return current;
    }
    void remember(std::string_view label, const std::string& key, const std::string& into) {
        merged_[entry(label, key)] = into;
    }
    // The payload's keep and merge list followed; the merge list without
    // repeats and without the kept key.
    std::optional<std::pair<std::string, std::vector<std::string>>> fold(std::string_view label,
                                                                         const Payload& p) const {
        if (!p.keep) return std::nullopt;
        std::string keep = follow(label, *p.keep);
        std::vector<std::string> merge;
        std::set<std::string> seen{keep};
        for (const std::string& m : p.merge) {
            std::string f = follow(label, m);
            if (seen.insert(f).second) merge.push_back(std::move(f));
        }
        return std::pair{std::move(keep), std::move(merge)};
    }

private:
    static std::string entry(std::string_view label, std::string_view key) {
        return std::string(label) + "|" + std::string(key);
    }
    std::map<std::string, std::string> merged_;
};

bool mergeTasks(const Payload& p, Connection& c, double now, Remembered& remembered) {
    auto folded = remembered.fold("Task", p);
    if (!folded) return false;
    auto& [keep, merge] = *folded;
    GraphTx tx(c);
    auto kept = tx.node("Task", keep);
    if (!kept) return false;
    std::vector<std::string> present;
    for (const std::string& m : merge)
        if (tx.node("Task", m)) present.push_back(m);
    const std::int64_t n = TaskMerger::merge(TaskMerger::Group{keep, merge, p.title, p.goal}, c, now);
    for (const std::string& m : present)
        if (!tx.node("Task", m)) remembered.remember("Task", m, keep);
    if (n >= 1) return true;
    auto after = tx.node("Task", keep);
    return after && after->title != kept->title;
}

bool mergeNodes(std::string_view label, const Payload& p, Connection& c, Remembered& remembered) {
    auto folded = remembered.fold(label, p);
    if (!folded) return false;
    auto& [keep, merge] = *folded;
    GraphTx tx(c);
    auto kept = tx.node(label, keep);
    if (!kept || merge.empty()) return false;
    bool any = false;
    for (const std::string& m : merge) {
        auto node = tx.node(label, m);
        if (!node || node->id == kept->id) continue;
        WeeklyReview::moveEdges(node->id, kept->id, c);
        c.run("DELETE FROM nodes WHERE id = ?", node->id);
        any = true;
    }
    if (any)
        for (const std::string& m : merge) remembered.remember(label, m, keep);
    return any;
}

bool joinSessions(const Payload& p, Connection& c, double now, const std::string& zone) {
    GraphTx tx(c);
    bool any = false;
    for (const auto& move : p.moves) {
        if (move.size() != 2 || move[0] == move[1]) continue;
        auto s = WeeklyReview::span(tx, move[0]);
        auto t = WeeklyReview::span(tx, move[1]);
        if (!s || !t) continue;
        if (s->active >= WeeklyReview::shortSession || t->active < WeeklyReview::shortSession) continue;
        if (s->task != t->task || !ZonedCalendar::sameDay(s->start, t->start, zone)) continue;
        WeeklyReview::join(move[0], move[1], tx, now);
        any = true;
    }
    return any;
}

bool applyOne(const ReviewProposal& proposal, Connection& c, double now, const std::string& zone,
              Remembered& remembered) {
    const Payload& p = proposal.payload;
    GraphTx tx(c);
    switch (proposal.kind) {
    case Kind::mergeTasks: return mergeTasks(p, c, now, remembered);
    case Kind::retireTask: return p.key && TaskMerger::retire(remembered.follow("Task", *p.key), c, now);
    case Kind::mergeTopics: return mergeNodes("Topic", p, c, remembered);
    case Kind::mergeProblems: return mergeNodes("Problem", p, c, remembered);
    case Kind::laterDone: {
        if (!p.key) return false;
        auto item = tx.node("LaterItem", *p.key);
        if (!item) return false;
        tx.setProps(item->id, {{"done", true}}, now);
        return true;
    }
    case Kind::laterDrop: {
        if (!p.key) return false;
        auto item = tx.node("LaterItem", *p.key);
        if (!item) return false;
        c.run("DELETE FROM edges WHERE src = ? OR dst = ?", item->id, item->id);
        c.run("DELETE FROM nodes WHERE id = ?", item->id);
        return true;
    }
    case Kind::joinSessions: return joinSessions(p, c, now, zone);
    }
    return false;
}

}  // namespace

std::optional<WeeklyReview::TidyAnswer> WeeklyReview::decodeTidy(std::string_view arguments) {
    const auto root = UpkeepSupport::object(arguments);
    if (!root) return std::nullopt;
    const auto* top = &*root;
    TidyAnswer answer;
    if (!readGroups(*top, "topic_groups", answer.topicGroups) ||
        !readGroups(*top, "problem_groups", answer.problemGroups))
        return std::nullopt;
    if (auto it = top->find("later"); it != top->end() && !it->second.isNull()) {
        const auto* items = it->second.arrayValue();
        if (!items) return std::nullopt;
        for (const JSONValue& item : *items) {
            const auto* o = item.objectValue();
            if (!o) return std::nullopt;
            auto id = requiredString(*o, "id");
            auto action = requiredString(*o, "action");
            if (!id || !action) return std::nullopt;
            answer.later.push_back({*id, *action});
        }
    }
    return answer;
}

const std::string& WeeklyReview::taskRules() {
    static const std::string text = Text::joined(
        {"",
         "The user reviews every merge before it is applied, so propose a merge whenever two tasks are more likely "
         "than not the same goal; a missed merge leaves the user's work split across tasks.",
         "Also treat these as the same goal:",
         "- different names of one product or codebase: an app's name and its repository, folder or code name. "
         "Tasks whose work happened in the same project folder (`folders:`) are one product unless their goals name "
         "clearly different deliverables",
         "- a product and its parts: one of its features or screens, its design, its releases (commits, PRs, "
         "merges), its issue board or sprint, the tools and subscriptions bought for it. A task named after one "
         "feature of an app the user is building belongs to that app, even when its field differs."});
    return text;
}

const std::string& WeeklyReview::tidySystem() {
    static const std::string text = Text::joined(
        {"You tidy a personal work graph that an assistant filled over several weeks. Answer only with what should "
         "change; leaving things alone is normal.",
         "",
         "You receive:",
         "- NOW: the current date.",
         "- TOPICS: id | name | tasks that use it | times seen. Topics say what work is about.",
         "- LATER: id | to-do text | task | when it was noted.",
         "- PROBLEMS: id | what went wrong | kind | task | when.",
         "",
         "Do this:",
         "1. topic_groups: topics that are the same concept written differently: a narrower wording that means the "
         "same thing in this graph (\"3D 그래프 시각화\", \"인터랙티브 그래프 시각화\" → \"그래프 시각화\"), "
         "spelling or spacing variants, a Korean and an English name of one concept. keep = the clearest general "
         "name, usually the one used most. Do not group related but different concepts (React and Next.js, 선형대수 "
         "and 확률).",
         "2. later: to-dos to close. \"done\" when the date or deadline in the text is before NOW. \"drop\" when it "
         "is not the user's own to-do: a request the user made to an AI assistant, a remark about the assistant or "
         "this app's data, a general notice. Leave the rest out.",
         "3. problem_groups: problems that are the same error or blocker described differently. keep = the clearest "
         "description.",
         "Use only the given ids. Always answer by calling tidy_graph."});
    return text;
}

const ToolSpec& WeeklyReview::tidyTool() {
    static const ToolSpec spec = [] {
        JSONValue str = JSONValue::Object{{"type", "string"}};
        JSONValue groups = JSONValue::Object{
            {"type", "array"},
            {"items",
             JSONValue::Object{
                 {"type", "object"},
                 {"properties",
                  JSONValue::Object{{"keep", str}, {"merge", JSONValue::Object{{"type", "array"}, {"items", str}}}}},
                 {"required", JSONValue::Array{"keep", "merge"}},
             }},
        };
        JSONValue later = JSONValue::Object{
            {"type", "array"},
            {"items",
             JSONValue::Object{
                 {"type", "object"},
                 {"properties",
                  JSONValue::Object{
                      {"id", str},
                      {"action", JSONValue::Object{{"type", "string"}, {"enum", JSONValue::Array{"done", "drop"}}}}}},
                 {"required", JSONValue::Array{"id", "action"}},
             }},
        };
        JSONValue parameters = JSONValue::Object{
            {"type", "object"},
            {"properties", JSONValue::Object{{"topic_groups", groups}, {"later", later}, {"problem_groups", groups}}},
            {"required", JSONValue::Array{"topic_groups", "later", "problem_groups"}},
        };
        return ToolSpec{"tidy_graph", "Topics and problems to merge, to-dos to close.", parameters};
    }();
    return spec;
}

WeeklyReview::TidyPrompt WeeklyReview::tidyPrompt(Connection& c, double now, std::string_view timeZone,
                                                  const Limits& limits) {
    const std::string zone = zoneOr(timeZone);
    auto date = [&](std::optional<double> t) { return t ? DateText::format(*t, "yyyy-MM-dd", zone) : "-"; };
    TidyPrompt out;
    auto note = [&](char letter, std::int64_t id, const std::string& key, const std::string& title) {
        std::string promptId = letter + std::to_string(id);
        out.ids[promptId] = key;
        out.names[letter + key] = title;
        return promptId;
    };
    std::vector<std::string> lines{"NOW: " + date(now), "TOPICS (id | name | tasks | times seen):"};

    struct Topic {
        std::int64_t id;
        std::string key, title;
        std::int64_t tasks, seen;
    };
    std::vector<Topic> topics;
    auto q = c.prepare("SELECT n.id, n.key, n.title, COUNT(e.id) AS tasks, COALESCE(SUM(e.hits), 0) AS seen "
                       "FROM nodes n\nJOIN edges e ON e.dst = n.id AND e.type = 'ABOUT' WHERE n.label = 'Topic' "
                       "GROUP BY n.id ORDER BY seen DESC, tasks DESC, n.id LIMIT ?");
    q.bind(1, limits.topics);
    while (q.step())
        topics.push_back({q.int64(0), q.text(1), q.optText(2).value_or(""), q.int64(3), q.int64(4)});
    std::ranges::stable_sort(topics, {}, &Topic::title);
    for (const Topic& t : topics)
        lines.push_back(note('T', t.id, t.key, t.title) + " | " + UpkeepSupport::promptCell(t.title, 60) + " | " + std::to_string(t.tasks) +
                        " | " + std::to_string(t.seen));

    lines.push_back("LATER (id | to-do | task | noted):");
    std::vector<std::string> later;
    q = c.prepare("SELECT n.id, n.key, n.title, n.props, n.created_at, t.title AS task FROM nodes n\n"
                  "LEFT JOIN edges e ON e.src = n.id AND e.type = 'FOR' LEFT JOIN nodes t ON t.id = e.dst\n"
                  "WHERE n.label = 'LaterItem' AND COALESCE(json_extract(n.props, '$.done'), 0) = 0\n"
                  "ORDER BY COALESCE(json_extract(n.props, '$.at'), n.created_at) DESC, n.id DESC LIMIT ?");
    q.bind(1, limits.later);
    while (q.step()) {
        const std::string title = q.optText(2).value_or("");
        const auto props = JSONValue::decodeObject(q.optText(3));
        auto noted = number(props, "at");
        if (!noted) noted = q.optReal(4);
        later.push_back(note('L', q.int64(0), q.text(1), title) + " | " + UpkeepSupport::promptCell(title, 140) + " | " +
                        UpkeepSupport::promptCell(q.optText(5).value_or("-"), 40) + " | " + date(noted));
    }
    lines.insert(lines.end(), later.rbegin(), later.rend());

    lines.push_back("PROBLEMS (id | what went wrong | kind | task | when):");
    std::vector<std::string> problems;
    q = c.prepare("SELECT n.id, n.key, n.title, n.subtype, n.created_at, MIN(t.title) AS task FROM nodes n\n"
                  "LEFT JOIN edges h ON h.dst = n.id AND h.type = 'HIT' LEFT JOIN edges p ON p.src = h.src AND "
                  "p.type = 'PART_OF' LEFT JOIN nodes t ON t.id = p.dst\n"
                  "WHERE n.label = 'Problem' GROUP BY n.id ORDER BY n.created_at DESC, n.id DESC LIMIT ?");
    q.bind(1, limits.problems);
    while (q.step()) {
        const std::string title = q.optText(2).value_or("");
        problems.push_back(note('P', q.int64(0), q.text(1), title) + " | " + UpkeepSupport::promptCell(title, 140) + " | " +
                           q.optText(3).value_or("-") + " | " + UpkeepSupport::promptCell(q.optText(5).value_or("-"), 40) + " | " +
                           date(q.optReal(4)));
    }
    lines.insert(lines.end(), problems.rbegin(), problems.rend());
    out.text = Text::joined(lines, "\n");
    return out;
}

std::optional<WeeklyReview::Span> WeeklyReview::span(GraphTx& tx, std::string_view key) {
    auto node = tx.node("Session", key);
    if (!node) return std::nullopt;
    auto parts = tx.edgesFrom(node->id, "PART_OF");
    return spanOf(node->key, node->props, parts.empty() ? std::nullopt : std::optional(parts.front().dst));
}

std::vector<WeeklyReview::Move> WeeklyReview::sessionMoves(Connection& c, std::string_view timeZone) {
    const std::string zone = zoneOr(timeZone);
    // One read in node order, each session with its first task, so that the
    // pairing is the same on every run; the sessions are compared only within
    // their task and day.
    auto q = c.prepare("SELECT s.key, s.props, (SELECT e.dst FROM edges e WHERE e.src = s.id AND e.type = 'PART_OF' "
                       "ORDER BY e.id LIMIT 1) AS task FROM nodes s\n"
                       "WHERE s.label = 'Session' AND json_extract(s.props, '$.start') IS NOT NULL ORDER BY s.id");
    std::vector<Span> spans;
    while (q.step()) {
        std::optional<std::int64_t> task;
        if (!q.isNull(2)) task = q.int64(2);
        if (auto s = spanOf(q.text(0), JSONValue::decodeObject(q.optText(1)), task)) spans.push_back(std::move(*s));
    }
    std::map<std::pair<std::int64_t, double>, std::vector<const Span*>> days;
    std::vector<std::pair<const Span*, double>> shorts;
    for (const Span& s : spans) {
        const double day = ZonedCalendar::startOfDay(s.start, zone);
        days[{s.task, day}].push_back(&s);
        if (s.active < shortSession) shorts.emplace_back(&s, day);
    }
    std::vector<Move> out;
    for (const auto& [s, day] : shorts) {
        const Span* best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (const Span* t : days[{s->task, day}]) {
            if (t->key == s->key || t->active < shortSession) continue;
            const double distance = s->start < t->start ? t->start - s->start : s->start > t->end ? s->start - t->end : 0;
            if (!best || distance < bestDistance) best = t, bestDistance = distance;
        }
        if (best) out.push_back({s->key, best->key});
    }
    std::ranges::stable_sort(out, {}, &Move::shortKey);
    return out;
}

std::vector<ReviewProposal> WeeklyReview::plan(TLDatabase& db, LLMClient& llm, double now, std::string_view timeZone) {
    const std::string zone = zoneOr(timeZone);
    const auto titles = db.read([](Connection& c) {
        std::map<std::string, std::string> out;
        for (const GraphNode& t : GraphTx(c).nodes("Task")) out[t.key] = t.title;
        return out;
    });
    auto titleOf = [&](const std::string& key) {
        auto it = titles.find(key);
        return it == titles.end() ? key : it->second;
    };
    const auto merger = TaskMerger::run(db, llm, now - lookBack, now, true, taskRules());

    std::vector<ReviewProposal> out;
    for (const TaskMerger::Group& g : merger.groups) {
        std::optional<std::string> title = g.title;
        if (auto it = titles.find(g.keep); title && it != titles.end() && it->second == *title) title.reset();
        if (!title && g.merge.empty()) continue;
        Payload p;
        p.keep = g.keep;
        p.merge = g.merge;
        p.title = title;
        p.goal = g.goal;
        std::map<std::string, std::string> names{{g.keep, titleOf(g.keep)}};
        for (const std::string& m : g.merge) names[m] = titleOf(m);
        p.names = std::move(names);
        out.push_back(ReviewProposal::make(Kind::mergeTasks, std::move(p)));
    }
    for (const std::string& key : merger.notGoals) {
        Payload p;
        p.key = key;
        p.names = std::map<std::string, std::string>{{key, titleOf(key)}};
        out.push_back(ReviewProposal::make(Kind::retireTask, std::move(p)));
    }

    const TidyPrompt prompt = db.read([&](Connection& c) { return tidyPrompt(c, now, zone); });
    if (!prompt.ids.empty()) {
        std::optional<LLMResult> reply;
        try {
            reply = llm.callFunction(tidySystem(), prompt.text, tidyTool());
        } catch (const std::exception& e) {
            AppLog::write("정리 제안: 주제·할 일·문제 정리 실패, 업무 합치기만 제안 (" + errorText(e) + ")");
        }
        if (auto answer = reply ? decodeTidy(reply->arguments) : std::nullopt) {
            for (const auto& g : answer->topicGroups)
                if (auto p = groupPayload(g, 'T', prompt)) out.push_back(ReviewProposal::make(Kind::mergeTopics, *p));
            for (const auto& item : answer->later) {
                if (item.id.empty() || item.id.front() != 'L') continue;
                auto key = prompt.ids.find(item.id);
                if (key == prompt.ids.end()) continue;
                std::optional<Kind> kind = item.action == "done"   ? std::optional(Kind::laterDone)
                                           : item.action == "drop" ? std::optional(Kind::laterDrop)
                                                                   : std::nullopt;
                if (!kind) continue;
                Payload p;
                p.key = key->second;
                auto name = prompt.names.find("L" + key->second);
                p.names = std::map<std::string, std::string>{
                    {key->second, name == prompt.names.end() ? key->second : name->second}};
                out.push_back(ReviewProposal::make(*kind, std::move(p)));
            }
            for (const auto& g : answer->problemGroups)
                if (auto p = groupPayload(g, 'P', prompt)) out.push_back(ReviewProposal::make(Kind::mergeProblems, *p));
        }
    }
    std::ranges::stable_sort(out, {}, [](const ReviewProposal& p) { return static_cast<int>(p.kind); });

    const auto moves = db.read([&](Connection& c) { return sessionMoves(c, zone); });
    if (!moves.empty()) {
        Payload p;
        for (const Move& m : moves) p.moves.push_back({m.shortKey, m.target});
        out.push_back(ReviewProposal::make(Kind::joinSessions, std::move(p)));
    }
    return out;
}

std::vector<bool> WeeklyReview::apply(const std::vector<ReviewProposal>& proposals, Connection& c, double now,
                                      std::string_view timeZone) {
    const std::string zone = zoneOr(timeZone);
    Remembered remembered;
    std::vector<bool> out;
    out.reserve(proposals.size());
    for (const ReviewProposal& p : proposals) out.push_back(applyOne(p, c, now, zone, remembered));
    return out;
}

void WeeklyReview::moveEdges(std::int64_t from, std::int64_t to, Connection& c) {
    static const std::string incoming =
        "INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at)\n"
        "SELECT src, ?, type, props, weight, hits, first_at, last_at FROM edges WHERE dst = ? AND src <> ? AND "
        "src <> ?\n"
        "ON CONFLICT(src, dst, type) DO UPDATE SET weight = edges.weight + excluded.weight, hits = edges.hits + "
        "excluded.hits,\n"
        "  first_at = MIN(edges.first_at, excluded.first_at), last_at = MAX(edges.last_at, excluded.last_at)";
    static const std::string outgoing =
        "INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at)\n"
        "SELECT ?, dst, type, props, weight, hits, first_at, last_at FROM edges WHERE src = ? AND dst <> ? AND "
        "dst <> ?\n"
        "ON CONFLICT(src, dst, type) DO UPDATE SET weight = edges.weight + excluded.weight, hits = edges.hits + "
        "excluded.hits,\n"
        "  first_at = MIN(edges.first_at, excluded.first_at), last_at = MAX(edges.last_at, excluded.last_at)";
    c.run(incoming, to, from, to, from);
    c.run(outgoing, to, from, to, from);
    c.run("DELETE FROM edges WHERE src = ? OR dst = ?", from, from);
}

void WeeklyReview::join(std::string_view shortKey, std::string_view target, GraphTx& tx, double now) {
    auto S = tx.node("Session", shortKey);
    auto T = tx.node("Session", target);
    if (!S || !T || S->id == T->id) return;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double start = std::min(number(T->props, "start").value_or(inf), number(S->props, "start").value_or(inf));
    const double end = std::max(number(T->props, "end").value_or(0), number(S->props, "end").value_or(0));
    const double active = number(T->props, "active_seconds").value_or(0) + number(S->props, "active_seconds").value_or(0);

    auto strings = [](const GraphNode& n) {
        std::vector<std::string> out;
        auto it = n.props.find("summaries");
        if (it == n.props.end()) return out;
        if (const auto* a = it->second.arrayValue())
            for (const JSONValue& v : *a)
                if (auto s = v.stringValue()) out.push_back(*s);
        return out;
    };
    std::vector<std::string> summaries = strings(*T);
    for (const std::string& s : strings(*S))
        if (std::ranges::find(summaries, s) == summaries.end()) summaries.push_back(s);
    constexpr std::size_t keepSummaries = 40;
    if (summaries.size() > keepSummaries)
        summaries.erase(summaries.begin(), summaries.end() - static_cast<std::ptrdiff_t>(keepSummaries));

    tx.setProps(T->id,
                {{"start", start},
                 {"end", end},
                 {"active_seconds", active},
                 {"summaries", JSONValue::Array(summaries.begin(), summaries.end())}},
                now);
    auto parts = tx.edgesFrom(T->id, "PART_OF");
    if (!parts.empty())
        if (auto task = tx.node(parts.front().dst))
            tx.upsertNode("Session", T->key, std::nullopt, SessionBuilder::title(task->title, start, end), {}, now);
    Connection& c = tx.db;
    c.run("DELETE FROM edges WHERE src = ? AND type = ?", S->id, "PART_OF");
    moveEdges(S->id, T->id, c);
    c.run("DELETE FROM nodes WHERE id = ?", S->id);
}

}  // namespace tessaloom
