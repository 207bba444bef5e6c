#include "TessaloomCore/Memory/LedgerBuilder.hpp"

#include "TessaloomCore/Models/TransientPages.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace tessaloom {

std::string_view toString(LedgerRow::Kind kind) {
    switch (kind) {
        case LedgerRow::Kind::task: return "task";
        case LedgerRow::Kind::resource: return "resource";
        case LedgerRow::Kind::app: return "app";
        case LedgerRow::Kind::project: return "project";
    }
    return "task";
}

std::optional<LedgerRow::Kind> ledgerKind(std::string_view text) {
    if (text == "task") return LedgerRow::Kind::task;
    if (text == "resource") return LedgerRow::Kind::resource;
    if (text == "app") return LedgerRow::Kind::app;
    if (text == "project") return LedgerRow::Kind::project;
    return std::nullopt;
}

namespace {

std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

std::optional<LedgerRow> storedRow(const Statement& q) {
    auto kind = ledgerKind(q.text("target_kind"));
    if (!kind) return std::nullopt;
    LedgerRow r;
    r.day = q.text("day");
    r.taskKey = q.text("task_key");
    r.kind = *kind;
    r.target = q.text("target_key");
    r.seconds = q.real("seconds");
    r.firstAt = q.real("first_at");
    r.lastAt = q.real("last_at");
    r.hits = q.int64("hits");
    r.frozen = q.int64("frozen") == 1;
    return r;
}

struct SlotHash {
    std::size_t operator()(const std::tuple<std::string, std::string, int, std::string>& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(std::get<0>(s));
        const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(std::get<1>(s)));
        mix(static_cast<std::size_t>(std::get<2>(s)));
        mix(std::hash<std::string>{}(std::get<3>(s)));
        return h;
    }
};

}  // namespace

LedgerBuilder LedgerBuilder::standard() {
    return LedgerBuilder{ActivityTally{BatchConfig{}, Paths::home().string()}, PeriodCalendar::current()};
}

std::vector<LedgerRow> LedgerBuilder::compute(Connection& c, const std::vector<std::string>& days) const {
    std::set<std::string> wanted;
    std::optional<double> from, to;
    for (const auto& d : days) {
        auto start = calendar.dayStart(d);
        if (!start) continue;
        wanted.insert(d);
        auto end = calendar.dayEnd(d).value_or(*start + 86400);
        from = from ? std::min(*from, *start) : *start;
        to = to ? std::max(*to, end) : end;
    }
    if (!from) return {};
    const auto windows = tally.windows(c, std::make_pair(*from, *to), std::nullopt, false);
    if (windows.empty()) return {};

    std::unordered_map<std::int64_t, std::string> taskKeys;
    {
        auto q = c.prepare("SELECT id, key FROM nodes WHERE label = 'Task'");
        while (q.step())
            if (!q.isNull(1)) taskKeys.emplace(q.int64(0), q.text(1));
    }
    // Day bounds are looked up once per day rather than once per share.
    std::unordered_map<std::string, std::pair<std::optional<double>, std::optional<double>>> bounds;
    for (const auto& d : wanted) bounds.emplace(d, std::make_pair(calendar.dayStart(d), calendar.dayEnd(d)));

    using Slot = std::tuple<std::string, std::string, int, std::string>;
    std::unordered_map<Slot, LedgerRow, SlotHash> slots;
    const auto add = [&](const std::string& day, const std::string& task, LedgerRow::Kind kind,
                         const std::string& target, double seconds, double firstAt, double lastAt) {
        auto [it, fresh] = slots.try_emplace(Slot{day, task, static_cast<int>(kind), target});
        LedgerRow& r = it->second;
        if (fresh) {
            r = LedgerRow{day, task, kind, target, seconds, firstAt, lastAt, 1, false};
        } else {
            r.seconds += seconds;
            r.firstAt = std::min(r.firstAt, firstAt);
            r.lastAt = std::max(r.lastAt, lastAt);
            r.hits += 1;
        }
    };

    for (const auto& w : windows) {
        for (const auto& a : w.assignments) {
            std::string task;
            if (a.taskId)
                if (auto it = taskKeys.find(*a.taskId); it != taskKeys.end()) task = it->second;
            const auto& row = a.row;
            for (const auto& [day, seconds] : ActivityTally::dayShares(row, w, calendar)) {
                auto b = bounds.find(day);
                if (b == bounds.end()) continue;
                const double S = b->second.first.value_or(row.start);
                const double E = b->second.second.value_or(row.end);
                const double firstAt = std::min(E, std::max(row.start, S));
                const double lastAt = std::max(std::min(E, row.end), firstAt);
                add(day, task, LedgerRow::Kind::task, task, seconds, firstAt, lastAt);
                if (!row.isChat) add(day, task, LedgerRow::Kind::app, row.appBundle, seconds, firstAt, lastAt);
                if (!task.empty() && a.resource) {
                    if (row.uri && !row.uri->empty() && !TransientPages::isTransient(*row.uri, row.title))
                        add(day, task, LedgerRow::Kind::resource, *row.uri, seconds, firstAt, lastAt);
                    if (row.projectKey && seconds > 0)
                        add(day, task, LedgerRow::Kind::project, *row.projectKey, seconds, firstAt, lastAt);
                }
            }
        }
    }
    std::vector<LedgerRow> out;
    out.reserve(slots.size());
    for (auto& [slot, row] : slots) out.push_back(std::move(row));
    std::sort(out.begin(), out.end(), [](const LedgerRow& a, const LedgerRow& b) {
        return std::forward_as_tuple(a.day, a.taskKey, toString(a.kind), a.target) <
               std::forward_as_tuple(b.day, b.taskKey, toString(b.kind), b.target);
    });
    return out;
}

std::set<std::string> LedgerBuilder::frozenDays(Connection& c, const std::vector<std::string>& among) {
    if (among.empty()) return {};
    auto q = c.prepare("SELECT DISTINCT day FROM usage_ledger WHERE frozen = 1 AND day IN (" +
                       placeholders(among.size()) + ")");
    for (std::size_t i = 0; i < among.size(); ++i) q.bind(static_cast<int>(i + 1), among[i]);
    std::set<std::string> out;
    while (q.step()) out.insert(q.text(0));
    return out;
}

std::vector<LedgerRow> LedgerBuilder::rows(Connection& c, const std::vector<std::string>& days) const {
    const auto frozen = frozenDays(c, days);
    std::vector<LedgerRow> out;
    if (!frozen.empty()) {
        auto q = c.prepare("SELECT * FROM usage_ledger WHERE frozen = 1 AND day IN (" +
                           placeholders(frozen.size()) + ")");
        int i = 0;
        for (const auto& d : frozen) q.bind(++i, d);
        while (q.step())
            if (auto r = storedRow(q)) out.push_back(std::move(*r));
    }
    std::vector<std::string> open;
    for (const auto& d : days)
        if (!frozen.contains(d)) open.push_back(d);
    auto computed = compute(c, open);
    out.insert(out.end(), std::make_move_iterator(computed.begin()), std::make_move_iterator(computed.end()));
    return out;
}

LedgerBuilder::Pending LedgerBuilder::prepare(Connection& c, const std::vector<std::string>& days) const {
    const auto frozen = frozenDays(c, days);
    Pending p;
    for (const auto& d : days)
        if (!frozen.contains(d)) p.days.push_back(d);
    if (!p.days.empty()) p.rows = compute(c, p.days);
    return p;
}

std::int64_t LedgerBuilder::apply(Connection& c, const Pending& pending) {
    if (pending.days.empty()) return 0;
    // A day the pruner froze since the rows were computed keeps its frozen rows.
    const auto frozen = frozenDays(c, pending.days);
    std::int64_t count = 0;
    {
        auto del = c.prepare("DELETE FROM usage_ledger WHERE day = ? AND frozen = 0");
        for (const auto& d : pending.days) {
            if (frozen.contains(d)) continue;
            del.reset();
            del.bind(1, d);
            del.run();
            ++count;
        }
    }
    auto ins = c.prepare(
        "INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, hits, frozen)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
    for (const auto& r : pending.rows) {
        if (frozen.contains(r.day)) continue;
        ins.reset();
        ins.bindAll(r.day, r.taskKey, toString(r.kind), r.target, r.seconds, r.firstAt, r.lastAt, r.hits);
        ins.run();
    }
    return count;
}

std::int64_t LedgerBuilder::refresh(Connection& c, const std::vector<std::string>& days) const {
    return apply(c, prepare(c, days));
}

std::int64_t LedgerBuilder::refresh(const TLDatabase& db, const std::vector<std::string>& days) const {
    auto pending = db.read([&](Connection& c) { return prepare(c, days); });
    return db.write([&](Connection& c) { return apply(c, pending); });
}

void LedgerBuilder::freeze(Connection& c, std::string_view day) const {
    refresh(c, std::vector<std::string>{std::string(day)});
    c.run("UPDATE usage_ledger SET frozen = 1 WHERE day = ?", day);
}

std::map<std::string, TaskTotal> LedgerBuilder::taskTotals(Connection& c, double now) const {
    std::vector<LedgerRow> all;
    {
        auto q = c.prepare(
            "SELECT * FROM usage_ledger WHERE frozen = 1 AND task_key <> '' AND target_kind IN ('task', 'project')");
        while (q.step())
            if (auto r = storedRow(q)) all.push_back(std::move(*r));
    }
    if (auto first = c.scalarReal("SELECT MIN(ts) FROM observations WHERE batch_id IS NOT NULL")) {
        auto days = calendar.days(*first, std::max(now, *first) + 86400);
        const auto frozen = frozenDays(c, days);
        std::erase_if(days, [&](const std::string& d) { return frozen.contains(d); });
        auto computed = compute(c, days);
        all.insert(all.end(), computed.begin(), computed.end());
    }
    std::map<std::string, TaskTotal> out;
    for (const auto& r : all) {
        if (r.taskKey.empty()) continue;
        if (r.kind == LedgerRow::Kind::project) {
            out[r.taskKey].projects[r.target] += r.seconds;
        } else if (r.kind == LedgerRow::Kind::task) {
            auto& t = out[r.taskKey];
            t.seconds += r.seconds;
            t.lastAt = std::max(t.lastAt, r.lastAt);
        }
    }
    return out;
}

}  // namespace tessaloom
