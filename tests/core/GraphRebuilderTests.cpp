#include "OrganizerTestSupport.hpp"

#include "TessaloomCore/Demo/DemoLLM.hpp"
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Ontology/GraphRebuilder.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;
using Kind = BatchOutcome::Kind;

namespace {

constexpr double kDay = 1'772'841'600;  // 2026-03-07 00:00 UTC

class RebuildTest : public OrganizerTest {
protected:
    // What a rebuild must give back: sessions with their props and their
    // time-carrying edges, task totals and project bindings.
    std::vector<std::string> snapshot() {
        return db.read([](Connection& c) {
            std::vector<std::string> out;
            auto q = c.prepare(
                "SELECT n.label || ' ' || n.key || ' ' || n.props FROM nodes n WHERE n.label IN ('Session', 'Task', 'Resource') "
                "UNION ALL SELECT e.type || ' ' || s.key || ' > ' || d.key || ' ' || e.weight FROM edges e "
                "JOIN nodes s ON s.id = e.src JOIN nodes d ON d.id = e.dst "
                "WHERE e.type IN ('PART_OF', 'USED', 'TOUCHED', 'ON', 'SWITCHED_TO', 'BELONGS_TO') ORDER BY 1");
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
    }

    GraphRebuilder rebuilder() {
        return GraphRebuilder{db, BatchConfig{}, "/home/u", [](const std::string&) { return false; }, PeriodCalendar::current(), {}};
    }
};

}  // namespace

TEST_F(RebuildTest, givesBackTheSessionsTotalsAndBindingsOfTheOriginalRuns) {
    DemoScenarios::seed(store, kDay, "/home/u");
    // A coding-assistant message judged on its own: its batch has no
    // observation, and its session must come back all the same. Its row
    // follows the first observation row (row 2).
    const auto message = chat(kDay + 7 * 3600, "대시보드 카드 컴포넌트 리팩터링해줘");
    now = kDay + 86400;
    {
        auto judge = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
            R"({"rows": [{"row": 2, "choice": "new", "reason": "코드 요청"}]})"});
        auto organizing = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
            R"({"tasks": [{"rows": [2], "title": "대시보드 리팩터링", "goal": "대시보드 개선"}]})",
            R"({"resources": [], "work": [{"task": "new-1", "summary": "리팩터링을 요청했다", "topics": ["리팩터링"]}]})"});
        auto o = organizer(organizing, BatchConfig{}, ActivityJudging::gpt(judge));
        const auto out = o->runIfDue(false);
        ASSERT_EQ(out.kind, Kind::ok) << out.text;
        ASSERT_GE(out.stats.deferredJudgmentRows.value_or(0), 1);
    }
    ASSERT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NOT NULL"), 0);
    ASSERT_GT(count("SELECT batch_id FROM chat_messages WHERE id = " + std::to_string(message)), 0);
    auto o = organizer(std::make_shared<DemoLLM>(), singleConfig());
    while (o->runIfDue(false).kind == Kind::ok) {
    }
    ASSERT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 0);

    const auto before = snapshot();
    const auto sessions = count("SELECT COUNT(*) FROM nodes WHERE label = 'Session'");
    const auto stats = rebuilder().rebuildFromAssignments(now);
    EXPECT_EQ(stats.batches, count("SELECT COUNT(*) FROM batches WHERE status = 'ok'"));
    EXPECT_EQ(stats.sessions, sessions);
    EXPECT_GT(stats.tasks, 2);
    const auto after = snapshot();
    EXPECT_EQ(after, before);
    EXPECT_GT(count("SELECT COUNT(*) FROM edges WHERE type = 'HIT'"), 0);

    // Once the day is sealed its sessions stay as they are and nothing is replayed.
    db.write([](Connection& c) {
        c.run("INSERT INTO consolidation_state(key, value) VALUES ('sealed_until', ?)",
              PeriodCalendar::current().day(kDay + 43200));
    });
    const auto sealed = rebuilder().rebuildFromAssignments(now);
    EXPECT_EQ(sealed.batches, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(RebuildTest, ledgerTotalsReplaceTheStoredOnes) {
    const auto ids = db.write([](Connection& c) {
        GraphTx tx(c);
        const auto a = tx.upsertNode("Task", "t_a", std::nullopt, "A", {{"active_seconds", JSONValue(99.0)}, {"project_seconds", JSONValue(JSONValue::Object{{"p", JSONValue(5.0)}})}}, 1);
        const auto b = tx.upsertNode("Task", "t_b", std::nullopt, "B", {{"active_seconds", JSONValue(42.0)}}, 1);
        tx.upsertNode("Project", "p", std::nullopt, "P", {}, 1);
        return std::make_pair(a, b);
    });
    GraphRebuilder r = rebuilder();
    r.taskTotals = [](Connection&, double) {
        return std::map<std::string, GraphRebuilder::TaskTotal>{{"t_a", {300, 0, {{"p", 120}}}}, {"t_gone", {1, 1, {}}}};
    };
    r.rebuildFromAssignments(5000);
    db.read([&](Connection& c) {
        GraphTx tx(c);
        const auto a = *tx.node(ids.first);
        EXPECT_EQ(a.props.at("active_seconds"), JSONValue(300.0));
        EXPECT_EQ(a.props.at("last_active"), JSONValue(5000.0)) << "no last time: now";
        EXPECT_EQ(a.props.at("project_seconds"), JSONValue(JSONValue::Object{{"p", JSONValue(120.0)}}));
        const auto b = *tx.node(ids.second);
        EXPECT_EQ(b.props.at("active_seconds"), JSONValue(0.0));
        EXPECT_FALSE(b.props.contains("project_seconds"));
        EXPECT_EQ(tx.edgesFrom(ids.first, "ON").size(), 1u);
        return 0;
    });
}
