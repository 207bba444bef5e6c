#include "core/ConsolidationTestSupport.hpp"

#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Models/FileEvent.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

double at(int day, int hour, int minute = 0) { return kMonday + day * 86400 + hour * 3600 + minute * 60; }

struct InputFixture : ::testing::Test {
    ActivityWorld w;
    PeriodCalendar::Period week = w.ledger.calendar.week(kMonday + 1);
    std::int64_t task = w.task("task-a", "Flask 웹앱", {{"goal", "배포"}, {"status", 5}});

    std::int64_t session(double start, double end, JSONValue::Object props) {
        props.emplace("start", start);
        props.emplace("end", end);
        const auto id = w.node("Session", "s" + std::to_string(start), "", props);
        w.edge(id, task, "PART_OF");
        return id;
    }
    std::optional<DigestInput> build(const PeriodCalendar::Period& p, const std::string& key = "task-a") {
        return w.db.get().read([&](Connection& c) { return DigestInput::build(c, p, key, w.ledger); });
    }
};

JSONValue::Array lines(int n, const std::string& prefix) {
    JSONValue::Array out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

}  // namespace

TEST_F(InputFixture, gathersTheTaskWeekFromGraphLedgerAndRecords) {
    EXPECT_FALSE(build(week, "no-such-task"));

    const auto obs = w.activity(at(0, 9), at(0, 10), task, "org.gnome.Terminal", "https://docs.example.com/a");
    // Sessions: one ending exactly at the week's start counts, one starting at its end does not.
    session(at(-1, 20), kMonday, {{"summary", "지난주 끝"}});
    const auto s1 = session(at(0, 9), at(0, 10), {{"summaries", lines(30, "줄")}, {"summary", "무시"}});
    session(at(1, 9), at(1, 10), {{"summaries", lines(20, "둘째")}});
    session(at(2, 9), at(2, 10), {{"summaries", JSONValue::Array{}}, {"summary", "빈 배열이면 없음"}});
    session(at(7, 0), at(7, 1), {{"summary", "다음 주"}});
    // Twelve problems hit in the first session: the first ten by id are listed.
    std::vector<std::int64_t> problems;
    for (int i = 0; i < 12; ++i) {
        problems.push_back(w.node("Problem", "p" + std::to_string(i), "문제 " + std::to_string(i), {{"at", at(0, 9)}}));
        w.edge(s1, problems.back(), "HIT");
    }
    const auto fix = w.node("Resource", "https://docs.example.com/a", "문서 A");
    w.edge(problems[0], fix, "RESOLVED_BY");
    // Items for later.
    const auto later = [&](const std::string& key, double t, std::optional<bool> done) {
        JSONValue::Object props{{"at", t}};
        if (done) props.emplace("done", *done);
        w.edge(w.node("LaterItem", key, key + " 할 일", props), task, "FOR");
    };
    later("l-old-done", at(-3, 0), true);
    later("l-old-open", at(-3, 0), false);
    later("l-new-done", at(1, 0), true);
    later("l-new", at(2, 0), std::nullopt);
    later("l-after", at(8, 0), false);
    w.db.get().write([&](Connection& c) {
        FileEvent f;
        f.ts = at(0, 9, 30);
        f.path = "/home/u/Downloads/report.pdf";
        f.kind = "created";
        f.originUrl = "https://example.com/r";
        f.observationId = obs[5];
        f.insert(c);
        ChatMessage m;
        m.ts = at(0, 9, 5);
        m.tool = "codex-cli";
        m.sessionId = "x";
        m.text = "첫 줄\n\n둘째 줄\r\n셋째";
        m.taskId = task;
        m.insert(c);
    });

    const auto in = build(week);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->from, "2026-03-02");
    EXPECT_EQ(in->to, "2026-03-08");
    EXPECT_EQ(in->task.goal, "배포");
    EXPECT_EQ(in->task.status, "active");  // not a string
    EXPECT_NEAR(in->metrics.activeSeconds, 3600, 120);
    ASSERT_EQ(in->resources.size(), 1u);
    EXPECT_EQ(in->resources[0].title, "문서 A");
    ASSERT_EQ(in->metrics.apps.size(), 1u);
    EXPECT_EQ(in->metrics.apps[0].title, "org.gnome.Terminal");

    EXPECT_EQ(in->metrics.sessions, 4);
    ASSERT_EQ(in->sessions.size(), 3u);
    EXPECT_EQ(in->sessions[0].summaries, std::vector<std::string>{"지난주 끝"});
    EXPECT_EQ(in->sessions[0].date, "3/1");
    EXPECT_EQ(in->sessions[1].summaries.size(), 30u);
    EXPECT_EQ(in->sessions[2].summaries.size(), 9u);  // what is left of the 40 lines

    ASSERT_EQ(in->problems.size(), 10u);
    EXPECT_EQ(in->problems[0].key, "p0");
    EXPECT_EQ(in->problems[0].state, "resolved");
    EXPECT_EQ(in->problems[0].resolvedBy, "문서 A");
    EXPECT_EQ(in->problems[9].key, "p9");
    EXPECT_EQ(in->metrics.problemsNew, 10);
    EXPECT_EQ(in->metrics.problemsResolved, 1);

    std::vector<std::string> laterKeys;
    for (const auto& l : in->laterItems) laterKeys.push_back(l.key + ":" + l.state);
    EXPECT_EQ(laterKeys, (std::vector<std::string>{"l-new-done:done", "l-new:open", "l-old-open:open"}));
    EXPECT_EQ(in->metrics.laterNew, 2);
    EXPECT_EQ(in->metrics.laterOpen, 2);

    ASSERT_EQ(in->files.size(), 1u);
    EXPECT_EQ(in->files[0].name, "report.pdf");
    EXPECT_EQ(in->metrics.filesNew, 1);
    ASSERT_EQ(in->requests.size(), 1u);
    EXPECT_EQ(in->requests[0].text, "첫 줄 둘째 줄 셋째");
    EXPECT_EQ(in->requests[0].time, "3/2 09:05");
    EXPECT_EQ(in->metrics.aiRequests, 1);

    EXPECT_EQ(in->evidence, (std::vector<std::string>{"file:/home/u/Downloads/report.pdf", "l-new-done", "p0"}));
    for (const auto& e : in->evidence)
        EXPECT_TRUE(std::binary_search(in->anchors.begin(), in->anchors.end(), e)) << e;
    EXPECT_TRUE(std::is_sorted(in->anchors.begin(), in->anchors.end()));

    // The problem list is read in a fixed order: the same records give the same hash.
    EXPECT_EQ(build(week)->hash(1), in->hash(1));
    EXPECT_NE(in->hash(2), in->hash(1));
    EXPECT_EQ(in->hash(1).size(), 64u);
    EXPECT_EQ(in->json().find("\\/"), std::string::npos);
    EXPECT_NE(in->compactJSON().find("\"active_seconds\":"), std::string::npos);
    EXPECT_NE(in->json().find("\"goal\" : \"배포\""), std::string::npos);
}

TEST_F(InputFixture, activeTasksAndMonthlyInput) {
    w.task("task-hits");
    w.db.get().write([](Connection& c) {
        // Frozen rows are read as stored: hits alone make a task active.
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-03', 'task-hits', 'task', 'task-hits', 0, 1, 1, 1, 1)");
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-03', 'gone', 'task', 'gone', 50, 1, 1, 1, 1)");
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-03', '', 'task', '', 50, 1, 1, 1, 1)");
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-03', 'task-a', 'project', 'p', 50, 1, 1, 1, 1)");
    });
    w.activity(at(0, 9), at(0, 10), task);
    const auto active = w.db.get().read([&](Connection& c) { return DigestInput::activeTasks(c, week, w.ledger); });
    EXPECT_EQ(active, (std::vector<std::string>{"task-a", "task-hits"}));

    // March 2026: its first ISO week began in February.
    const auto month = w.ledger.calendar.month(kMonday);
    w.db.get().write([&](Connection& c) {
        for (const char* period : {"2026-W09", "2026-W11"}) {
            Digest d;
            d.period = period;
            d.taskKey = "task-a";
            d.status = Digest::Status::draft;
            d.content.summary = std::string("요약 ") + period;
            d.content.progress = {{"끝냄", "evidenced", std::nullopt, {"card:1"}}};
            d.anchors = {"card:1", "chat:2"};
            DigestStore::save(c, d);
        }
    });
    const auto in = build(month);
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->sessions.empty() && in->requests.empty() && in->cards.empty());
    ASSERT_EQ(in->weeks.size(), 2u);
    EXPECT_EQ(in->weeks[0].period, "2026-W09");
    EXPECT_EQ(in->weeks[1].progress, std::vector<std::string>{"끝냄"});
    EXPECT_EQ(in->anchors, (std::vector<std::string>{"card:1", "chat:2", "task-a"}));
    EXPECT_EQ(in->evidence, std::vector<std::string>{"card:1"});

    auto empty = week;
    empty.days.clear();
    EXPECT_EQ(build(empty)->from, "");
}

TEST(DigestInput, shortDates) {
    struct Case { const char* key; const char* date; };
    const Case cases[] = {{"2026-01-05", "1/5"}, {"2026-12-31", "12/31"}, {"2026-01", "2026-01"}, {"x-y-z", "x-y-z"}};
    for (const auto& c : cases) EXPECT_EQ(DigestInput::shortDate(c.key), c.date) << c.key;
}
