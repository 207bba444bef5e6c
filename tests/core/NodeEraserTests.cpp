// Erasing single graph nodes with the raw records only they account for, in
// a real migrated database.
#include "support/TestSupport.hpp"

#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using testing::TempDatabase;

constexpr const char* home = "/home/u";
const std::string pageUrl = "https://example.com/guide";
const std::string otherUrl = "https://example.org/other";

struct Graph {
    TempDatabase db;
    std::int64_t task = 0, other = 0, s1 = 0, s2 = 0, onlyRes = 0, sharedRes = 0, app = 0, topic = 0;
    std::int64_t obsOnlyS1 = 0, obsInS2 = 0, obsOutside = 0;
    std::string pageKey;

    Graph() {
        pageKey = RuleClassifier::classify("org.mozilla.firefox", "Firefox", "Guide", pageUrl, std::nullopt, home)
                      .value()
                      .key;
        db.get().write([&](Connection& c) {
            GraphTx tx(c);
            task = tx.upsertNode("Task", "task-a", std::nullopt, "보고서", {{"active_seconds", JSONValue(30.0)}}, 1);
            other = tx.upsertNode("Task", "task-b", std::nullopt, "다른 일", {}, 1);
            s1 = tx.upsertNode("Session", "s1", std::nullopt, "s1",
                               {{"start", JSONValue(100.0)}, {"end", JSONValue(200.0)},
                                {"active_seconds", JSONValue(50.0)}},
                               1);
            s2 = tx.upsertNode("Session", "s2", std::nullopt, "s2",
                               {{"start", JSONValue(150.0)}, {"end", JSONValue(300.0)}}, 1);
            onlyRes = tx.upsertNode("Resource", pageKey, "WebPage", "Guide", {}, 1);
            sharedRes = tx.upsertNode("Resource", otherUrl, "WebPage", "Other", {}, 1);
            app = tx.upsertNode("App", "org.mozilla.firefox", std::nullopt, "Firefox", {}, 1);
            topic = tx.upsertNode("Topic", "topic:x", std::nullopt, "주제", {}, 1);
            tx.upsertNode("TaskType", "type:보고", std::nullopt, "보고", {}, 1);
            tx.upsertEdge(s1, task, "PART_OF", {}, 0, 1, false);
            tx.upsertEdge(s2, task, "PART_OF", {}, 0, 1, false);
            tx.upsertEdge(s1, onlyRes, "TOUCHED", {}, 1, 1, false);
            tx.upsertEdge(s1, sharedRes, "TOUCHED", {}, 1, 1, false);
            tx.upsertEdge(s2, sharedRes, "TOUCHED", {}, 1, 1, false);
            tx.upsertEdge(s1, app, "USED", {}, 1, 1, false);
            tx.upsertEdge(s2, app, "USED", {}, 1, 1, false);
            tx.upsertEdge(task, topic, "ABOUT", {}, 1, 1, false);
            ThemeGraph::attach(task, "학업", tx, 1);
            ThemeGraph::attach(other, "취업 준비", tx, 1);

            auto observation = [&](double ts, std::int64_t taskId, const char* bundle, const std::string& url,
                                   const char* shot) {
                c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, task_id, "
                      "screenshot_path) VALUES (?, 'poll', ?, 'Firefox', 'Guide', ?, ?, ?)",
                      ts, bundle, url, taskId, shot);
                return c.lastInsertRowid();
            };
            obsOnlyS1 = observation(120, task, "org.mozilla.firefox", pageUrl, "/d/shots/1.png");
            obsInS2 = observation(160, task, "org.mozilla.firefox", otherUrl, "/d/shots/2.png");
            obsOutside = observation(400, other, "org.gnome.Nautilus", pageUrl, "/d/shots/3.png");
            c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, "
                  "kind, created_at, uri) VALUES (1, 2, 1, 'org.mozilla.firefox', 'Firefox', 'x', 'y', 'page', 1, ?)",
                  pageKey);
            c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at, task_id) "
                  "VALUES (130, 'claude', 'a:b', 't', 1, ?)",
                  task);
            c.run("INSERT INTO recordings(started_at, audio_path, status, task_id) "
                  "VALUES (140, '/d/rec/r.m4a', 'done', ?)",
                  task);
            c.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'task-a', 'resource', ?, 30, 1, 2, 1, 0)", pageKey);
            c.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'task-a', 'resource', ?, 30, 1, 2, 1, 0)",
                  otherUrl);
            c.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'task-a', 'app', 'org.mozilla.firefox', 30, 1, 2, "
                  "1, 0)");
            c.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'task-b', 'app', 'org.gnome.Nautilus', 9, 1, 2, "
                  "1, 0)");
        });
    }

    std::int64_t count(const std::string& sql) {
        return db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
    bool exists(std::int64_t node) { return count("SELECT COUNT(*) FROM nodes WHERE id = " + std::to_string(node)); }

    // Every row a node erase may touch, as text.
    std::string state() {
        return db.get().read([&](Connection& c) {
            std::string out;
            for (const char* sql :
                 {"SELECT group_concat(id || label || key || COALESCE(props, ''), '|') FROM nodes",
                  "SELECT group_concat(id || src || dst || type, '|') FROM edges",
                  "SELECT group_concat(id, '|') FROM observations", "SELECT group_concat(id, '|') FROM screen_cards",
                  "SELECT group_concat(id, '|') FROM chat_messages", "SELECT group_concat(id, '|') FROM recordings",
                  "SELECT group_concat(target_key || seconds, '|') FROM usage_ledger"}) {
                auto q = c.prepare(sql);
                if (q.step()) out += q.optText(0).value_or("") + "\n";
            }
            return out;
        });
    }

    TaskEraser::Report erase(std::string_view label, std::string_view key, bool dry) {
        if (dry)
            return db.get().read([&](Connection& c) { return NodeEraser::erase(label, key, c, 1000, home, true); });
        return db.get().write([&](Connection& c) { return NodeEraser::erase(label, key, c, 1000, home, false); });
    }

    // A dry run writes nothing and reports exactly what the real run does.
    TaskEraser::Report dryThenReal(std::string_view label, std::string_view key) {
        const std::string before = state();
        auto dry = erase(label, key, true);
        EXPECT_EQ(state(), before) << label;
        auto real = erase(label, key, false);
        EXPECT_EQ(dry, real) << label;
        return real;
    }
};

TEST(NodeEraser, aSessionTakesItsOwnRowsAndTheNodesOnlyItReached) {
    Graph g;
    auto r = g.dryThenReal("Session", "s1");
    EXPECT_EQ(r.title, "s1");
    EXPECT_EQ(r.nodes, 2);  // the session and the page only it touched
    EXPECT_EQ(r.observations, 1);
    EXPECT_EQ(r.chats, 1);
    EXPECT_EQ(r.recordings, 1);
    EXPECT_EQ(r.files, (std::vector<std::string>{"/d/rec/r.m4a", "/d/shots/1.png"}));

    EXPECT_FALSE(g.exists(g.s1));
    EXPECT_FALSE(g.exists(g.onlyRes));
    EXPECT_TRUE(g.exists(g.sharedRes));
    EXPECT_TRUE(g.exists(g.app));
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(g.s2)), 3);
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM edges WHERE src = " + std::to_string(g.s1) +
                      " OR dst = " + std::to_string(g.s1)),
              0);
    // The row inside the other session's span stays with the task.
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM observations WHERE id = " + std::to_string(g.obsInS2)), 1);
    // 30 - 50 stops at 0.
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM nodes WHERE id = " + std::to_string(g.task) +
                      " AND json_extract(props, '$.active_seconds') = 0"),
              1);
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM usage_ledger"), 4);
}

TEST(NodeEraser, aResourceTakesItsClassifiedRowsCardsAndLedger) {
    Graph g;
    auto r = g.dryThenReal("Resource", g.pageKey);
    EXPECT_EQ(r.title, "Guide");
    EXPECT_EQ(r.nodes, 1);
    EXPECT_EQ(r.observations, 2);  // both addresses of the page, whatever the task
    EXPECT_EQ(r.cards, 1);
    EXPECT_EQ(r.files, (std::vector<std::string>{"/d/shots/1.png", "/d/shots/3.png"}));
    EXPECT_FALSE(g.exists(g.onlyRes));
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM observations"), 1);
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM usage_ledger WHERE target_kind = 'resource'"), 1);
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM edges WHERE dst = " + std::to_string(g.onlyRes)), 0);
}

TEST(NodeEraser, anAppTakesEveryRowOfItsBundleAndItsLedger) {
    Graph g;
    auto r = g.dryThenReal("App", "org.mozilla.firefox");
    EXPECT_EQ(r.nodes, 1);
    EXPECT_EQ(r.observations, 2);
    EXPECT_EQ(r.cards, 1);
    EXPECT_FALSE(g.exists(g.app));
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM usage_ledger WHERE target_kind = 'app'"), 1);
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM usage_ledger WHERE target_key = 'org.gnome.Nautilus'"), 1);
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM screen_cards"), 0);
}

TEST(NodeEraser, tasksAndThemesGoToTheTaskEraser) {
    {
        Graph g;
        auto r = g.dryThenReal("Task", "task-a");
        EXPECT_EQ(r.tasks, std::vector<std::string>{"보고서"});
        EXPECT_FALSE(g.exists(g.task));
        EXPECT_TRUE(g.exists(g.other));
        EXPECT_EQ(g.count("SELECT COUNT(*) FROM nodes WHERE label = 'Theme' AND title = '학업'"), 0);
    }
    {
        Graph g;
        auto r = g.dryThenReal("Theme", "학업");
        EXPECT_EQ(r.title, "학업");
        EXPECT_EQ(r.tasks, std::vector<std::string>{"보고서"});
        EXPECT_FALSE(g.exists(g.task));
        EXPECT_EQ(g.count("SELECT COUNT(*) FROM observations WHERE task_id = " + std::to_string(g.task)), 0);
        EXPECT_EQ(g.count("SELECT COUNT(*) FROM nodes WHERE label = 'Theme'"), 1);
    }
}

TEST(NodeEraser, taxonomyAndMissingNodesAreLeftAlone) {
    EXPECT_FALSE(NodeEraser::canErase("TaskType"));
    EXPECT_FALSE(NodeEraser::canErase("ResourceType"));
    EXPECT_TRUE(NodeEraser::canErase("Topic"));
    Graph g;
    const std::string before = g.state();
    auto r = g.erase("TaskType", "type:보고", false);
    EXPECT_FALSE(r.erasable);
    EXPECT_EQ(r.title, "보고");
    EXPECT_EQ(r.nodes, 0);
    EXPECT_EQ(g.erase("Topic", "topic:none", false), TaskEraser::Report{});
    EXPECT_EQ(g.state(), before);
}

TEST(NodeEraser, otherNodesGoAloneWithTheirEdges) {
    Graph g;
    auto r = g.dryThenReal("Topic", "topic:x");
    EXPECT_EQ(r.nodes, 1);
    EXPECT_EQ(r.observations, 0);
    EXPECT_FALSE(g.exists(g.topic));
    EXPECT_EQ(g.count("SELECT COUNT(*) FROM edges WHERE type = 'ABOUT'"), 0);
    EXPECT_TRUE(g.exists(g.task));
}

TEST(NodeEraser, oddResourceKeysFindOnlyWhatTheyName) {
    Graph g;
    struct Case {
        std::string key;
        std::int64_t chats, recordings;
    };
    const std::vector<Case> cases = {
        {"chat:claude:a:b", 1, 0},  // the session id keeps its colon
        {"chat:claude", 0, 0},
        {"chat::a:b", 0, 0},
        {"recording:abc", 0, 0},  // falls back to classified observations: none match
    };
    g.db.get().write([&](Connection& c) {
        GraphTx tx(c);
        for (const Case& k : cases) tx.upsertNode("Resource", k.key, std::nullopt, k.key, {}, 1);
        c.run("INSERT INTO recordings(started_at, audio_path, status) VALUES (1, '/d/rec/x.m4a', 'done')");
        tx.upsertNode("Resource", "recording:" + std::to_string(c.lastInsertRowid()), std::nullopt, "rec", {}, 1);
    });
    for (const Case& k : cases) {
        auto r = g.erase("Resource", k.key, true);
        EXPECT_EQ(r.chats, k.chats) << k.key;
        EXPECT_EQ(r.recordings, k.recordings) << k.key;
        EXPECT_EQ(r.observations, 0) << k.key;
    }
    const auto rec = g.count("SELECT MAX(id) FROM recordings");
    auto r = g.erase("Resource", "recording:" + std::to_string(rec), false);
    EXPECT_EQ(r.recordings, 1);
    EXPECT_EQ(r.files, std::vector<std::string>{"/d/rec/x.m4a"});
}

}  // namespace
}  // namespace tessaloom
