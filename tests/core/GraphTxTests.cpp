#include "TessaloomCore/Models/OntologyError.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "core/GraphTestSupport.hpp"
#include "support/QueryPlans.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tessaloom;
using tessaloom::testing::GraphBuilder;
using tessaloom::testing::TempDatabase;

namespace {

std::int64_t count(Connection& c, const char* table) {
    return c.scalarInt(std::string("SELECT COUNT(*) FROM ") + table).value_or(-1);
}

}  // namespace

TEST(GraphTx, upsertNodeMergesIntoTheExistingNode) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphTx tx(c);
        const auto id = tx.upsertNode("Task", "t1", "코드", "첫 제목", {{"a", 1}}, 100);
        EXPECT_EQ(tx.upsertNode("Task", "t1", std::nullopt, std::nullopt, {{"b", 2}}, 200), id);
        EXPECT_EQ(tx.upsertNode("Task", "t1", std::nullopt, "", {}, 150), id);
        auto n = tx.node(id);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->subtype, "코드");
        EXPECT_EQ(n->title, "첫 제목");
        EXPECT_EQ(n->props, (JSONValue::Object{{"a", 1}, {"b", 2}}));
        EXPECT_EQ(n->createdAt, 100);
        EXPECT_EQ(n->updatedAt, 200);  // the write at 150 did not move it back

        tx.upsertNode("Task", "t1", "문서", "새 제목", {{"a", nullptr}}, 50);
        n = tx.node("Task", "t1");
        EXPECT_EQ(n->subtype, "문서");
        EXPECT_EQ(n->title, "새 제목");
        EXPECT_EQ(n->props, (JSONValue::Object{{"b", 2}}));
        EXPECT_EQ(n->createdAt, 100);
        EXPECT_EQ(n->updatedAt, 200);

        // Same key under another label is another node; an absent title is stored as "".
        const auto topic = tx.upsertNode("Topic", "t1", std::nullopt, std::nullopt, {}, 1);
        EXPECT_NE(topic, id);
        EXPECT_EQ(tx.node(topic)->title, "");
        EXPECT_FALSE(tx.node(topic)->subtype);
    });
}

TEST(GraphTx, refusedEdgeNamesTheFirstFailingCheckAndLeavesNothingBehind) {
    TempDatabase db;
    struct Case { const char* type; bool srcExists; bool dstExists; OntologyError error; };
    // Ids of nodes that exist are filled in below; 9001/9002 never exist.
    const Case cases[] = {
        {"LINKS", false, false, OntologyError::unknownRelation("LINKS")},
        {"PART_OF", false, true, OntologyError::missingNode(9001)},
        {"PART_OF", true, false, OntologyError::missingNode(9002)},
        {"PART_OF", true, true, OntologyError::invalidRelation("PART_OF", "Task", "Session")},
    };
    for (const auto& c : cases) {
        try {
            db.get().write([&](Connection& conn) {
                GraphBuilder g{GraphTx(conn)};
                const auto task = g.node("Task", "t");
                const auto session = g.node("Session", "s");
                g.edge(session, task, "PART_OF");
                g.tx.upsertEdge(c.srcExists ? task : 9001, c.dstExists ? session : 9002, c.type, {}, 1, 100, true);
            });
            ADD_FAILURE() << "accepted " << c.type;
        } catch (const OntologyError& e) {
            EXPECT_EQ(e, c.error) << e.description();
        }
        db.get().read([](Connection& conn) {
            EXPECT_EQ(count(conn, "nodes"), 0);
            EXPECT_EQ(count(conn, "edges"), 0);
        });
    }
}

TEST(GraphTx, upsertEdgeAddsWeightCountsHitsAndWidensTimes) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto s = g.node("Session", "s");
        const auto a = g.node("App", "firefox");
        const auto id = g.tx.upsertEdge(s, a, "USED", {{"x", 1}}, 30, 200, false);
        auto e = g.tx.edgesFrom(s).at(0);
        EXPECT_EQ(e.hits, 1);
        EXPECT_EQ(g.tx.upsertEdge(s, a, "USED", {{"y", 2}}, 12.5, 100, true), id);
        g.tx.upsertEdge(s, a, "USED", {}, 0, 300, false);
        e = g.tx.edgesFrom(s, "USED").at(0);
        EXPECT_EQ(e.hits, 2);
        EXPECT_EQ(e.weight, 42.5);
        EXPECT_EQ(e.firstAt, 100);
        EXPECT_EQ(e.lastAt, 300);
        EXPECT_EQ(e.props, (JSONValue::Object{{"x", 1}, {"y", 2}}));
        EXPECT_TRUE(g.tx.edgesFrom(s, "TOUCHED").empty());
        EXPECT_EQ(g.tx.edgesTo(a).size(), 1u);
        g.tx.deleteEdge(id);
        g.tx.deleteEdge(id);  // a missing edge is no error
        EXPECT_TRUE(g.tx.edgesTo(a).empty());
    });
}

TEST(GraphTx, projectSecondsAccumulateInTheTaskProps) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto t = g.node("Task", "t", "", {{"project_seconds", JSONValue::Object{{"p", "junk"}}}}, 100);
        g.tx.addProjectSeconds(t, "q", 0, 500);
        g.tx.addProjectSeconds(t, "q", -3, 500);
        g.tx.addProjectSeconds(t, "q", std::nan(""), 500);
        EXPECT_EQ(g.tx.node(t)->updatedAt, 100);
        g.tx.addProjectSeconds(t, "q", 30, 200);
        g.tx.addProjectSeconds(t, "q", 45, 150);
        g.tx.addProjectSeconds(t, "p", 5, 150);
        g.tx.addProjectSeconds(999, "q", 5, 150);  // no such task: nothing
        const auto n = g.tx.node(t);
        EXPECT_EQ(*n->props.at("project_seconds").find("q"), JSONValue(75));
        EXPECT_EQ(*n->props.at("project_seconds").find("p"), JSONValue(5));
        EXPECT_EQ(n->updatedAt, 200);
    });
}

TEST(GraphTx, rebindProjectsGivesEachProjectItsLongestTask) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto a = g.node("Project", "/w/a");
        const auto b = g.node("Project", "/w/b");
        const auto t1 = g.node("Task", "t1");
        const auto t2 = g.node("Task", "t2");
        const auto t3 = g.node("Task", "t3");
        g.tx.addProjectSeconds(t1, "/w/a", 100, 100);
        g.tx.addProjectSeconds(t1, "/w/b", 50, 100);
        g.tx.addProjectSeconds(t2, "/w/a", 80, 100);
        // t3's biggest project has no node: it must not block its next one.
        g.tx.addProjectSeconds(t3, "/w/gone", 500, 100);
        g.tx.addProjectSeconds(t3, "/w/b", 10, 100);
        // A leftover binding of t2 to b from an earlier run.
        c.run("INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at) "
              "VALUES (?, ?, 'ON', '{}', 7, 4, 10, 10)", t2, b);

        auto bindings = g.tx.rebindProjects(300);
        EXPECT_EQ(bindings, (std::vector<GraphTx::ProjectBinding>{{t1, a, 100}, {t3, b, 10}}));
        auto on = g.tx.edgesTo(a, "ON");
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].src, t1);
        EXPECT_EQ(on[0].weight, 100);
        EXPECT_TRUE(g.tx.edgesFrom(t2, "ON").empty());

        // A surviving binding gets the new seconds and keeps its hits.
        c.run("UPDATE edges SET hits = 9 WHERE id = ?", on[0].id);
        g.tx.addProjectSeconds(t1, "/w/a", 20, 400);
        g.tx.rebindProjects(400);
        on = g.tx.edgesTo(a, "ON");
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].weight, 120);
        EXPECT_EQ(on[0].hits, 9);
        EXPECT_EQ(on[0].lastAt, 400);
    });
}

TEST(GraphTx, rebindProjectsBreaksTiesBySmallerTaskId) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto a = g.node("Project", "a");
        const auto t1 = g.node("Task", "t1");
        const auto t2 = g.node("Task", "t2");
        g.tx.addProjectSeconds(t2, "a", 100, 1);
        g.tx.addProjectSeconds(t1, "a", 100, 1);
        EXPECT_EQ(g.tx.rebindProjects(1), (std::vector<GraphTx::ProjectBinding>{{t1, a, 100}}));
    });
}

TEST(GraphTx, pruneOrphanResourcesKeepsWhatWasTouchedResolvedOrDerivedFrom) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto s = g.node("Session", "s");
        const auto touched = g.node("Resource", "touched");
        const auto derived = g.node("Resource", "derived");
        const auto onlyAbout = g.node("Resource", "about");
        g.node("Resource", "bare");
        const auto topic = g.node("Topic", "rag");
        const auto file = g.node("File", "/d/x.pdf");
        g.edge(s, touched, "TOUCHED");
        g.edge(file, derived, "DERIVED_FROM");
        g.edge(onlyAbout, topic, "ABOUT");
        EXPECT_EQ(g.tx.pruneOrphanResources(), 2);
        EXPECT_FALSE(g.tx.node("Resource", "about"));
        EXPECT_FALSE(g.tx.node("Resource", "bare"));
        EXPECT_TRUE(g.tx.edgesTo(topic).empty());
        EXPECT_EQ(g.tx.nodes("Resource").size(), 2u);
        EXPECT_EQ(g.tx.pruneOrphanResources(), 0);
    });
}

// An erase asks of every resource of the year whether an edge of three kinds
// still reaches it, inside its write. A page seen in thousands of sessions is
// reached by thousands of edges of other kinds, which the question does not
// read: it looks up the target and the kind at once.
TEST(GraphTx, orphanResourcesAreFoundByTheTargetAndKindOfTheirEdges) {
    TempDatabase db;
    const auto lookups = tessaloom::testing::statementsRun(db.get(), "FROM edges e", [&] {
        db.get().write([](Connection& c) { GraphTx(c).pruneOrphanResources(); });
    });
    ASSERT_EQ(lookups.size(), 1u);
    const auto plan = tessaloom::testing::planOf(db.get(), lookups[0]);
    EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const std::string& line) {
        return line.find("(dst=? AND type=?)") != std::string::npos;
    })) << ::testing::PrintToString(plan);
}
