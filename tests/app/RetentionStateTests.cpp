// The app state's retention, cleanup and pin operations over a real database:
// what it publishes at start, after pin changes and around a cleanup the user
// previews and confirms.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::settle;
using testing::TempDir;

struct RetentionFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::string path = testing::stateOptions(dir, defaults).databasePath.value();

    // Writes into the database before an app state opens it.
    template <class F>
    void seed(F&& f) {
        TLDatabase db(path);
        db.write(std::forward<F>(f));
    }
    std::unique_ptr<AppState> open() {
        AppStateOptions options = testing::stateOptions(dir, defaults);
        return std::make_unique<AppState>(std::move(options));
    }
    template <class T, class F>
    T read(AppState& s, F&& f) {
        return s.database()->read([&](Connection& c) -> T { return f(c); });
    }
};

TEST(RetentionState, startPublishesTheStoredStateAndTheDayAfterThePrunedOne) {
    struct Case {
        const char* prunedUntil;
        const char* since;
    };
    for (const auto& c : {Case{"2025-03-09", "2025-03-10"}, Case{"2025-12-31", "2026-01-01"}}) {
        RetentionFixture f;
        Consolidator::Report stored;
        stored.startedAt = 1'700'000'000;
        stored.prunedDays = 2;
        RetentionPolicy policy;
        policy.screenTextDays = 60;
        f.seed([&](Connection& conn) {
            ConsolidationStore::set(ConsolidationStore::Key::textPrunedUntil, std::string(c.prunedUntil), conn);
            ConsolidationStore::set(ConsolidationStore::Key::lastReport, stored.json(), conn);
            ConsolidationStore::set(ConsolidationStore::Key::firstPruneConsentedAt, std::string("1.5"), conn);
            ConsolidationStore::pin(RetentionPin::Kind::task, "T1", 1, conn);
            policy.save(conn);
        });
        auto s = f.open();
        EXPECT_EQ(s->storage().rawRecordsSince, c.since);
        EXPECT_EQ(s->storage().consolidationReport, stored);
        EXPECT_TRUE(s->storage().pruneConsented);
        EXPECT_EQ(s->storage().retention, policy);
        EXPECT_TRUE(s->storage().isTaskPinned("T1"));
        EXPECT_FALSE(s->storage().isTaskPinned("T2"));
    }
}

TEST(RetentionState, aStoredReportThatDoesNotDecodeLeavesTheRestLoaded) {
    RetentionFixture f;
    f.seed([](Connection& c) {
        ConsolidationStore::set(ConsolidationStore::Key::lastReport, std::string("{nope"), c);
        ConsolidationStore::pin(RetentionPin::Kind::task, "T1", 1, c);
    });
    auto s = f.open();
    EXPECT_FALSE(s->storage().consolidationReport);
    EXPECT_EQ(s->storage().retentionPins.size(), 1u);
    EXPECT_FALSE(s->storage().rawRecordsSince);
    EXPECT_FALSE(s->storage().pruneConsented);
}

TEST(RetentionState, dayPinsToggleAndARangePinGoesWhole) {
    RetentionFixture f;
    const PeriodCalendar cal = PeriodCalendar::current();
    f.seed([&](Connection& c) {
        ConsolidationStore::pin(RetentionPin::Kind::period, RetentionPin::periodKey("2025-03-01", "2025-03-07"), 1, c);
    });
    auto s = f.open();
    const double inside = *cal.dayStart("2025-03-04") + 3600;
    const double outside = *cal.dayStart("2025-03-10") + 23 * 3600;
    EXPECT_TRUE(s->storage().isDayPinned(inside));
    EXPECT_FALSE(s->storage().isDayPinned(outside));

    s->storage().toggleDayPin(inside);
    EXPECT_TRUE(s->storage().retentionPins.empty());
    EXPECT_FALSE(s->storage().isDayPinned(*cal.dayStart("2025-03-01")));

    s->storage().toggleDayPin(outside);
    ASSERT_EQ(s->storage().retentionPins.size(), 1u);
    EXPECT_EQ(s->storage().retentionPins[0].key, "2025-03-10..2025-03-10");
    EXPECT_TRUE(s->storage().isDayPinned(outside));
    EXPECT_FALSE(s->storage().isDayPinned(outside + 3600));  // the next day
    // Stored, not only published: a fresh start sees it.
    s.reset();
    s = f.open();
    EXPECT_TRUE(s->storage().isDayPinned(outside));
    s->storage().toggleDayPin(outside);
    EXPECT_TRUE(s->storage().retentionPins.empty());

    s->storage().setPin(RetentionPin::Kind::task, "T9", true);
    s->storage().setPin(RetentionPin::Kind::task, "T9", true);  // a second pin of the same task is the same pin
    EXPECT_EQ(s->storage().retentionPins.size(), 1u);
    EXPECT_TRUE(s->storage().isTaskPinned("T9"));
    s->storage().setPin(RetentionPin::Kind::task, "T9", false);
    EXPECT_FALSE(s->storage().isTaskPinned("T9"));
}

TEST(RetentionState, updateRetentionStoresTheNormalizedPolicyAndPublishesOnlyChanges) {
    RetentionFixture f;
    auto s = f.open();
    QSignalSpy spy(s.get(), &AppState::changed);
    s->storage().updateRetention(s->storage().retention);
    EXPECT_EQ(spy.count(), 0);

    RetentionPolicy wild = s->storage().retention;
    wild.graceDays = 999;  // beyond what normalizing allows
    wild.screenTextDays = 45;
    s->storage().updateRetention(wild);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(s->storage().retention, wild.normalized(std::nullopt));
    EXPECT_LE(s->storage().retention.graceDays, RetentionPolicy::graceRange.upper);
    EXPECT_EQ(f.read<RetentionPolicy>(*s, [](Connection& c) { return RetentionPolicy::load(c); }), s->storage().retention);
}

TEST(RetentionState, withoutADatabaseNothingChangesButADigestEditStillReloadsTheScreens) {
    RetentionFixture f;
    auto owner = f.open();
    auto s = f.open();  // the second copy finds the database held and opens nothing
    ASSERT_FALSE(s->database());
    s->storage().toggleDayPin(systemNow());
    s->storage().setPin(RetentionPin::Kind::task, "T1", true);
    s->storage().updateRetention(RetentionPolicy{});
    s->storage().refreshStorage();
    s->storage().prepareCleanup();
    s->storage().confirmCleanup();
    EXPECT_TRUE(s->storage().retentionPins.empty());
    EXPECT_FALSE(s->storage().cleanupPreview);
    EXPECT_FALSE(s->storage().consolidating);
    EXPECT_TRUE(s->storage().digests("T1").empty());
    const auto version = s->graphVersion;
    s->storage().editDigest(1, "본문");
    EXPECT_EQ(s->graphVersion, version + 1);
    EXPECT_FALSE(s->storage().runConsolidation(true));
}

// A week of organised work on one task, old enough to be pruned by a
// thirty-day policy, with the summary written by the run itself.
struct OldWeek {
    std::string firstDay;
    double start = 0;
};

OldWeek seedOldWeek(RetentionFixture& f) {
    const PeriodCalendar cal = PeriodCalendar::current();
    const double now = systemNow();
    // The Monday of the week ten weeks back.
    const auto week = cal.week(now - 70 * 86400.0);
    OldWeek w{week.days.front(), week.start};
    f.seed([&](Connection& c) {
        c.run("INSERT INTO nodes(label, key, title, created_at, updated_at) VALUES ('Task', 'T1', '보고서', 0, 0)");
        const auto task = *c.scalarInt("SELECT id FROM nodes WHERE key = 'T1'");
        c.run("INSERT INTO batches(started_at, status, user_prompt, raw_response, system_prompt, llm_patch) "
              "VALUES (?, 'ok', 'prompt', 'answer', 'system', 'patch')",
              w.start + 40000);
        const auto batch = c.lastInsertRowid();
        for (int i = 0; i < 20; ++i) {
            const double ts = w.start + 36000 + i * 60;
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)",
                  "h" + std::to_string(i), "본문 " + std::to_string(i), ts);
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, text_id, batch_id, "
                  "task_id) VALUES (?, 'poll', 'libreoffice-writer', 'Writer', '보고서.odt', ?, ?, ?)",
                  ts, c.lastInsertRowid(), batch, task);
        }
        RetentionPolicy p;
        p.screenTextDays = p.batchLogDays = p.observationDays = p.screenCardDays = p.aiRequestDays =
            p.fileEventDays = 30;
        p.graceDays = 1;
        p.narrateDigests = false;
        p.save(c);
    });
    return w;
}

// Moves the summaries' check back a month, past any grace period.
void backdateDigests(AppState& s) {
    s.database()->write([](Connection& c) {
        c.run("UPDATE digests SET verified_at = verified_at - 30 * 86400, created_at = created_at - 30 * 86400");
    });
}

TEST(RetentionState, aPreviewedCleanupAsksOnceThenPrunesWhatItShowed) {
    RetentionFixture f;
    const OldWeek week = seedOldWeek(f);
    auto s = f.open();
    EXPECT_FALSE(s->storage().pruneConsented);

    // The run before planning writes the week's summary; a freshly checked
    // summary waits out its grace period.
    s->storage().prepareCleanup();
    ASSERT_TRUE(settle([&] { return s->storage().cleanupPreview.has_value(); })) << "no preview";
    EXPECT_TRUE(s->storage().cleanupPreview->plan.isEmpty());
    EXPECT_TRUE(s->storage().cleanupPreview->digests.empty());
    backdateDigests(*s);

    s->storage().prepareCleanup();
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating && !s->storage().cleanupPreview->plan.isEmpty(); })) << "no plan";
    const CleanupPreview preview = *s->storage().cleanupPreview;
    EXPECT_TRUE(preview.consentNeeded);
    ASSERT_FALSE(preview.plan.isEmpty()) << (preview.plan.blockedReason ? *preview.plan.blockedReason : "");
    EXPECT_EQ(preview.plan.firstDay(), week.firstDay);
    ASSERT_FALSE(preview.digests.empty());
    for (const Digest& d : preview.digests) {
        EXPECT_EQ(d.level, PeriodCalendar::Level::week);
        EXPECT_LT(d.periodStart, week.start + 7 * 86400.0);
    }
    // The consolidation that brought the digests up to date pruned nothing.
    EXPECT_EQ(f.read<std::int64_t>(*s, [](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM observations"); }), 20);

    // A second preview is a new one.
    s->storage().prepareCleanup();
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating && s->storage().cleanupPreview && s->storage().cleanupPreview->id != preview.id; }));

    const auto version = s->graphVersion;
    s->storage().confirmCleanup();
    EXPECT_FALSE(s->storage().cleanupPreview);
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating && s->storage().consolidationReport && s->storage().consolidationReport->prunedDays > 0; }));
    EXPECT_TRUE(s->storage().pruneConsented);
    EXPECT_EQ(s->graphVersion, version + 1);
    EXPECT_TRUE(s->storage().rawRecordsSince.has_value());
    EXPECT_EQ(f.read<std::int64_t>(*s, [](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM observations"); }), 0);
    ASSERT_TRUE(settle([&] { return s->storage().storageUsage.has_value(); }));

    // Consent once given: the next preview does not ask again.
    s->storage().prepareCleanup();
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating && s->storage().cleanupPreview.has_value(); }));
    EXPECT_FALSE(s->storage().cleanupPreview->consentNeeded);
    EXPECT_TRUE(s->storage().cleanupPreview->plan.isEmpty());
}

TEST(RetentionState, confirmingWithoutAPreviewPrunesNothingWithoutConsent) {
    RetentionFixture f;
    seedOldWeek(f);
    auto s = f.open();
    const auto version = s->graphVersion;
    s->storage().confirmCleanup();
    EXPECT_TRUE(s->storage().consolidating);
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating; }));
    ASSERT_TRUE(s->storage().consolidationReport);
    EXPECT_EQ(s->storage().consolidationReport->prunedDays, 0);
    EXPECT_FALSE(s->storage().pruneConsented);
    EXPECT_EQ(s->graphVersion, version);
    EXPECT_EQ(f.read<std::int64_t>(*s, [](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM observations"); }), 20);
    // A later start keeps the report of the run over the stored one.
    s->storage().loadRetentionState();
    EXPECT_EQ(s->storage().consolidationReport->prunedDays, 0);
}

TEST(RetentionState, aConfirmationDuringARunPrunesOnceThatRunHasEnded) {
    RetentionFixture f;
    seedOldWeek(f);
    f.seed([](Connection& c) {
        ConsolidationStore::set(ConsolidationStore::Key::firstPruneConsentedAt, std::string("1.0"), c);
    });
    auto s = f.open();
    ASSERT_TRUE(s->storage().runConsolidation(false));
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating; }));
    backdateDigests(*s);
    ASSERT_TRUE(s->storage().runConsolidation(false));
    s->storage().confirmCleanup();
    ASSERT_TRUE(settle([&] { return s->storage().consolidationReport && s->storage().consolidationReport->prunedDays > 0; }));
    EXPECT_TRUE(settle([&] { return !s->storage().consolidating; }));
}

TEST(RetentionState, digestsOfATaskAndTheirEdits) {
    RetentionFixture f;
    seedOldWeek(f);
    auto s = f.open();
    s->storage().runConsolidation(false);
    ASSERT_TRUE(settle([&] { return !s->storage().consolidating; }));
    auto list = s->storage().digests("T1");
    ASSERT_FALSE(list.empty());
    const auto version = s->graphVersion;
    s->storage().editDigest(*list.front().id, "내가 고친 요약");
    EXPECT_EQ(s->graphVersion, version + 1);
    list = s->storage().digests("T1");
    EXPECT_EQ(list.front().body, "내가 고친 요약");
    EXPECT_EQ(list.front().status, Digest::Status::edited);
    EXPECT_TRUE(s->storage().digests("nobody").empty());
}

}  // namespace
}  // namespace tessaloom
