#include "TessaloomCore/Memory/DigestStore.hpp"

#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <set>
#include <sqlite3.h>

namespace tessaloom {

namespace DigestStore {

namespace {

constexpr const char* kUpsert =
    "INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, metrics, "
    "anchors, status, model, prompt_version, input_hash, attempts, created_at, verified_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(level, period, task_key) DO UPDATE SET "
    "period_start = excluded.period_start, period_end = excluded.period_end, tz = excluded.tz, "
    "title = excluded.title, body = excluded.body, structured = excluded.structured, metrics = excluded.metrics, "
    "anchors = excluded.anchors, status = excluded.status, model = excluded.model, "
    "prompt_version = excluded.prompt_version, input_hash = excluded.input_hash, attempts = excluded.attempts, "
    "verified_at = excluded.verified_at";

std::optional<std::int64_t> upsert(Connection& c, const Digest& d, bool keepEdited) {
    // Encode first: a number that cannot be written stops the save here.
    const std::string structured = d.content.json();
    const std::string metrics = d.metrics.json();
    const std::string anchors = anchorsJSON(d.anchors);
    std::string sql = kUpsert;
    if (keepEdited) sql += " WHERE digests.status <> 'edited'";
    sql += " RETURNING id";
    auto q = c.prepare(sql);
    q.bindAll(toString(d.level), d.period, d.periodStart, d.periodEnd, d.tz, d.taskKey, d.title, d.body, structured,
              metrics, anchors, toString(d.status), d.model, d.promptVersion, d.inputHash, d.attempts, d.createdAt,
              d.verifiedAt);
    std::optional<std::int64_t> id;
    if (q.step()) id = q.int64(0);
    while (q.step()) {
    }
    return id;
}

std::vector<Digest> rows(Statement& q) {
    std::vector<Digest> out;
    while (q.step())
        if (auto d = digest(q)) out.push_back(std::move(*d));
    return out;
}

}  // namespace

std::int64_t save(Connection& c, const Digest& d) {
    auto id = upsert(c, d, false);
    if (!id) throw DatabaseError(SQLITE_ERROR, "다이제스트를 저장하지 못함");
    return *id;
}

std::optional<std::int64_t> saveUnlessEdited(Connection& c, const Digest& d) { return upsert(c, d, true); }

std::optional<Digest> digest(const Statement& row) {
    const auto level = periodLevel(row.text("level"));
    const auto status = digestStatus(row.text("status"));
    if (!level || !status) return std::nullopt;
    Digest d;
    d.id = row.int64("id");
    d.level = *level;
    d.period = row.text("period");
    d.periodStart = row.real("period_start");
    d.periodEnd = row.real("period_end");
    d.tz = row.text("tz");
    d.taskKey = row.text("task_key");
    d.title = row.text("title");
    d.body = row.text("body");
    d.content = DigestContent::fromJSON(row.text("structured")).value_or(DigestContent{});
    d.metrics = DigestMetrics::fromJSON(row.text("metrics")).value_or(DigestMetrics{});
    d.anchors = anchorsFromJSON(row.text("anchors")).value_or(std::vector<std::string>{});
    d.status = *status;
    d.model = row.optText("model");
    d.promptVersion = row.int64("prompt_version");
    d.inputHash = row.text("input_hash");
    d.attempts = row.int64("attempts");
    d.createdAt = row.real("created_at");
    d.verifiedAt = row.optReal("verified_at");
    return d;
}

std::optional<Digest> find(Connection& c, PeriodCalendar::Level level, std::string_view period,
                           std::string_view taskKey) {
    auto q = c.prepare("SELECT * FROM digests WHERE level = ? AND period = ? AND task_key = ?");
    q.bindAll(toString(level), period, taskKey);
    auto all = rows(q);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

std::optional<Digest> digest(Connection& c, std::int64_t id) {
    auto q = c.prepare("SELECT * FROM digests WHERE id = ?");
    q.bind(1, id);
    auto all = rows(q);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

std::map<std::string, Digest> byTask(Connection& c, PeriodCalendar::Level level, std::string_view period) {
    auto q = c.prepare("SELECT * FROM digests WHERE level = ? AND period = ?");
    q.bindAll(toString(level), period);
    std::map<std::string, Digest> out;
    for (auto& d : rows(q)) out.insert_or_assign(d.taskKey, std::move(d));
    return out;
}

std::vector<Digest> list(Connection& c, std::string_view taskKey) {
    auto q = c.prepare("SELECT * FROM digests WHERE task_key = ? ORDER BY period_start DESC, level DESC");
    q.bind(1, taskKey);
    return rows(q);
}

std::vector<Digest> recent(Connection& c, const std::optional<std::string>& period, int limit) {
    if (period) {
        auto q = c.prepare("SELECT * FROM digests WHERE period = ? ORDER BY task_key");
        q.bind(1, *period);
        return rows(q);
    }
    auto q = c.prepare("SELECT * FROM digests ORDER BY period_start DESC, level DESC, task_key LIMIT ?");
    q.bind(1, limit);
    return rows(q);
}

void edit(Connection& c, std::int64_t id, std::string_view body, double now) {
    c.run("UPDATE digests SET body = ?, status = 'edited', verified_at = COALESCE(verified_at, ?) WHERE id = ?", body,
          now, id);
}

namespace {

std::vector<DigestContent::Item> firstEight(std::vector<DigestContent::Item> a,
                                            const std::vector<DigestContent::Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    if (a.size() > 8) a.resize(8);
    return a;
}

Digest combined(const Digest& t, const Digest& s) {
    Digest out = t;
    out.metrics = t.metrics.adding(s.metrics);
    out.content.summary = Text::prefix(t.content.summary + " " + s.content.summary, 600);
    out.content.progress = firstEight(t.content.progress, s.content.progress);
    out.content.problems = firstEight(t.content.problems, s.content.problems);
    out.content.openItems = firstEight(t.content.openItems, s.content.openItems);
    out.content.decisions = firstEight(t.content.decisions, s.content.decisions);
    std::set<std::string> anchors(t.anchors.begin(), t.anchors.end());
    anchors.insert(s.anchors.begin(), s.anchors.end());
    out.anchors.assign(anchors.begin(), anchors.end());
    // Text the user wrote, on either side, is kept as written and keeps the
    // combined digest edited: the builder never rewrites an edited digest,
    // while a draft would be narrated anew over the user's words.
    const bool edited = t.status == Digest::Status::edited || s.status == Digest::Status::edited;
    out.body = edited ? t.body + "\n\n" + s.body : DigestRenderer::body(out.content, out.metrics);
    if (t.verifiedAt || s.verifiedAt)
        out.verifiedAt = std::max(t.verifiedAt.value_or(s.verifiedAt.value_or(0)),
                                  s.verifiedAt.value_or(t.verifiedAt.value_or(0)));
    if (edited) out.status = Digest::Status::edited;
    else if (t.status == Digest::Status::draft || s.status == Digest::Status::draft) out.status = Digest::Status::draft;
    return out;
}

}  // namespace

void mergeTask(std::string_view from, std::string_view into, double, Connection& c) {
    std::string title;
    {
        auto q = c.prepare("SELECT title FROM nodes WHERE label = 'Task' AND key = ?");
        q.bind(1, into);
        title = q.step() ? q.text(0) : std::string(into);
    }
    double bound = 0;
    if (auto sealed = ConsolidationStore::value(ConsolidationStore::Key::sealedUntil, c))
        bound = PeriodCalendar::current().dayEnd(*sealed).value_or(0);

    std::vector<Digest> sources;
    {
        auto q = c.prepare("SELECT * FROM digests WHERE task_key = ?");
        q.bind(1, from);
        sources = rows(q);
    }
    for (const auto& s : sources) {
        auto t = find(c, s.level, s.period, into);
        if (!t) {
            c.run("UPDATE digests SET task_key = ?, title = ? WHERE id = ?", into,
                  Digest::titleFor(s.level, title, s.period), *s.id);
        } else if (s.periodEnd <= bound || t->status == Digest::Status::edited ||
                   s.status == Digest::Status::edited) {
            // A period still open is rebuilt from its records by the next run,
            // but the builder never rewrites an edited digest: the user's text,
            // of either task, is kept and the other folded into it.
            save(c, combined(*t, s));
            c.run("DELETE FROM digests WHERE id = ?", *s.id);
        } else {
            c.run("DELETE FROM digests WHERE id = ?", *t->id);
            c.run("DELETE FROM digests WHERE id = ?", *s.id);
        }
    }
}

}  // namespace DigestStore

namespace DigestRenderer {

std::string body(const DigestContent& content, const DigestMetrics& metrics) {
    std::vector<std::string> blocks;
    if (!content.summary.empty()) blocks.push_back("**요약** " + content.summary);
    const auto block = [&](const char* heading, const std::vector<DigestContent::Item>& items, auto line) {
        if (items.empty()) return;
        std::string b = std::string("**") + heading + "**";
        for (const auto& i : items) b += "\n" + line(i);
        blocks.push_back(std::move(b));
    };
    block("한 일", content.progress, [](const DigestContent::Item& i) {
        const char* label = i.status == "evidenced" ? "근거 있음" : i.status == "requested" ? "요청됨" : "진행 중";
        return std::string("- [") + label + "] " + i.text;
    });
    block("문제", content.problems, [](const DigestContent::Item& i) {
        return std::string("- [") + (i.state == "resolved" ? "해결" : "미해결") + "] " + i.text;
    });
    const auto plain = [](const DigestContent::Item& i) { return "- " + i.text; };
    block("남은 일", content.openItems, plain);
    block("결정", content.decisions, plain);

    std::string numbers = "**수치** 작업 " + TimePhrase::approx(metrics.activeSeconds);
    if (metrics.sessions > 0) numbers += " · 세션 " + std::to_string(metrics.sessions) + "개";
    if (metrics.aiRequests > 0) numbers += " · AI 도구 요청 " + std::to_string(metrics.aiRequests) + "건";
    if (!metrics.resources.empty()) {
        numbers += "\n- 많이 쓴 자료: ";
        for (std::size_t i = 0; i < metrics.resources.size() && i < 5; ++i) {
            if (i) numbers += ", ";
            numbers += metrics.resources[i].title + " (" + TimePhrase::approx(metrics.resources[i].seconds) + ")";
        }
    }
    blocks.push_back(std::move(numbers));
    return Text::joined(blocks, "\n\n");
}

}  // namespace DigestRenderer
}  // namespace tessaloom
