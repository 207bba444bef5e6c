#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/Pruner.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/BigramIndexCheck.hpp"
#include "support/QueryPlans.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tessaloom;
using tessaloom::testing::TempDatabase;

namespace {

// The usage ledger as pruning sees it: tasks with ledger time in a week, and
// the freeze of a day, over the real `usage_ledger` table.
class TableLedger : public PruneLedger {
public:
    const PeriodCalendar& calendar() const override { return calendar_; }
    std::vector<std::string> activeTasks(Connection& c, const PeriodCalendar::Period& week) const override {
        std::vector<std::string> out;
        auto q = c.prepare(
            "SELECT DISTINCT task_key FROM usage_ledger WHERE task_key != '' AND day >= ? AND day <= ? ORDER BY "
            "task_key");
        q.bindAll(week.days.front(), week.days.back());
        while (q.step()) out.push_back(q.text(0));
        return out;
    }
    void freeze(Connection& c, const std::string& day) const override {
        // The day's raw rows must still be there when its figures are kept.
        frozen.push_back({day, c.scalarInt("SELECT COUNT(*) FROM observations WHERE ts >= ? AND ts < ?",
                                           *calendar_.dayStart(day), *calendar_.dayEnd(day))
                                   .value_or(0)});
        c.run("UPDATE usage_ledger SET frozen = 1 WHERE day = ?", day);
    }

    struct Frozen {
        std::string day;
        std::int64_t observationsThen;
    };
    mutable std::vector<Frozen> frozen;

private:
    PeriodCalendar calendar_{"Asia/Seoul"};
};

// A real database with a month of activity in every category:
// 2025-W02 organised and sealed, W03 never batched, W04 organised without
// tasks, W05 with summaries that failed validation.
class PrunerTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.get().write([&](Connection& c) {
            batch = insertBatch(c, at("2025-01-01", 9));
            for (const char* key : {"T1", "T2", "T3"})
                c.run("INSERT INTO nodes(label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, 0, 0)", key,
                      std::string(key) == "T2" ? "아주 긴 업무 제목이 서른 글자를 넘어서 잘려야 하는 경우를 확인합니다" : key);
            t1 = *c.scalarInt("SELECT id FROM nodes WHERE key = 'T1'");

            // W02: organised, task T1 sealed on 2025-01-15.
            for (const char* day : {"2025-01-07", "2025-01-08"}) activity(c, day, batch, t1);
            ledger(c, "2025-01-07", "T1");
            digest(c, "2025-W02", "T1", "verified", 1, at("2025-01-15", 10));
            // A text snapshot that a recent observation shows as well.
            shared = insertText(c, "shared", at("2025-01-07", 9));
            observation(c, at("2025-01-07", 11), shared, batch, std::nullopt);
            observation(c, at("2025-05-30", 11), shared, batch, std::nullopt);

            // W03: the batcher never ran over it.
            activity(c, "2025-01-14", std::nullopt, std::nullopt);

            // W04: organised, no task active.
            activity(c, "2025-01-21", batch, std::nullopt);

            // W05: both tasks' summaries failed validation three times.
            activity(c, "2025-01-28", batch, std::nullopt);
            ledger(c, "2025-01-28", "T2");
            ledger(c, "2025-01-28", "T3");
            digest(c, "2025-W05", "T2", "draft", 3, std::nullopt);
            digest(c, "2025-W05", "T3", "draft", 4, std::nullopt);
        });
    }

    double at(const std::string& day, int hour) const { return *cal().dayStart(day) + hour * 3600.0; }
    const PeriodCalendar& cal() const { return ledgerImpl.calendar(); }

    static std::int64_t insertBatch(Connection& c, double ts) {
        c.run("INSERT INTO batches(started_at, status, user_prompt, raw_response, system_prompt, llm_patch) "
              "VALUES (?, 'done', 'prompt', 'answer', 'system', 'patch')",
              ts);
        return c.lastInsertRowid();
    }
    static std::int64_t insertText(Connection& c, const std::string& text, double ts) {
        c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)", text + "#", text, ts);
        return c.lastInsertRowid();
    }
    static std::int64_t observation(Connection& c, double ts, std::optional<std::int64_t> textId,
                                    std::optional<std::int64_t> batchId, std::optional<std::int64_t> taskId,
                                    std::optional<std::int64_t> cardId = std::nullopt) {
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, text_id, batch_id, "
              "task_id, card_id) VALUES (?, 'poll', 'firefox', 'Firefox', 'title', ?, ?, ?, ?)",
              ts, textId, batchId, taskId, cardId);
        return c.lastInsertRowid();
    }
    // One day of every kind of raw record.
    void activity(Connection& c, const std::string& day, std::optional<std::int64_t> batchId,
                  std::optional<std::int64_t> taskId) {
        const double t = at(day, 10);
        c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, kind, "
              "created_at) VALUES (?, ?, 1, 'firefox', 'Firefox', 'reading', 'content', 'page', ?)",
              t, t + 60, t);
        const auto card = c.lastInsertRowid();
        const auto text = insertText(c, "screen " + day, t);
        const auto obs = observation(c, t, text, batchId, taskId, card);
        c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at, batch_id, task_id) "
              "VALUES (?, 'claude', ?, 'please fix', ?, ?, ?)",
              t, day, t, batchId, taskId);
        c.run("INSERT INTO file_events(ts, path, kind, observation_id) VALUES (?, '/home/u/Downloads/a.pdf', "
              "'download', ?)",
              t, obs);
        c.run("INSERT INTO file_suggestions(ts, path, file_name, suggested_folder, confidence, source, status) "
              "VALUES (?, '/home/u/Downloads/a.pdf', 'a.pdf', '/home/u/Documents', 0.9, 'llm', 'pending')",
              t);
        c.run("INSERT INTO idle_spans(start_ts, end_ts) VALUES (?, ?)", t + 100, t + 200);
        insertBatch(c, t);
    }
    static void ledger(Connection& c, const std::string& day, const std::string& task) {
        c.run("INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at) "
              "VALUES (?, ?, 'app', 'firefox', 600, 0, 0)",
              day, task);
    }
    void digest(Connection& c, const std::string& week, const std::string& task, const std::string& status,
                int attempts, std::optional<double> verifiedAt) {
        const auto p = *cal().period(week);
        c.run("INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, "
              "metrics, anchors, status, prompt_version, input_hash, attempts, created_at, verified_at) "
              "VALUES ('week', ?, ?, ?, 'Asia/Seoul', ?, 't', 'b', '{}', '{}', '[]', ?, 1, 'h', ?, 0, ?)",
              week, p.start, p.end, task, status, attempts, verifiedAt);
    }
    void consent() {
        db.get().write([](Connection& c) {
            c.run("INSERT INTO consolidation_state(key, value) VALUES ('first_prune_consented_at', '1')");
        });
    }
    std::int64_t rows(const std::string& sql) {
        return db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
    std::optional<std::string> state(const std::string& key) {
        return db.get().read([&](Connection& c) { return RetentionState::value(c, key); });
    }

    static RetentionPolicy monthPolicy() {
        RetentionPolicy p;
        p.screenTextDays = p.batchLogDays = p.observationDays = p.screenCardDays = p.aiRequestDays =
            p.fileEventDays = 30;
        p.graceDays = 7;
        return p;
    }

    TempDatabase db;
    TableLedger ledgerImpl;
    Pruner pruner{db.get(), ledgerImpl};
    std::int64_t batch = 0;
    std::int64_t t1 = 0;
    std::int64_t shared = 0;
    const double now = *PeriodCalendar("Asia/Seoul").dayStart("2025-06-01");
};

}  // namespace

TEST_F(PrunerTest, plansOnlySealedWeeksAndSetsAsideUnorganisedAndFailedOnes) {
    const auto plan = pruner.plan(now, monthPolicy());

    std::vector<std::string> days;
    for (const auto& d : plan.days) days.push_back(d.day);
    // The two batches of 2025-01-01 lie in W01, whose grace has long passed.
    EXPECT_EQ(days, (std::vector<std::string>{"2025-01-01", "2025-01-07", "2025-01-08", "2025-01-21"}));
    EXPECT_EQ(plan.days[0].categories, std::vector<PruneCategory>{PruneCategory::batchLog});
    EXPECT_EQ(plan.days[1].categories,
              (std::vector<PruneCategory>{PruneCategory::aiRequests, PruneCategory::batchLog, PruneCategory::fileEvents,
                                          PruneCategory::observations, PruneCategory::screenCards,
                                          PruneCategory::screenText}));
    EXPECT_EQ(plan.keptWeeks, (std::vector<std::string>{"2025-W03", "2025-W05"}));
    ASSERT_EQ(plan.keptReasons.size(), 2u);
    EXPECT_EQ(plan.keptReasons[0], "2025-W03 주에 아직 정리되지 않은 기록이 있어 이 주 원문은 남겨 뒀어요");
    EXPECT_EQ(plan.keptReasons[1],
              "2025-W05 주 '아주 긴 업무 제목이 서른 글자를 넘어서 잘려야 하는 ' 외 1개 요약이 검증을 통과하지 못해 "
              "이 주 원문은 남겨 뒀어요. 업무 탭 요약의 '고치기'에서 확인하고 저장하면 유예 기간 뒤 정리돼요");
    EXPECT_FALSE(plan.blockedReason);
    EXPECT_TRUE(plan.consentNeeded);
    // Three days of activity (one with a second observation) and the W01 batch.
    EXPECT_EQ(plan.counts.at(PruneCategory::observations), 4);
    EXPECT_EQ(plan.counts.at(PruneCategory::batchLog), 4);
    EXPECT_EQ(plan.counts.at(PruneCategory::fileEvents), 6);
    for (const auto& [category, n] : plan.counts) EXPECT_GT(n, 0) << toString(category);
    EXPECT_GT(plan.estimatedBytes, 0);
}

TEST_F(PrunerTest, aWeekWaitingForItsSummaryStopsTheWalk) {
    db.get().write([](Connection& c) { c.run("UPDATE digests SET status = 'draft', attempts = 1 WHERE period = '2025-W02'"); });
    auto plan = pruner.plan(now, monthPolicy());
    EXPECT_EQ(plan.blockedReason, "2025-W02 주의 요약이 아직 초안이에요");
    ASSERT_EQ(plan.days.size(), 1u);  // W01 only; W04 is never reached
    EXPECT_FALSE(plan.counts.contains(PruneCategory::observations));

    // Sealed, but inside the grace days.
    db.get().write([&](Connection& c) {
        c.run("UPDATE digests SET status = 'verified', verified_at = ? WHERE period = '2025-W02'", now - 86400.0);
    });
    plan = pruner.plan(now, monthPolicy());
    EXPECT_EQ(plan.blockedReason, "2025-W02 주는 요약 확인 뒤 유예 기간(7일) 중이에요");

}

TEST(Pruner, aWeekNotYetClosedWaits) {
    TempDatabase db;
    TableLedger ledger;
    const auto& cal = ledger.calendar();
    const double monday = *cal.dayStart("2025-03-03");
    db.get().write([&](Connection& c) {
        c.run("INSERT INTO batches(started_at, status) VALUES (?, 'done')", monday);
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, batch_id) VALUES (?, 'poll', 'a', 'a', 1)",
              monday + 3600);
    });
    RetentionPolicy policy;
    policy.setDays(RetentionPolicy::Item::observations, 7);
    const double now = cal.week(monday).end + 86400.0;
    const auto plan = Pruner(db.get(), ledger).plan(now, policy);
    EXPECT_TRUE(plan.isEmpty());
    EXPECT_EQ(plan.blockedReason, "2025-W10 주가 아직 닫히지 않았어요");
    EXPECT_TRUE(plan.counts.empty());
}

TEST_F(PrunerTest, emptyAndForeverPoliciesPlanNothing) {
    RetentionPolicy forever = monthPolicy();
    for (auto item : RetentionPolicy::allItems) forever.setDays(item, std::nullopt);
    consent();
    auto plan = pruner.plan(now, forever);
    EXPECT_TRUE(plan.isEmpty());
    EXPECT_FALSE(plan.consentNeeded);

    TempDatabase empty;
    Pruner fresh(empty.get(), ledgerImpl);
    plan = fresh.plan(now);
    EXPECT_TRUE(plan.isEmpty());
    EXPECT_TRUE(plan.consentNeeded);
}

TEST_F(PrunerTest, executionNeedsConsentAndRemovesExactlyThePlannedDays) {
    const auto plan = pruner.plan(now, monthPolicy());
    const auto before = rows("SELECT COUNT(*) FROM observations");
    EXPECT_THROW(pruner.execute(plan, now), PruneError);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM observations"), before);
    EXPECT_TRUE(pruner.execute(PrunePlan{}, now).counts.empty());

    consent();
    const auto result = pruner.execute(plan, now);
    EXPECT_EQ(result.days, 4);
    EXPECT_EQ(result.sealedUntil, "2025-01-21");
    EXPECT_EQ(result.counts.at(PruneCategory::observations), 4);
    EXPECT_EQ(result.counts.at(PruneCategory::aiRequests), 3);
    EXPECT_EQ(result.counts.at(PruneCategory::screenCards), 3);
    EXPECT_EQ(result.counts.at(PruneCategory::fileEvents), 6);
    // The observations went first and took their texts with them; the shared
    // text stays for the May observation.
    EXPECT_EQ(result.counts.at(PruneCategory::screenText), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM text_snapshots WHERE text LIKE 'screen 2025-01-0%' OR text = 'screen "
                   "2025-01-21'"),
              0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM text_snapshots WHERE id = " + std::to_string(shared)), 1);
    // The short-word indexes name only what is left.
    EXPECT_EQ(tessaloom::testing::bigramIndexDifferences(db.get(), {"sc", "sh", "ti", "re", "co"}), "");

    // The ledger of each day was frozen while its rows were still there, and
    // a batch-only day froze nothing.
    std::vector<std::string> frozenDays;
    for (const auto& f : ledgerImpl.frozen) {
        frozenDays.push_back(f.day);
        EXPECT_GT(f.observationsThen, 0) << f.day;
    }
    EXPECT_EQ(frozenDays, (std::vector<std::string>{"2025-01-07", "2025-01-08", "2025-01-21"}));
    EXPECT_EQ(rows("SELECT frozen FROM usage_ledger WHERE day = '2025-01-07'"), 1);

    // Nothing of the unorganised week W03, nor of W05, was touched.
    const double w03 = at("2025-01-14", 0), w06 = at("2025-02-03", 0);
    for (const char* table : {"observations", "chat_messages", "file_events", "file_suggestions"})
        EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM ") + table + " WHERE ts >= " + std::to_string(w03) +
                       " AND ts < " + std::to_string(w06)),
                  2)
            << table;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM idle_spans"), 2);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM batches WHERE user_prompt IS NOT NULL"), 2);
    // The W01 batch keeps its patch: its day came before any day was sealed.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM batches WHERE llm_patch IS NOT NULL"), 3);

    EXPECT_EQ(state("observations_pruned_until"), "2025-01-21");
    EXPECT_EQ(state("batches_pruned_until"), "2025-01-21");

    // Again: nothing more goes but that patch, now that its day is sealed;
    // no key moves.
    const auto again = pruner.execute(plan, now);
    for (const auto& [category, n] : again.counts)
        EXPECT_EQ(n, category == PruneCategory::batchLog ? 1 : 0) << toString(category);
    EXPECT_EQ(state("text_pruned_until"), "2025-01-21");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM text_snapshots"), 3);

    // An earlier day never moves a key back.
    db.get().write([&](Connection& c) { observation(c, at("2025-01-02", 9), std::nullopt, batch, std::nullopt); });
    pruner.execute(PrunePlan{{{"2025-01-02", {PruneCategory::observations}}}, {}, 0, {}, {}, {}, false}, now);
    EXPECT_EQ(state("observations_pruned_until"), "2025-01-21");
}

TEST_F(PrunerTest, aWeekPutBackInTheQueueAfterPlanningIsNotPruned) {
    const auto plan = pruner.plan(now, monthPolicy());
    consent();
    db.get().write([](Connection& c) { c.run("UPDATE chat_messages SET batch_id = NULL WHERE session_id = '2025-01-21'"); });
    const auto result = pruner.execute(plan, now);
    EXPECT_EQ(result.days, 3);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM observations WHERE window_title = 'title' AND ts >= " +
                   std::to_string(at("2025-01-21", 0)) + " AND ts < " + std::to_string(at("2025-01-22", 0))),
              1);
}

TEST_F(PrunerTest, pinsSpareTheirDaysAndTheirTasksRows) {
    db.get().write([&](Connection& c) {
        c.run("INSERT INTO retention_pins(kind, key, created_at) VALUES ('period', '2025-01-08..2025-01-08', 1)");
        c.run("INSERT INTO retention_pins(kind, key, created_at) VALUES ('task', 'T1', 2)");
    });
    const auto plan = pruner.plan(now, monthPolicy());
    std::vector<std::string> days;
    for (const auto& d : plan.days) days.push_back(d.day);
    EXPECT_EQ(days, (std::vector<std::string>{"2025-01-01", "2025-01-07", "2025-01-21"}));
    // 01-07's task row is pinned; its task-less second observation is not.
    EXPECT_EQ(plan.counts.at(PruneCategory::observations), 2);

    consent();
    pruner.execute(plan, now);
    const auto day7 = " WHERE ts >= " + std::to_string(at("2025-01-07", 0)) + " AND ts < " +
                      std::to_string(at("2025-01-08", 0));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM observations" + day7), 1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM chat_messages" + day7), 1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM screen_cards WHERE ts_start >= " + std::to_string(at("2025-01-07", 0)) +
                   " AND ts_start < " + std::to_string(at("2025-01-08", 0))),
              1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM file_events" + day7), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM batches WHERE user_prompt IS NOT NULL AND started_at >= " +
                   std::to_string(at("2025-01-07", 0)) + " AND started_at < " + std::to_string(at("2025-01-08", 0))),
              0);
    // The pinned day keeps everything.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM observations WHERE ts >= " + std::to_string(at("2025-01-08", 0)) +
                   " AND ts < " + std::to_string(at("2025-01-09", 0))),
              1);
}

TEST_F(PrunerTest, reclaimVacuumsOnceThenOnlyIncrementally) {
    consent();
    pruner.execute(pruner.plan(now, monthPolicy()), now);

    auto r = pruner.reclaimSpace(std::int64_t{1});
    EXPECT_FALSE(r.vacuumed);
    EXPECT_EQ(r.note, "디스크 여유가 DB 크기의 두 배보다 적어 전체 정리를 다음으로 미뤘어요");

    r = pruner.reclaimSpace(std::int64_t{1} << 40);
    EXPECT_TRUE(r.vacuumed);
    EXPECT_FALSE(r.note);
    EXPECT_GT(r.after, 0);
    EXPECT_EQ(db.get().write([](Connection& c) { return *c.scalarInt("PRAGMA auto_vacuum"); }), 2);

    r = pruner.reclaimSpace(std::int64_t{1});
    EXPECT_FALSE(r.vacuumed);
    EXPECT_FALSE(r.note);
    // The log is truncated at the end of every reclaim.
    EXPECT_EQ(std::filesystem::file_size(db.filePath() + "-wal"), 0u);
}

TEST(Pruner, vacuumWaitsForRoomItCanProve) {
    struct Case {
        bool onDisk;
        std::optional<std::int64_t> free;
        std::int64_t size;
        bool postponed;
    };
    const Case cases[] = {
        {true, 3'000'000'000, 1'000'000'000, false},
        {true, 1'500'000'000, 1'000'000'000, true},
        {true, std::nullopt, 1'000'000'000, true},
        {false, std::nullopt, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pruner::vacuumPostponed(c.onDisk, c.free, c.size).has_value(), c.postponed)
            << c.onDisk << " " << c.free.value_or(-1);
    EXPECT_EQ(*Pruner::vacuumPostponed(true, std::nullopt, 1), "디스크 여유 공간을 알 수 없어 전체 정리를 다음으로 미뤘어요");
}

TEST(Pruner, deletesTextsInSlicesAndKeepsReferencedOnes) {
    auto db = TLDatabase::inMemory();
    db->write([](Connection& c) {
        c.run("INSERT INTO batches(started_at, status) VALUES (0, 'done')");
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 1203; ++i) {
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', 'x', 0)",
                  "h" + std::to_string(i));
            ids.push_back(c.lastInsertRowid());
        }
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, text_id) VALUES (0, 'poll', 'a', 'a', ?)",
              ids[700]);
        EXPECT_EQ(Pruner::deleteUnreferencedTexts(ids, c), 1202);
        EXPECT_EQ(Pruner::deleteUnreferencedTexts({}, c), 0);
    });
    EXPECT_EQ(sqlIdListSlices({1, 2, 3, 4, 5}, 2), (std::vector<std::string>{"(1,2)", "(3,4)", "(5)"}));
    EXPECT_TRUE(sqlIdListSlices({}).empty());
    EXPECT_EQ(Pruner::notPinned("task_id", {}), "");
    EXPECT_EQ(Pruner::notPinned("o.task_id", {3, 9}), " AND (o.task_id IS NULL OR o.task_id NOT IN (3,9))");
}

TEST_F(PrunerTest, anyRowTheBatcherHasNotJudgedKeepsItsWeek) {
    const std::string w04 = std::to_string(at("2025-01-22", 10));
    struct Case {
        std::string apply;
        std::string revert;
        bool kept;
    };
    const Case cases[] = {
        {"INSERT INTO recordings(id, started_at, audio_path, status, transcript) VALUES (77, " + w04 +
             ", '/r.m4a', 'ready', '회의 내용')",
         "DELETE FROM recordings WHERE id = 77", true},
        {"INSERT INTO recordings(id, started_at, audio_path, status) VALUES (77, " + w04 + ", '/r.m4a', 'transcribing')",
         "DELETE FROM recordings WHERE id = 77", true},
        // A silent or too-short recording is ready with nothing to judge: the
        // organizer never reads it, so it must not hold its week forever.
        {"INSERT INTO recordings(id, started_at, audio_path, status) VALUES (77, " + w04 + ", '/r.m4a', 'ready')",
         "DELETE FROM recordings WHERE id = 77", false},
        {"INSERT INTO recordings(id, started_at, audio_path, status, transcript) VALUES (77, " + w04 +
             ", '/r.m4a', 'ready', ' ' || char(10) || char(9))",
         "DELETE FROM recordings WHERE id = 77", false},
        // A recording that failed is never judged; it holds nothing back.
        {"INSERT INTO recordings(id, started_at, audio_path, status) VALUES (77, " + w04 + ", '/r.m4a', 'failed')",
         "DELETE FROM recordings WHERE id = 77", false},
        {"UPDATE chat_messages SET batch_id = NULL WHERE session_id = '2025-01-21'",
         "UPDATE chat_messages SET batch_id = " + std::to_string(batch) + " WHERE session_id = '2025-01-21'", true},
    };
    for (const auto& c : cases) {
        db.get().write([&](Connection& conn) { conn.exec(c.apply); });
        const auto plan = pruner.plan(now, monthPolicy());
        const bool kept = std::find(plan.keptWeeks.begin(), plan.keptWeeks.end(), "2025-W04") != plan.keptWeeks.end();
        EXPECT_EQ(kept, c.kept) << c.apply;
        EXPECT_EQ(std::none_of(plan.days.begin(), plan.days.end(), [](const auto& d) { return d.day == "2025-01-21"; }),
                  c.kept)
            << c.apply;
        db.get().write([&](Connection& conn) { conn.exec(c.revert); });
    }
}

// Screenshots go with their pruned rows; a file that a kept row still shows
// (in whatever spelling), one of a week set aside, and one outside the data
// folder stay.
TEST_F(PrunerTest, prunedRowsTakeTheirScreenshotFilesAlong) {
    namespace fs = std::filesystem;
    tessaloom::testing::TempDir elsewhere;
    const fs::path captures = db.folder() / "captures";
    fs::create_directories(captures);
    const fs::path own = captures / "own.jpg", card = captures / "card.jpg", shared = captures / "shared.jpg",
                   spelt = captures / "spelt.jpg", waiting = captures / "w03.jpg", outside = elsewhere / "outside.jpg";
    for (const auto& p : {own, card, shared, spelt, waiting, outside}) std::ofstream(p) << "jpeg";
    const auto shot = [&](const char* table, const char* column, double ts, const fs::path& p) {
        db.get().write([&](Connection& c) {
            c.run(std::string("UPDATE ") + table + " SET screenshot_path = ? WHERE " + column + " = ?", p.string(), ts);
        });
    };
    shot("observations", "ts", at("2025-01-07", 10), own);
    shot("screen_cards", "ts_start", at("2025-01-21", 10), card);
    shot("observations", "ts", at("2025-01-07", 11), shared);
    shot("observations", "ts", at("2025-05-30", 11), shared);
    shot("screen_cards", "ts_start", at("2025-01-07", 10), spelt);
    db.get().write([&](Connection& c) { observation(c, at("2025-05-30", 9), std::nullopt, batch, std::nullopt); });
    shot("observations", "ts", at("2025-05-30", 9), captures / "." / "spelt.jpg");
    shot("observations", "ts", at("2025-01-14", 10), waiting);
    shot("observations", "ts", at("2025-01-08", 10), outside);

    consent();
    pruner.execute(pruner.plan(now, monthPolicy()), now);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_FALSE(fs::exists(card));
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(spelt));
    EXPECT_TRUE(fs::exists(waiting));
    EXPECT_TRUE(fs::exists(outside));
}

// Whether a pruned day's pictures are still shown by a row that stays is
// asked of an index, not by reading every row of the year.
TEST_F(PrunerTest, thePicturesStillShownAreLookedUpInAnIndex) {
    db.get().write([&](Connection& c) {
        c.run("UPDATE observations SET screenshot_path = '/d/captures/own.jpg' WHERE ts = ?", at("2025-01-07", 10));
    });
    consent();
    const auto lookups = tessaloom::testing::statementsRun(
        db.get(), "screenshot_path IN (", [&] { pruner.execute(pruner.plan(now, monthPolicy()), now); });
    ASSERT_FALSE(lookups.empty());
    for (const auto& sql : lookups)
        EXPECT_EQ(tessaloom::testing::scansIn(db.get(), sql), std::vector<std::string>{}) << sql;
}

TEST_F(PrunerTest, anIdleSpanReachingBackIntoAKeptWeekSurvives) {
    db.get().write([&](Connection& c) {
        c.run("INSERT INTO idle_spans(id, start_ts, end_ts) VALUES (501, ?, ?)", at("2025-01-19", 22), at("2025-01-21", 8));
        c.run("INSERT INTO idle_spans(id, start_ts, end_ts) VALUES (502, ?, ?)", at("2025-01-20", 22), at("2025-01-21", 8));
    });
    consent();
    pruner.execute(pruner.plan(now, monthPolicy()), now);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM idle_spans WHERE id = 501"), 1);  // began in W03, set aside
    EXPECT_EQ(rows("SELECT COUNT(*) FROM idle_spans WHERE id = 502"), 0);
}
