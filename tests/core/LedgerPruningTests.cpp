#include "core/ConsolidationTestSupport.hpp"

#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/Consolidator.hpp"
#include "TessaloomCore/Memory/LedgerPruning.hpp"
#include "TessaloomCore/Storage/RetentionState.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// A consolidation run whose retention steps go through the real pruner, on a
// real migrated database: two hours of judged work in January, looked at in
// late May, when the standard policy lets the January observations go.
struct LedgerPruningTest : ::testing::Test {
    ActivityWorld w{"UTC"};
    double now = 0;
    std::shared_ptr<ScriptedDigestModel> llm = std::make_shared<ScriptedDigestModel>();
    std::shared_ptr<PrunerRetention> retention = std::make_shared<PrunerRetention>(w.db.get(), w.ledger);
    Consolidator consolidator{w.db.get(), llm, w.ledger, [this] { return now; }, retention};

    void SetUp() override {
        const auto a = w.task("task-a", "업무 A");
        for (const char* day : {"2026-01-06", "2026-01-13"}) w.activity(at(day, 9), at(day, 10), a);
        llm->answers.assign(10, [] {
            return std::string(R"({"summary":"업무를 이어갔습니다.","progress":[{"text":"작업함",)"
                               R"("status":"in_progress","anchors":["task-a"]}],"problems":[],"open_items":[]})");
        });
    }

    double at(const char* day, int hour) const { return *w.ledger.calendar.dayStart(day) + hour * 3600; }
    std::int64_t count(const char* sql) {
        return w.db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
    static bool mentions(const Consolidator::Report& r, const std::string& text) {
        return std::any_of(r.notes.begin(), r.notes.end(),
                           [&](const std::string& n) { return n.find(text) != std::string::npos; });
    }
};

}  // namespace

TEST_F(LedgerPruningTest, prunesSummarisedWeeksOnlyAfterGraceAndConsentAndKeepsTheirUsage) {
    now = at("2026-05-20", 12);
    const auto first = consolidator.run(true, false, std::nullopt);
    EXPECT_EQ(first.weekly, 2);
    EXPECT_EQ(first.prunedDays, 0);
    // The summaries were just checked: their weeks wait out the grace days.
    EXPECT_TRUE(mentions(first, "2026-W02 주는 요약 확인 뒤 유예 기간(7일) 중이에요"));

    now += 8 * 86400;
    const auto second = consolidator.run(true, false, std::nullopt);
    EXPECT_EQ(second.prunedDays, 0);
    EXPECT_TRUE(mentions(second, "정리할 원문이 있지만 아직 동의하지 않았어요"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations"), 120);
    const auto taskSeconds = [&] {
        return w.db.get().read([&](Connection& c) { return w.ledger.taskTotals(c, now); }).at("task-a").seconds;
    };
    const double before = taskSeconds();
    EXPECT_GE(before, 7200);

    w.db.get().write([&](Connection& c) {
        c.run("INSERT INTO consolidation_state(key, value) VALUES (?, '1')", RetentionState::firstPruneConsentedAt);
    });
    now += 3600;
    const auto third = consolidator.run(true, false, std::nullopt);
    EXPECT_FALSE(mentions(third, "실패")) << third.notes.front();
    EXPECT_EQ(third.prunedDays, 2);
    EXPECT_EQ(third.pruned.at("observations"), 120);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations"), 0);

    // The pruned days' usage was frozen from the records before they went.
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_ledger WHERE day IN ('2026-01-06', '2026-01-13') AND frozen = 0"), 0);
    EXPECT_EQ(count("SELECT CAST(SUM(seconds) AS INTEGER) FROM usage_ledger WHERE task_key = 'task-a' "
                    "AND target_kind = 'task'"),
              static_cast<std::int64_t>(before));
    EXPECT_EQ(taskSeconds(), before);
    EXPECT_EQ(w.db.get().read([](Connection& c) { return RetentionState::value(c, RetentionState::sealedUntil); }),
              "2026-01-13");

    // A later run finds nothing more to prune and leaves the frozen figures as they are.
    now += 86400;
    const auto fourth = consolidator.run(true, false, std::nullopt);
    EXPECT_EQ(fourth.prunedDays, 0);
    EXPECT_EQ(taskSeconds(), before);
}

TEST_F(LedgerPruningTest, theStoredPolicyDecidesWhatIsPlanned) {
    w.db.get().write([](Connection& c) {
        RetentionPolicy keepAll;
        keepAll.screenTextDays = keepAll.batchLogDays = keepAll.observationDays = keepAll.screenCardDays =
            keepAll.aiRequestDays = keepAll.fileEventDays = std::nullopt;
        keepAll.narrateDigests = false;
        keepAll.save(c);
        c.run("INSERT INTO consolidation_state(key, value) VALUES (?, '1')", RetentionState::firstPruneConsentedAt);
    });
    now = at("2026-05-20", 12);
    const auto policy = w.db.get().read([&](Connection& c) { return retention->loadPolicy(c); });
    EXPECT_FALSE(policy.narrateDigests);
    consolidator.run(true, false, std::nullopt);
    now += 30 * 86400;
    const auto r = consolidator.run(true, false, std::nullopt);
    EXPECT_EQ(llm->calls, 0);  // narration off in the stored policy
    EXPECT_EQ(r.prunedDays, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations"), 120);
}
