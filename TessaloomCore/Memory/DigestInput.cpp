#include "TessaloomCore/Memory/DigestInput.hpp"

#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>

namespace tessaloom {

namespace {

const JSONValue* prop(const GraphNode& n, const char* key) {
    auto it = n.props.find(key);
    return it == n.props.end() ? nullptr : &it->second;
}

std::optional<double> numberProp(const GraphNode& n, const char* key) {
    auto v = prop(n, key);
    return v ? v->doubleValue() : std::nullopt;
}

std::optional<std::string> stringProp(const GraphNode& n, const char* key) {
    auto v = prop(n, key);
    return v ? v->stringValue() : std::nullopt;
}

std::string titleOf(Connection& c, const char* label, const std::string& key) {
    auto q = c.prepare("SELECT title FROM nodes WHERE label = ? AND key = ?");
    q.bindAll(label, key);
    if (q.step() && !q.isNull(0)) {
        auto t = q.text(0);
        if (!t.empty()) return t;
    }
    return key;
}

// Seconds tallied by key, most first, equal seconds by key.
std::vector<std::pair<std::string, double>> ranked(const std::map<std::string, double>& tally, double atLeast,
                                                   std::size_t limit) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& [k, s] : tally)
        if (s >= atLeast) out.emplace_back(k, s);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// One line: every line-break character splits, empty pieces go, pieces join with one blank.
std::string oneLine(const std::string& text) {
    static const std::vector<std::string> breaks = {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::vector<std::string> pieces;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& b : breaks)
            if (text.compare(i, b.size(), b) == 0) {
                if (!current.empty()) pieces.push_back(std::move(current));
                current.clear();
                i += b.size();
                matched = true;
                break;
            }
        if (!matched) current += text[i++];
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return Text::joined(pieces, " ");
}

JSONValue strings(const std::vector<std::string>& v) { return JSONValue::Array(v.begin(), v.end()); }

JSONValue metricsValue(const DigestMetrics& m) { return JSONValue::parse(m.json()); }

JSONValue toValue(const DigestInput& in) {
    JSONValue::Object task{{"key", in.task.key}, {"title", in.task.title}, {"status", in.task.status}};
    if (in.task.goal) task.emplace("goal", *in.task.goal);
    JSONValue::Array resources, sessions, problems, later, files, requests, cards, weeks;
    for (const auto& r : in.resources)
        resources.push_back(JSONValue::Object{{"key", r.key}, {"title", r.title}, {"time", r.time}});
    for (const auto& s : in.sessions)
        sessions.push_back(JSONValue::Object{{"date", s.date}, {"summaries", strings(s.summaries)}});
    for (const auto& p : in.problems) {
        JSONValue::Object o{{"key", p.key}, {"text", p.text}, {"state", p.state}, {"date", p.date}};
        if (p.resolvedBy) o.emplace("resolved_by", *p.resolvedBy);
        problems.push_back(std::move(o));
    }
    for (const auto& l : in.laterItems)
        later.push_back(JSONValue::Object{{"key", l.key}, {"text", l.text}, {"state", l.state}, {"date", l.date}});
    for (const auto& f : in.files) {
        JSONValue::Object o{{"key", f.key}, {"name", f.name}, {"date", f.date}};
        if (f.origin) o.emplace("origin", *f.origin);
        files.push_back(std::move(o));
    }
    for (const auto& r : in.requests)
        requests.push_back(JSONValue::Object{{"key", r.key}, {"time", r.time}, {"text", r.text}});
    for (const auto& c : in.cards)
        cards.push_back(JSONValue::Object{{"key", c.key}, {"activity", c.activity}, {"content", c.content}});
    for (const auto& w : in.weeks)
        weeks.push_back(JSONValue::Object{{"period", w.period},
                                          {"summary", w.summary},
                                          {"progress", strings(w.progress)},
                                          {"problems", strings(w.problems)},
                                          {"open_items", strings(w.openItems)}});
    return JSONValue::Object{{"level", std::string(toString(in.level))},
                             {"period", in.period},
                             {"from", in.from},
                             {"to", in.to},
                             {"task", std::move(task)},
                             {"time", in.time},
                             {"metrics", metricsValue(in.metrics)},
                             {"resources", std::move(resources)},
                             {"sessions", std::move(sessions)},
                             {"problems", std::move(problems)},
                             {"later_items", std::move(later)},
                             {"files", std::move(files)},
                             {"requests", std::move(requests)},
                             {"cards", std::move(cards)},
                             {"weeks", std::move(weeks)},
                             {"anchors", strings(in.anchors)},
                             {"evidence", strings(in.evidence)}};
}

}  // namespace

std::string DigestInput::shortDate(const std::string& dayKey) {
    std::vector<long long> parts;
    std::size_t start = 0;
    while (start <= dayKey.size()) {
        auto end = dayKey.find('-', start);
        if (end == std::string::npos) end = dayKey.size();
        const std::string_view piece(dayKey.data() + start, end - start);
        if (!piece.empty()) {
            long long v = 0;
            auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
            if (ec == std::errc() && p == piece.data() + piece.size()) parts.push_back(v);
        }
        start = end + 1;
    }
    if (parts.size() != 3) return dayKey;
    return std::to_string(parts[1]) + "/" + std::to_string(parts[2]);
}

std::optional<DigestInput> DigestInput::build(Connection& c, const PeriodCalendar::Period& period,
                                              const std::string& taskKey, const LedgerBuilder& ledger) {
    GraphTx g(c);
    auto node = g.node("Task", taskKey);
    if (!node) return std::nullopt;
    const double S = period.start, E = period.end;
    const auto& cal = ledger.calendar;
    const auto date = [&](double t) { return shortDate(cal.day(t)); };

    DigestInput in;
    in.level = period.level;
    in.period = period.id;
    auto& m = in.metrics;

    // Time from the ledger.
    std::map<std::string, double> byDay, byResource, byApp;
    for (const auto& r : ledger.rows(c, period.days)) {
        if (r.taskKey != taskKey) continue;
        switch (r.kind) {
            case LedgerRow::Kind::task:
                byDay[r.day] += r.seconds;
                m.activeSeconds += r.seconds;
                break;
            case LedgerRow::Kind::resource: byResource[r.target] += r.seconds; break;
            case LedgerRow::Kind::app: byApp[r.target] += r.seconds; break;
            case LedgerRow::Kind::project: break;
        }
    }
    for (const auto& [day, s] : byDay)
        if (s > 0) m.days.push_back({day, s});
    for (const auto& [key, s] : ranked(byResource, 1, 10))
        m.resources.push_back({key, Text::prefix(titleOf(c, "Resource", key), 90), s});
    for (const auto& [key, s] : ranked(byApp, -1e300, 5)) m.apps.push_back({key, titleOf(c, "App", key), s});

    if (!period.days.empty()) {
        in.from = period.days.front();
        in.to = period.days.back();
    }
    in.task.key = taskKey;
    in.task.title = node->title;
    if (auto goal = stringProp(*node, "goal"); goal && !goal->empty()) in.task.goal = goal;
    in.task.status = stringProp(*node, "status").value_or("active");
    in.time = TimePhrase::approx(m.activeSeconds);
    for (const auto& r : m.resources) in.resources.push_back({r.key, r.title, TimePhrase::approx(r.seconds)});

    std::set<std::string> anchors{taskKey}, evidence;
    const bool weekly = period.level == PeriodCalendar::Level::week;

    // Sessions.
    std::vector<std::int64_t> sessionIds;
    {
        auto q = c.prepare(
            "SELECT s.* FROM edges e JOIN nodes s ON s.id = e.src\n"
            "WHERE e.dst = ? AND e.type = 'PART_OF' AND s.label = 'Session'\n"
            "  AND COALESCE(json_extract(s.props, '$.start'), s.created_at) < ? AND "
            "COALESCE(json_extract(s.props, '$.end'), s.updated_at) >= ?\n"
            "ORDER BY COALESCE(json_extract(s.props, '$.start'), s.created_at)");
        q.bindAll(node->id, E, S);
        int budget = 40;
        while (q.step()) {
            const GraphNode s = GraphTx::node(q);
            sessionIds.push_back(s.id);
            if (!weekly || budget <= 0) continue;
            std::vector<std::string> lines;
            if (auto arr = prop(s, "summaries"); arr && arr->arrayValue()) {
                for (const auto& e : *arr->arrayValue())
                    if (auto t = e.stringValue(); t && !t->empty()) lines.push_back(*t);
            } else if (auto one = stringProp(s, "summary"); one && !one->empty()) {
                lines.push_back(*one);
            }
            if (lines.size() > static_cast<std::size_t>(budget)) lines.resize(static_cast<std::size_t>(budget));
            if (lines.empty()) continue;
            for (auto& l : lines) l = Text::prefix(l, 140);
            budget -= static_cast<int>(lines.size());
            in.sessions.push_back({date(numberProp(s, "start").value_or(s.createdAt)), std::move(lines)});
        }
    }
    m.sessions = static_cast<std::int64_t>(sessionIds.size());

    // Problems hit in those sessions, read in id order so that the same
    // records always give the same input (and hash).
    if (!sessionIds.empty()) {
        auto q = c.prepare(
            "SELECT DISTINCT p.* FROM edges h JOIN nodes p ON p.id = h.dst WHERE h.type = 'HIT' AND h.src IN " +
            sqlIdList(sessionIds) + " AND p.label = 'Problem' ORDER BY p.id");
        auto resolver = c.prepare(
            "SELECT r.key, r.title FROM edges e JOIN nodes r ON r.id = e.dst WHERE e.src = ? AND e.type = "
            "'RESOLVED_BY' LIMIT 1");
        while (in.problems.size() < 10 && q.step()) {
            const GraphNode p = GraphTx::node(q);
            const double t = numberProp(p, "at").value_or(p.createdAt);
            if (S <= t && t < E) ++m.problemsNew;
            Problem item{p.key, Text::prefix(p.title, 200), "open", std::nullopt, date(t)};
            resolver.reset();
            resolver.bind(1, p.id);
            if (resolver.step()) {
                ++m.problemsResolved;
                evidence.insert(p.key);
                item.state = "resolved";
                const auto title = resolver.isNull(1) ? std::string() : resolver.text(1);
                item.resolvedBy = title.empty() ? resolver.text(0) : title;
            }
            in.problems.push_back(std::move(item));
        }
    }

    // Items for later.
    {
        auto q = c.prepare(
            "SELECT l.* FROM edges f JOIN nodes l ON l.id = f.src WHERE f.dst = ? AND f.type = 'FOR' AND l.label = "
            "'LaterItem' ORDER BY l.id");
        q.bind(1, node->id);
        std::vector<std::pair<bool, Later>> gathered;
        std::vector<std::string> doneKeys;
        while (q.step()) {
            const GraphNode l = GraphTx::node(q);
            const double t = numberProp(l, "at").value_or(l.createdAt);
            if (t >= E) continue;
            const bool inPeriod = S <= t;
            std::string state = "open";
            auto done = prop(l, "done") ? prop(l, "done")->boolValue() : std::nullopt;
            if (done) {
                if (inPeriod) ++m.laterNew;
                if (*done) {
                    if (!inPeriod) continue;
                    state = "done";
                } else {
                    ++m.laterOpen;
                }
            } else {
                if (inPeriod) ++m.laterNew;
                ++m.laterOpen;
            }
            gathered.push_back({inPeriod, Later{l.key, Text::prefix(l.title, 200), state, date(t)}});
        }
        std::stable_sort(gathered.begin(), gathered.end(),
                         [](const auto& a, const auto& b) { return a.first && !b.first; });
        for (auto& [inPeriod, item] : gathered) {
            if (item.state == "done") evidence.insert(item.key);
            if (in.laterItems.size() < 10) in.laterItems.push_back(std::move(item));
        }
    }

    // New files.
    {
        auto q = c.prepare(
            "SELECT f.path, f.origin_url, f.ts FROM file_events f JOIN observations o ON o.id = f.observation_id\n"
            "WHERE o.task_id = ? AND f.ts >= ? AND f.ts < ? ORDER BY f.ts");
        q.bindAll(node->id, S, E);
        while (q.step()) {
            ++m.filesNew;
            if (in.files.size() >= 10) continue;
            const std::string path = q.text(0);
            const auto slash = path.find_last_of('/');
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            File f{"file:" + path, std::move(name), q.optText(1), date(q.real(2))};
            evidence.insert(f.key);
            in.files.push_back(std::move(f));
        }
    }

    m.aiRequests = c.scalarInt("SELECT COUNT(*) FROM chat_messages WHERE task_id = ? AND ts >= ? AND ts < ?",
                               node->id, S, E)
                       .value_or(0);

    if (weekly) {
        auto q = c.prepare(
            "SELECT id, ts, text FROM chat_messages WHERE task_id = ? AND ts >= ? AND ts < ? ORDER BY ts LIMIT 15");
        q.bindAll(node->id, S, E);
        while (q.step()) {
            const double ts = q.real(1);
            in.requests.push_back({"chat:" + std::to_string(q.int64(0)),
                                   date(ts) + " " + DateText::format(ts, "HH:mm", cal.timeZone()),
                                   Text::prefix(oneLine(q.text(2)), 200)});
        }
        auto cards = c.prepare(
            "SELECT c.id, c.activity, c.content, COUNT(o.id) AS n FROM screen_cards c JOIN observations o ON "
            "o.card_id = c.id\n"
            "WHERE o.task_id = ? AND o.ts >= ? AND o.ts < ? GROUP BY c.id ORDER BY n DESC, c.id LIMIT 8");
        cards.bindAll(node->id, S, E);
        while (cards.step())
            in.cards.push_back({"card:" + std::to_string(cards.int64(0)), Text::prefix(cards.text(1), 120),
                                Text::prefix(cards.text(2), 300)});
    } else {
        for (const auto& week : cal.weeks(period)) {
            auto d = DigestStore::find(c, PeriodCalendar::Level::week, week.id, taskKey);
            if (!d) continue;
            Week w{week.id, d->content.summary, {}, {}, {}};
            for (const auto& i : d->content.progress) w.progress.push_back(i.text);
            for (const auto& i : d->content.problems) w.problems.push_back(i.text);
            for (const auto& i : d->content.openItems) w.openItems.push_back(i.text);
            in.weeks.push_back(std::move(w));
            anchors.insert(d->anchors.begin(), d->anchors.end());
            for (const auto& i : d->content.progress)
                if (i.status == "evidenced") evidence.insert(i.anchors.begin(), i.anchors.end());
        }
    }

    for (const auto& r : in.resources) anchors.insert(r.key);
    for (const auto& p : in.problems) anchors.insert(p.key);
    for (const auto& l : in.laterItems) anchors.insert(l.key);
    for (const auto& f : in.files) anchors.insert(f.key);
    for (const auto& r : in.requests) anchors.insert(r.key);
    for (const auto& k : in.cards) anchors.insert(k.key);
    in.anchors.assign(anchors.begin(), anchors.end());
    for (const auto& e : evidence)
        if (anchors.contains(e)) in.evidence.push_back(e);
    return in;
}

std::vector<std::string> DigestInput::activeTasks(Connection& c, const PeriodCalendar::Period& period,
                                                  const LedgerBuilder& ledger) {
    std::set<std::string> keys;
    for (const auto& r : ledger.rows(c, period.days))
        if (r.kind == LedgerRow::Kind::task && !r.taskKey.empty() && (r.seconds > 0 || r.hits > 0))
            keys.insert(r.taskKey);
    std::set<std::string> existing;
    auto q = c.prepare("SELECT key FROM nodes WHERE label = 'Task'");
    while (q.step()) existing.insert(q.text(0));
    std::vector<std::string> out;
    for (const auto& k : keys)
        if (existing.contains(k)) out.push_back(k);
    return out;
}

std::string DigestInput::compactJSON() const {
    try {
        return toValue(*this).dump();
    } catch (const JSONError&) {
        return {};
    }
}

std::string DigestInput::json() const {
    try {
        return toValue(*this).prettyDump();
    } catch (const JSONError&) {
        return "{}";
    }
}

std::string DigestInput::hash(int promptVersion) const {
    return Crypto::sha256Hex(compactJSON() + "|v" + std::to_string(promptVersion));
}

}  // namespace tessaloom
