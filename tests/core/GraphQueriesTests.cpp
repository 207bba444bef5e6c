#include "TessaloomCore/Storage/GraphTx.hpp"
#include "core/GraphTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::GraphBuilder;
using tessaloom::testing::TempDatabase;
using Object = JSONValue::Object;

namespace {

std::vector<std::string> keysOf(const std::vector<GraphNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.label + ":" + n.key);
    return out;
}

std::vector<std::string> typesOf(const std::vector<GraphEdge>& edges) {
    std::vector<std::string> out;
    for (const auto& e : edges) out.push_back(e.type);
    return out;
}

}  // namespace

TEST(GraphQueries, openTasksDescribeTheirSessions) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "task:a", "논문 정리",
                                 {{"last_active", 5000}, {"goal", "초안"},
                                  {"project_seconds", Object{{"/w/alpha", 10}, {"/w/beta/", 30}, {"project:x", "?"}}}});
        const auto type = g.node("TaskType", "문헌조사", "문헌조사");
        g.edge(task, type, "INSTANCE_OF");
        for (int i = 0; i < 8; ++i) g.edge(task, g.node("Topic", "t" + std::to_string(i), "T" + std::to_string(i)), "ABOUT", 0, 100 + i);

        const auto s1 = g.node("Session", "s1", "세션1", {{"start", 1000}, {"summary", "읽기"}});
        const auto s2 = g.node("Session", "s2", "세션2", {{"start", 2000}, {"summary", ""}});
        const auto s3 = g.node("Session", "s3", "세션3", {});
        for (auto s : {s1, s2, s3}) g.edge(s, task, "PART_OF");
        const auto r1 = g.node("Resource", "r1", "R1");
        const auto r2 = g.node("Resource", "r2", "R2");
        g.edge(s1, r1, "TOUCHED", 5, 1100);
        g.edge(s2, r2, "TOUCHED", 5, 1050);
        g.edge(s2, r1, "TOUCHED", 5, 900);  // r1's latest touch is still 1100
        const auto code = g.node("App", "code");
        const auto firefox = g.node("App", "firefox");
        g.edge(s1, firefox, "USED", 100);
        g.edge(s1, code, "USED", 80);
        g.edge(s2, code, "USED", 80);

        g.node("Task", "task:done", "끝", {{"status", "done"}, {"last_active", 9000}});
        g.node("Task", "task:b", "빈 업무", {{"goal", ""}, {"last_active", "어제"}}, 3000);

        g.node("Task", "task:c", "예전 업무", {{"last_active", 4000}});

        auto tasks = g.tx.openTasks(40);
        ASSERT_EQ(tasks.size(), 3u);
        // The text "last_active" of task:b sorts as SQLite sorts text: above every number.
        EXPECT_EQ(tasks[1].id, "task:a");
        EXPECT_EQ(tasks[2].id, "task:c");
        const TaskDigest& a = tasks[1];
        EXPECT_EQ(a.id, "task:a");
        EXPECT_EQ(a.title, "논문 정리");
        EXPECT_EQ(a.taskType, "문헌조사");
        EXPECT_EQ(a.topics, (std::vector<std::string>{"T7", "T6", "T5", "T4", "T3", "T2"}));
        EXPECT_EQ(a.recentResources, (std::vector<std::string>{"R1", "R2"}));
        EXPECT_EQ(a.resourceKeys, (std::vector<std::string>{"r1", "r2"}));
        EXPECT_EQ(a.apps, (std::vector<std::string>{"code", "firefox"}));
        EXPECT_EQ(a.recentSummaries, (std::vector<std::string>{"세션2", "읽기", "세션3"}));
        EXPECT_EQ(a.lastActive, 5000);
        EXPECT_EQ(a.goal, "초안");
        EXPECT_EQ(a.folders, (std::vector<std::string>{"beta", "alpha", "project:x"}));

        const TaskDigest& b = tasks[0];
        EXPECT_EQ(b.id, "task:b");
        EXPECT_FALSE(b.taskType);
        EXPECT_FALSE(b.goal);
        EXPECT_EQ(b.lastActive, 3000);  // a text last_active falls back to updated_at
        EXPECT_TRUE(b.recentResources.empty() && b.resourceKeys.empty() && b.apps.empty() &&
                    b.recentSummaries.empty() && b.folders.empty());

        EXPECT_TRUE(g.tx.openTasks(0).empty());
        EXPECT_EQ(g.tx.openTasks(-1).size(), 3u);
        EXPECT_EQ(g.tx.openTasks(2).size(), 2u);
        const auto since = g.tx.openTasks(40, 4500.0);
        ASSERT_EQ(since.size(), 2u);
        EXPECT_EQ(since[1].id, "task:a");
    });
}

TEST(GraphQueries, latestSessions) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "t");
        const auto s1 = g.node("Session", "s1", "", {{"start", 100}, {"end", 500}});
        const auto s2 = g.node("Session", "s2", "", {{"start", 200}, {"end", 300}});
        const auto s3 = g.node("Session", "s3", "", {}, 150);  // no start: dated by created_at
        g.edge(s2, task, "PART_OF");
        g.edge(s3, task, "PART_OF");
        EXPECT_EQ(g.tx.latestSession(200.0)->id, s1);
        EXPECT_EQ(g.tx.latestSession(200.0, s1)->id, s3);
        EXPECT_EQ(g.tx.latestSession(150.0, s1), std::nullopt);  // s3 started exactly then
        EXPECT_EQ(g.tx.latestSession(100.0), std::nullopt);
        EXPECT_EQ(g.tx.latestSession(std::int64_t{task})->id, s2);
        EXPECT_EQ(g.tx.latestSession(std::int64_t{s1}), std::nullopt);
    });
}

TEST(GraphQueries, subgraphByIdsLeavesTheTaxonomyOutUnlessAsked) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto t = g.node("Task", "t");
        const auto type = g.node("TaskType", "코드작성");
        const auto parent = g.node("TaskType", "산출물작성");
        const auto topic = g.node("Topic", "x");
        g.edge(t, type, "INSTANCE_OF");
        g.edge(type, parent, "SUBCLASS_OF");
        g.edge(t, topic, "ABOUT");

        auto without = g.tx.subgraph(std::vector<std::int64_t>{topic, t, type, parent, 999, t}, false);
        EXPECT_EQ(keysOf(without.nodes), (std::vector<std::string>{"Task:t", "Topic:x"}));
        EXPECT_EQ(typesOf(without.edges), (std::vector<std::string>{"ABOUT"}));
        auto with = g.tx.subgraph(std::vector<std::int64_t>{topic, t, type, parent}, true);
        EXPECT_EQ(with.nodes.size(), 4u);
        EXPECT_EQ(typesOf(with.edges), (std::vector<std::string>{"INSTANCE_OF", "SUBCLASS_OF", "ABOUT"}));
        EXPECT_EQ(g.tx.subgraph(std::vector<std::int64_t>{}, true), Subgraph{});

        auto whole = g.tx.subgraph(std::nullopt, false);
        EXPECT_EQ(whole, without);
        EXPECT_EQ(g.tx.subgraph(std::nullopt, true), with);
    });
}

TEST(GraphQueries, subgraphSinceKeepsThemesOfRecentTasksAndDropsOtherOldEdges) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto theme = g.node("Theme", "연구", "", {}, 10);
        const auto task = g.node("Task", "t", "", {}, 10);
        const auto session = g.node("Session", "s", "", {}, 10);
        const auto app = g.node("App", "code", "", {}, 10);
        g.edge(task, theme, "PART_OF", 0, 10);
        g.edge(session, app, "USED", 5, 10);
        g.node("Topic", "old", "", {}, 10);
        g.tx.setProps(task, {{"x", 1}}, 1000);
        g.tx.setProps(session, {{"x", 1}}, 1000);
        g.tx.setProps(app, {{"x", 1}}, 1000);
        g.edge(session, task, "PART_OF", 0, 1000);

        auto sub = g.tx.subgraph(500.0, false);
        EXPECT_EQ(keysOf(sub.nodes), (std::vector<std::string>{"Theme:연구", "Task:t", "Session:s", "App:code"}));
        EXPECT_EQ(typesOf(sub.edges), (std::vector<std::string>{"PART_OF", "PART_OF"}));
        EXPECT_EQ(sub.edges[0].dst, theme);
        EXPECT_EQ(g.tx.subgraph(5000.0, true), Subgraph{});
    });
}

TEST(GraphQueries, neighborsFollowEdgesBothWays) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto task = g.node("Task", "t");
        const auto s1 = g.node("Session", "s1");
        const auto s2 = g.node("Session", "s2");
        const auto theme = g.node("Theme", "th");
        const auto type = g.node("TaskType", "회의");
        const auto far = g.node("App", "far");
        g.edge(s1, task, "PART_OF");
        g.edge(s2, task, "PART_OF");
        g.edge(task, theme, "PART_OF");
        g.edge(task, type, "INSTANCE_OF");
        g.edge(s1, s2, "SWITCHED_TO");
        g.edge(s1, far, "USED");

        auto one = g.tx.neighbors(task, 1, false);
        EXPECT_EQ(keysOf(one.nodes), (std::vector<std::string>{"Task:t", "Session:s1", "Session:s2", "Theme:th"}));
        EXPECT_EQ(typesOf(one.edges), (std::vector<std::string>{"PART_OF", "PART_OF", "PART_OF", "SWITCHED_TO"}));
        EXPECT_EQ(g.tx.neighbors(task, 1, true).nodes.size(), 5u);
        EXPECT_EQ(g.tx.neighbors(task, 2, false).nodes.size(), 5u);
        EXPECT_EQ(keysOf(g.tx.neighbors(task, 0, false).nodes), (std::vector<std::string>{"Task:t"}));
        EXPECT_EQ(keysOf(g.tx.neighbors(task, -3, false).nodes), (std::vector<std::string>{"Task:t"}));
        EXPECT_EQ(g.tx.neighbors(12345, 2, true), Subgraph{});

        const auto counts = g.tx.counts();
        EXPECT_EQ(counts.nodesByLabel, (std::map<std::string, std::int64_t>{
                                           {"App", 1}, {"Session", 2}, {"Task", 1}, {"TaskType", 1}, {"Theme", 1}}));
        EXPECT_EQ(counts.edgesByType, (std::map<std::string, std::int64_t>{
                                          {"INSTANCE_OF", 1}, {"PART_OF", 3}, {"SWITCHED_TO", 1}, {"USED", 1}}));
    });
}
