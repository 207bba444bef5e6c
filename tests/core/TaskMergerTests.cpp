// The task merger over a real migrated database: a scripted model answers
// merge_tasks; the graph, raw rows, ledger, projects and chat focus are
// checked after the real write transaction.
#include "UpkeepTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Upkeep/TaskMerger.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using testing::UpkeepModel;
using testing::TempDatabase;

constexpr double kNow = 2'000'000;

struct MergeWorld {
    TempDatabase db;

    std::int64_t node(const char* label, const std::string& key, JSONValue::Object props = {}) {
        return db.get().write(
            [&](Connection& c) { return GraphTx(c).upsertNode(label, key, std::nullopt, key, props, kNow - 100); });
    }
    std::int64_t task(const std::string& key, JSONValue::Object props = {}) {
        props.emplace("last_active", kNow - 50);
        return node("Task", key, std::move(props));
    }
    void edge(std::int64_t src, std::int64_t dst, const char* type, double at = 10) {
        db.get().write([&](Connection& c) { GraphTx(c).upsertEdge(src, dst, type, {}, 0, at, false); });
    }
    void raw(std::int64_t taskId) {
        db.get().write([&](Connection& c) {
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, task_id) "
                  "VALUES (1, 'poll', 'a', 'a', ?)",
                  taskId);
            c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at, task_id) "
                  "VALUES (?, 'claude', 's', 't', 1, ?)",
                  static_cast<double>(taskId), taskId);
            c.run("INSERT INTO recordings(started_at, audio_path, status, task_id) VALUES (1, '/r.m4a', 'done', ?)",
                  taskId);
        });
    }
    std::int64_t count(const std::string& sql) {
        return db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
    std::optional<GraphNode> get(const char* label, const std::string& key) {
        return db.get().read([&](Connection& c) { return GraphTx(c).node(label, key); });
    }
    TaskMerger::Result run(const std::string& answer, bool dry = false) {
        UpkeepModel llm({answer});
        return TaskMerger::run(db.get(), llm, kNow - 604'800, kNow, dry, "");
    }
};

TEST(TaskMerger, mergeMovesEverythingOntoTheKeptTask) {
    MergeWorld w;
    const auto a = w.task("A", {{"active_seconds", 100}, {"project_seconds", JSONValue::Object{{"/p", 10}}}});
    const auto b = w.task("B", {{"active_seconds", 50}, {"last_active", kNow - 10},
                                {"project_seconds", JSONValue::Object{{"/p", 5}, {"/q", 7}}}});
    const auto c = w.task("C");  // no numbers: adds 0
    const auto session = w.node("Session", "s1");
    const auto todo = w.node("LaterItem", "l1");
    const auto shared = w.node("Topic", "shared");
    const auto own = w.node("Topic", "own");
    w.edge(session, b, "PART_OF");
    w.edge(todo, a, "FOR");
    w.edge(todo, b, "FOR");
    w.edge(a, shared, "ABOUT");
    w.edge(b, shared, "ABOUT", 30);
    w.edge(b, own, "ABOUT", 40);
    w.raw(b);
    w.raw(c);
    w.db.get().write([&](Connection& cn) {
        GraphTx tx(cn);
        ASSERT_TRUE(ThemeGraph::attach(b, "학업", tx, kNow));
        cn.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'B', 'app', 'term', 30, 1, 2, 1, 0)");
        cn.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'A', 'app', 'term', 10, 1, 2, 1, 0)");
    });
    ChatStore chats(w.db.get());
    ChatConversation conversation;
    conversation.scope.focus = {{ChatFocus::Kind::task, "B", "B"}};
    chats.save(conversation);

    auto result = w.run(R"({"groups":[{"keep":"A","merge":["B","C"],"title":" 새 제목 ","goal":"목표"}]})");

    EXPECT_EQ(result.merged, 2);
    EXPECT_FALSE(w.get("Task", "B"));
    EXPECT_FALSE(w.get("Task", "C"));
    auto kept = w.get("Task", "A");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, "새 제목");
    EXPECT_EQ(kept->props["goal"], JSONValue("목표"));
    EXPECT_EQ(kept->props["active_seconds"], JSONValue(150));
    EXPECT_EQ(kept->props["last_active"], JSONValue(kNow - 10));
    EXPECT_EQ(kept->props["project_seconds"], JSONValue(JSONValue::Object{{"/p", 15}, {"/q", 7}}));
    const std::string ids = std::to_string(a);
    for (const char* table : {"observations", "chat_messages", "recordings"})
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE task_id = " + ids), 2) << table;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(session) + " AND type = 'PART_OF' "
                      "AND dst = " + ids), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(todo)), 1);
    EXPECT_EQ(w.count("SELECT hits FROM edges WHERE src = " + ids + " AND dst = " + std::to_string(shared)), 2);
    EXPECT_EQ(w.count("SELECT hits FROM edges WHERE src = " + ids + " AND dst = " + std::to_string(own)), 1);
    w.db.get().read([&](Connection& cn) {
        GraphTx tx(cn);
        auto theme = ThemeGraph::theme(a, tx);
        ASSERT_TRUE(theme);
        EXPECT_EQ(theme->title, "학업");
    });
    EXPECT_EQ(w.count("SELECT seconds FROM usage_ledger WHERE task_key = 'A'"), 40);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM usage_ledger WHERE task_key = 'B'"), 0);
    EXPECT_EQ(chats.conversations().at(0).scope.focus,
              (std::vector<ChatFocus>{{ChatFocus::Kind::task, "A", "새 제목"}}));
}

TEST(TaskMerger, aFailureInsideTheRunLeavesTheGraphAsItWas) {
    MergeWorld w;
    const auto a = w.task("A");
    const auto b = w.task("B");
    w.task("X");
    w.raw(b);
    // The retirement after the merge fails, as a full disk would.
    w.db.get().write([](Connection& c) {
        c.exec("CREATE TRIGGER refuse BEFORE DELETE ON nodes WHEN old.key = 'X' "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    EXPECT_ANY_THROW(w.run(R"({"groups":[{"keep":"A","merge":["B"]}],"not_goals":["X"]})"));
    EXPECT_TRUE(w.get("Task", "B"));
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM observations WHERE task_id = " + std::to_string(b)), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM observations WHERE task_id = " + std::to_string(a)), 0);
}

TEST(TaskMerger, answersAreCheckedAgainstTheTasksShown) {
    struct Case {
        const char* name;
        std::string answer;
        std::vector<TaskMerger::Group> groups;
        std::vector<std::string> notGoals;
    };
    const std::vector<Case> cases{
        {"undecodable: group without merge", R"({"groups":[{"keep":"A"}],"not_goals":["D"]})", {}, {}},
        {"keep not shown", R"({"groups":[{"keep":"Z","merge":["A","B"]}]})", {}, {}},
        {"strangers and keep removed from merge",
         R"({"groups":[{"keep":"A","merge":["A","Z","B"]}]})",
         {{"A", {"B"}, std::nullopt, std::nullopt}},
         {}},
        {"blank rename dropped", R"({"groups":[{"keep":"A","merge":["Z"],"title":"  ","goal":"\n"}]})", {}, {}},
        {"grouped task never retired, duplicates collapse, sorted",
         R"({"groups":[{"keep":"A","merge":["B"]}],"not_goals":["D","B","C","D","Z"]})",
         {{"A", {"B"}, std::nullopt, std::nullopt}},
         {"C", "D"}},
    };
    for (const Case& c : cases) {
        MergeWorld w;
        for (const char* k : {"A", "B", "C", "D"}) w.task(k);
        auto result = w.run(c.answer, true);
        EXPECT_EQ(result.groups, c.groups) << c.name;
        EXPECT_EQ(result.notGoals, c.notGoals) << c.name;
        EXPECT_EQ(result.raw, "raw:" + c.answer) << c.name;
        EXPECT_EQ(result.merged + result.retired, 0) << c.name;
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE label = 'Task'"), 4) << c.name << ": dry run wrote";
    }
}

TEST(TaskMerger, fewerThanTwoOpenTasksMakeNoCall) {
    MergeWorld w;
    w.task("A");
    w.task("done", {{"status", "done"}});
    UpkeepModel llm;
    EXPECT_EQ(TaskMerger::run(w.db.get(), llm, kNow - 604'800, kNow, false, ""), TaskMerger::Result{});
    EXPECT_TRUE(llm.calls.empty());
}

TEST(TaskMerger, aBatchRunRetiresAtMostTwoTasks) {
    MergeWorld w;
    std::string list;
    for (int i = 0; i < 50; ++i) {
        const std::string key = "t" + std::to_string(100 + i);
        w.task(key);
        list += (i ? ",\"" : "\"") + key + "\"";
    }
    auto result = w.run(R"({"groups":[],"not_goals":[)" + list + "]}");
    // All fifty are shown and validated; the batch run acts on the first two only.
    EXPECT_EQ(result.notGoals.size(), 50u);
    EXPECT_EQ(result.retired, 2);
    EXPECT_FALSE(w.get("Task", "t100"));
    EXPECT_FALSE(w.get("Task", "t101"));
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE label = 'Task'"), 48);
}

TEST(TaskMerger, projectsDecideWhetherTasksMerge) {
    struct Case {
        const char* name;
        std::optional<const char*> keptProject, mergedProject;
        bool manual = false;
        bool proposalNamesKept = false;
        bool merged;
        std::optional<std::string> keptProjectAfter;
    };
    const std::vector<Case> cases{
        {"different projects", "p1", "p2", false, false, false, "p1"},
        {"same project", "p1", "p1", false, false, true, "p1"},
        {"only merged linked: kept follows", std::nullopt, "p2", false, false, true, "p2"},
        {"only kept linked", "p1", std::nullopt, false, false, true, "p1"},
        {"manual decision blocks", std::nullopt, "p2", true, false, false, std::nullopt},
        {"pending proposal on kept blocks all", std::nullopt, std::nullopt, false, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        MergeWorld w;
        const auto a = w.task("A");
        const auto b = w.task("B");
        w.db.get().write([&](Connection& cn) {
            cn.exec("INSERT INTO app_projects VALUES ('p1', 0, '{}'), ('p2', 0, '{}')");
            if (c.keptProject) cn.run("INSERT INTO project_tasks VALUES (?, ?)", a, *c.keptProject);
            if (c.mergedProject) cn.run("INSERT INTO project_tasks VALUES (?, ?)", b, *c.mergedProject);
            if (c.manual) cn.run("INSERT INTO project_reviewed VALUES (?, 'manual')", TaskMerger::projectItemID(b));
            if (c.proposalNamesKept) {
                ProjectProposal p;
                p.id = "prop";
                p.title = "새 프로젝트";
                ProjectItem item;
                item.id = TaskMerger::projectItemID(a);
                item.title = "A";
                p.items = {item};
                ProjectStore::save(p, cn);
            }
        });
        std::int64_t merged = w.db.get().write([&](Connection& cn) {
            return TaskMerger::merge({"A", {"B"}, std::string("바뀐 제목"), std::nullopt}, cn, kNow);
        });
        EXPECT_EQ(merged == 1, c.merged) << c.name;
        EXPECT_EQ(w.get("Task", "A")->title == "바뀐 제목", !c.proposalNamesKept) << c.name;
        auto project = w.db.get().read([&](Connection& cn) {
            auto q = cn.prepare("SELECT project_id FROM project_tasks WHERE task_id = ?");
            q.bind(1, a);
            return q.step() ? q.optText(0) : std::nullopt;
        });
        EXPECT_EQ(project, c.keptProjectAfter) << c.name;
    }
}

TEST(TaskMerger, retiringMakesTheActivityOffTaskAndKeepsSharedNodes) {
    MergeWorld w;
    const auto t = w.task("T");
    const auto other = w.task("O");
    const auto session = w.node("Session", "s");
    const auto todo = w.node("LaterItem", "l");
    const auto onlyT = w.node("Topic", "only");
    const auto shared = w.node("Topic", "shared");
    const auto problem = w.node("Problem", "p");
    w.edge(session, t, "PART_OF");
    w.edge(todo, t, "FOR");
    w.edge(t, onlyT, "ABOUT");
    w.edge(t, shared, "ABOUT");
    w.edge(other, shared, "ABOUT");
    w.edge(session, problem, "HIT");
    w.raw(t);
    w.db.get().write([&](Connection& cn) {
        cn.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'T', 'app', 'term', 30, 1, 2, 1, 0)");
    });

    EXPECT_FALSE(w.db.get().write([](Connection& cn) { return TaskMerger::retire("nobody", cn, kNow); }));
    EXPECT_TRUE(w.db.get().write([](Connection& cn) { return TaskMerger::retire("T", cn, kNow); }));

    EXPECT_EQ(w.count("SELECT COUNT(*) FROM observations WHERE task_id IS NULL AND off_task = 1 AND "
                      "resource_relevant = 0"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM chat_messages WHERE task_id IS NULL"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM recordings WHERE task_id IS NULL"), 1);
    for (auto gone : {t, session, todo, onlyT, problem})
        EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE id = " + std::to_string(gone)), 0) << gone;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE id = " + std::to_string(shared)), 1);
    EXPECT_EQ(w.count("SELECT seconds FROM usage_ledger WHERE task_key = ''"), 30);
}

}  // namespace
}  // namespace tessaloom
