#include "JudgeTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/SessionBuilder.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr double kDay = 1'772'841'600;  // 2026-03-07 00:00 UTC

double at(int hour, int minute) { return kDay + hour * 3600 + minute * 60; }

// A real database with one seeded taxonomy and tasks A and B.
struct Graph {
    TempDatabase db;
    std::int64_t taskA = 0;
    std::int64_t taskB = 0;
    SessionBuilder builder{1800, 60, PeriodCalendar("UTC")};

    Graph() {
        write([&](GraphTx& tx) {
            TBox::seed(tx, 1);
            taskA = tx.upsertNode(NodeLabel::task, "task-a", std::nullopt, "보고서", {}, 1);
            taskB = tx.upsertNode(NodeLabel::task, "task-b", std::nullopt, "세미나", {}, 1);
            return 0;
        });
    }
    template <class F>
    auto write(F&& f) -> std::invoke_result_t<F, GraphTx&> {
        return db.get().write([&](Connection& c) {
            GraphTx tx(c);
            return f(tx);
        });
    }
    std::int64_t session(std::int64_t task, JSONValue::Object props, const std::string& key) {
        return write([&](GraphTx& tx) {
            const auto id = tx.upsertNode(NodeLabel::session, key, std::nullopt, "s", props, 1);
            tx.upsertEdge(id, task, EdgeType::partOf, {}, 0, 1, true);
            return id;
        });
    }
    std::map<int, std::int64_t> apply(const std::vector<RowAssignment>& rows, SessionBuilder::Stats& stats,
                                      const std::map<std::int64_t, std::string>& summaries = {}) {
        return write([&](GraphTx& tx) { return builder.apply(rows, summaries, tx, stats); });
    }
    GraphNode node(std::int64_t id) {
        return write([&](GraphTx& tx) { return *tx.node(id); });
    }
    std::vector<GraphEdge> edgesFrom(std::int64_t id, std::string_view type) {
        return write([&](GraphTx& tx) { return tx.edgesFrom(id, type); });
    }
};

RowAssignment row(int number, std::optional<std::int64_t> task, double start, int dwell, bool resource = false) {
    ActivityRow r = makeRow(number, dwell);
    r.start = start;
    r.end = start + dwell;
    return RowAssignment{r, task, resource, false, std::nullopt};
}

double prop(const GraphNode& n, const char* key) { return n.props.at(key).doubleValue().value_or(-1); }

}  // namespace

TEST(SessionBuilder, extendsTheLatestSessionByItsLastWork) {
    struct Case { double start, end, workEnd; double rowStart; bool extends; };
    const Case cases[] = {
        {at(9, 0), at(10, 0), at(10, 0), at(10, 25), true},
        {at(9, 0), at(10, 0), at(10, 0), at(10, 30), true},
        {at(9, 0), at(10, 0), at(10, 0), at(10, 31), false},
        {at(9, 0), at(10, 20), at(10, 0), at(10, 31), false},  // glances after the work do not count
        {at(9, 0), at(10, 0), at(10, 0), at(8, 29), false},    // more than the gap before its start
        {at(9, 0), at(10, 0), at(10, 0), at(8, 30), true},
    };
    for (const auto& c : cases) {
        Graph g;
        const auto existing = g.session(g.taskA, {{"start", c.start}, {"end", c.end}, {"work_end", c.workEnd}}, "s1");
        SessionBuilder::Stats stats;
        const auto placed = g.apply({row(1, g.taskA, c.rowStart, 300)}, stats);
        EXPECT_EQ(placed.at(1) == existing, c.extends) << c.rowStart - kDay;
        EXPECT_EQ(stats, (SessionBuilder::Stats{c.extends ? 0 : 1, c.extends ? 1 : 0, 0}));
    }
}

TEST(SessionBuilder, rowsOfOneTaskShareTheirSessionWithinACall) {
    Graph g;
    SessionBuilder::Stats stats;
    const auto placed = g.apply({row(2, g.taskA, at(10, 40), 300), row(1, g.taskA, at(10, 0), 300)}, stats,
                                {{g.taskA, "서론을 썼다"}});
    EXPECT_EQ(placed.at(1), placed.at(2));
    EXPECT_EQ(stats.sessions, 1);
    const GraphNode s = g.node(placed.at(1));
    EXPECT_EQ(s.key, "s_task-a_" + std::to_string(static_cast<std::int64_t>(at(10, 0))));
    EXPECT_EQ(s.title, "3/7 10:00\u201310:45 \u00B7 보고서");
    EXPECT_EQ(prop(s, "active_seconds"), 600);
    EXPECT_EQ(prop(s, "work_end"), at(10, 45));
    EXPECT_EQ(s.props.at("summary"), JSONValue("서론을 썼다"));
    EXPECT_EQ(s.props.at("summaries"), JSONValue(JSONValue::Array{"서론을 썼다"}));
}

TEST(SessionBuilder, shortLooksJoinTheNearestSessionOfTheDay) {
    Graph g;
    const auto early = g.session(g.taskA, {{"start", at(8, 0)}, {"end", at(9, 0)}}, "early");
    const auto late = g.session(g.taskA, {{"start", at(12, 0)}, {"end", at(12, 30)}}, "late");
    SessionBuilder::Stats stats;
    auto placed = g.apply({row(1, g.taskA, at(11, 0), 30)}, stats);
    EXPECT_EQ(placed.at(1), late);  // one hour before it against two hours after the other
    const GraphNode joined = g.node(late);
    EXPECT_EQ(prop(joined, "start"), at(11, 0));
    EXPECT_EQ(prop(joined, "active_seconds"), 30);
    EXPECT_EQ(prop(joined, "work_end"), at(12, 30));  // a glance is no work
    EXPECT_EQ(stats.sessionsExtended, 1);
    (void)early;

    // Followed by real work of the task, the look opens a session of its own.
    SessionBuilder::Stats stats2;
    placed = g.apply({row(2, g.taskA, at(15, 0), 30), row(3, g.taskA, at(15, 20), 300)}, stats2);
    EXPECT_EQ(placed.at(2), placed.at(3));
    EXPECT_NE(placed.at(2), late);
    EXPECT_EQ(stats2.sessions, 1);

    // With no session that day, it opens one; a chat row never counts as a look.
    Graph other;
    SessionBuilder::Stats stats3;
    RowAssignment chat = row(5, other.taskB, at(20, 0), 0);
    chat.row.isChat = true;
    other.apply({row(4, other.taskA, at(20, 0), 30), chat}, stats3);
    EXPECT_EQ(stats3.sessions, 2);
}

TEST(SessionBuilder, aSessionOverMidnightIsOnBothDays) {
    Graph g;
    const auto night = g.session(g.taskA, {{"start", at(23, 50) - 86400}, {"end", at(0, 20)}}, "night");
    SessionBuilder::Stats stats;
    EXPECT_EQ(g.apply({row(1, g.taskA, at(0, 40) + 3 * 3600, 30)}, stats).at(1), night);
}

TEST(SessionBuilder, appsResourcesAndProjects) {
    Graph g;
    RowAssignment page = row(1, g.taskA, at(10, 0), 100, true);
    page.row.type = "Documentation";
    page.row.projectKey = "/w/alpha";
    RowAssignment again = page;
    again.row.row = 2;
    again.row.start = at(10, 5);
    RowAssignment third = again;
    third.row.row = 3;
    third.row.start = at(10, 9);
    RowAssignment search = row(4, g.taskA, at(10, 12), 100, true);
    search.row.uri = "https://www.google.com/search?q=x";
    RowAssignment noFlag = row(5, g.taskA, at(10, 14), 100, false);
    RowAssignment chat = row(6, g.taskA, at(10, 16), 0, true);
    chat.row.isChat = true;
    chat.row.uri = "";

    SessionBuilder::Stats stats;
    const auto placed = g.apply({page, again, third, search, noFlag, chat}, stats);
    const auto session = placed.at(1);
    EXPECT_EQ(stats.resources, 1);

    const auto touched = g.edgesFrom(session, EdgeType::touched);
    ASSERT_EQ(touched.size(), 1u);
    EXPECT_EQ(touched[0].hits, 3);
    EXPECT_EQ(touched[0].weight, 300);
    const GraphNode resource = g.node(touched[0].dst);
    EXPECT_EQ(resource.subtype, "Documentation");
    EXPECT_EQ(g.edgesFrom(resource.id, EdgeType::instanceOf).size(), 1u);
    ASSERT_EQ(g.edgesFrom(resource.id, EdgeType::belongsTo).size(), 1u);
    EXPECT_EQ(g.node(g.edgesFrom(resource.id, EdgeType::belongsTo)[0].dst).title, "/w/alpha");

    const auto used = g.edgesFrom(session, EdgeType::used);
    ASSERT_EQ(used.size(), 1u);  // the chat row uses no application
    EXPECT_EQ(used[0].hits, 5);
    EXPECT_EQ(used[0].weight, 500);
}

// Taking the work up again reopens a file where it was last worked on.
TEST(SessionBuilder, aFileRemembersTheApplicationItWasLastWorkedIn) {
    Graph g;
    RowAssignment first = row(1, g.taskA, at(10, 0), 100, true);
    first.row.uri = "file:~/notes/a.txt";
    first.row.appBundle = "org.xfce.mousepad";
    RowAssignment second = first;
    second.row.row = 2;
    second.row.start = at(10, 5);
    second.row.appBundle = "org.gnome.TextEditor";
    RowAssignment page = row(3, g.taskA, at(10, 9), 100, true);
    page.row.uri = "https://example.com/a";
    SessionBuilder::Stats stats;
    const auto session = g.apply({first, second, page}, stats).at(1);
    std::map<std::string, std::optional<std::string>> apps;
    for (const auto& e : g.edgesFrom(session, EdgeType::touched)) {
        const GraphNode node = g.node(e.dst);
        const auto it = node.props.find("app");
        apps[node.key] = it == node.props.end() ? std::nullopt : it->second.stringValue();
    }
    EXPECT_EQ(apps, (std::map<std::string, std::optional<std::string>>{
                        {"file:~/notes/a.txt", "org.gnome.TextEditor"}, {"https://example.com/a", std::nullopt}}));
}

TEST(SessionBuilder, summariesStayDistinctAndRecent) {
    Graph g;
    JSONValue::Array forty;
    for (int i = 1; i <= 40; ++i) forty.emplace_back("요약 " + std::to_string(i));
    const auto s = g.session(g.taskA, {{"start", at(9, 0)}, {"end", at(9, 50)}, {"summaries", forty}}, "s");
    SessionBuilder::Stats stats;
    g.apply({row(1, g.taskA, at(10, 0), 100)}, stats, {{g.taskA, "요약 3"}});
    EXPECT_EQ(g.node(s).props.at("summaries").arrayValue()->size(), 40u);
    g.apply({row(2, g.taskA, at(10, 5), 100)}, stats, {{g.taskA, "새 요약"}});
    const GraphNode after = g.node(s);
    const auto& list = *after.props.at("summaries").arrayValue();
    EXPECT_EQ(list.front(), JSONValue("요약 2"));
    EXPECT_EQ(list.back(), JSONValue("새 요약"));
}

TEST(SessionBuilder, switchEdgesFollowTheRowsInTime) {
    Graph g;
    const auto before = g.session(g.taskB, {{"start", at(8, 0)}, {"end", at(8, 59)}}, "before");
    SessionBuilder::Stats stats;
    const auto placed = g.apply({row(1, g.taskA, at(9, 0), 100), row(2, g.taskA, at(9, 2), 100),
                                 row(3, g.taskB, at(9, 5), 100), row(4, g.taskA, at(9, 10), 100),
                                 row(5, std::nullopt, at(9, 11), 100), row(6, 999, at(9, 12), 100)},
                                stats);
    const auto a = placed.at(1), b = placed.at(3);
    EXPECT_EQ(b, before);  // task B's session continues
    EXPECT_FALSE(placed.contains(5) || placed.contains(6));
    const auto fromA = g.edgesFrom(a, EdgeType::switchedTo);
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA[0].dst, b);
    EXPECT_EQ(fromA[0].props.at("kind"), JSONValue("unknown"));
    ASSERT_EQ(g.edgesFrom(b, EdgeType::switchedTo).size(), 1u);  // B → A, and the earlier B → A on the first row
    EXPECT_EQ(g.edgesFrom(b, EdgeType::switchedTo)[0].hits, 2);

    // A previous session that ended more than the gap before adds nothing.
    Graph quiet;
    quiet.session(quiet.taskB, {{"start", at(6, 0)}, {"end", at(7, 0)}}, "old");
    SessionBuilder::Stats s2;
    const auto id = quiet.apply({row(1, quiet.taskA, at(9, 0), 100)}, s2).at(1);
    EXPECT_TRUE(quiet.write([&](GraphTx& tx) { return tx.edgesTo(id, EdgeType::switchedTo); }).empty());

    Graph empty;
    SessionBuilder::Stats none;
    EXPECT_TRUE(empty.apply({row(1, std::nullopt, at(9, 0), 100)}, none).empty());
    EXPECT_EQ(none, SessionBuilder::Stats{});
}

// Rows that keep returning to one application and one page: each node ends
// with the last title given (an empty one keeps it), the last subtype given,
// the props of the last row in time and the latest time of any row.
TEST(SessionBuilder, nodesVisitedAgainEndAsTheirLastVisitsLeftThem) {
    Graph g;
    struct Visit {
        int minute, dwell;
        std::string app;
        std::optional<std::string> title, type;
    };
    const Visit visits[] = {
        {0, 600, "Firefox", "문서 초안", "Documentation"},
        {5, 60, "", std::nullopt, std::nullopt},  // ends before the first: its time is not the latest
        {7, 60, "Firefox Nightly", "문서 최종", "Paper"},
        {9, 30, "", std::nullopt, std::nullopt},
    };
    std::vector<RowAssignment> rows;
    for (const auto& v : visits) {
        RowAssignment r = row(static_cast<int>(rows.size()) + 1, g.taskA, at(10, v.minute), v.dwell, true);
        r.row.uri = "https://example.org/paper";
        r.row.app = v.app;
        r.row.title = v.title;
        r.row.type = v.type;
        rows.push_back(r);
    }
    SessionBuilder::Stats stats;
    const auto session = g.apply(rows, stats).at(1);

    const auto used = g.edgesFrom(session, EdgeType::used);
    ASSERT_EQ(used.size(), 1u);
    const GraphNode app = g.node(used[0].dst);
    EXPECT_EQ(app.title, "Firefox Nightly");
    EXPECT_EQ(app.updatedAt, at(10, 10));

    const auto touched = g.edgesFrom(session, EdgeType::touched);
    ASSERT_EQ(touched.size(), 1u);
    const GraphNode page = g.node(touched[0].dst);
    EXPECT_EQ(page.title, "문서 최종");
    EXPECT_EQ(page.subtype, "Paper");
    EXPECT_EQ(prop(page, "last_seen"), at(10, 9) + 30);  // the last row's end
    EXPECT_EQ(page.updatedAt, at(10, 10));
    EXPECT_EQ(page.createdAt, at(10, 10));

    const GraphNode s = g.node(session);
    EXPECT_EQ(prop(s, "end"), at(10, 10));
    EXPECT_EQ(prop(s, "active_seconds"), 750);
    EXPECT_EQ(s.updatedAt, at(10, 10));
}
