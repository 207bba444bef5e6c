#include "support/TestSupport.hpp"

#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;
namespace CS = ConsolidationStore;

namespace {

struct LedgerLine {
    std::string day, task, kind, target;
    double seconds, first, last;
    std::int64_t hits, frozen;
    bool operator==(const LedgerLine&) const = default;
};

void put(Connection& c, const LedgerLine& l) {
    c.run("INSERT INTO usage_ledger VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", l.day, l.task, l.kind, l.target, l.seconds,
          l.first, l.last, l.hits, l.frozen);
}

std::vector<LedgerLine> ledger(Connection& c) {
    auto q = c.prepare("SELECT * FROM usage_ledger ORDER BY day, task_key, target_kind, target_key");
    std::vector<LedgerLine> out;
    while (q.step())
        out.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.real(4), q.real(5), q.real(6), q.int64(7),
                       q.int64(8)});
    return out;
}

Digest storedDigest(const std::string& task, const std::string& period = "2026-W10") {
    Digest d;
    d.level = PeriodCalendar::Level::week;
    d.period = period;
    d.periodStart = 100;
    d.periodEnd = 200;
    d.tz = "UTC";
    d.taskKey = task;
    d.title = "t";
    d.body = "b " + task;
    d.status = Digest::Status::verified;
    d.promptVersion = 1;
    d.inputHash = "h";
    d.createdAt = 5;
    return d;
}

}  // namespace

TEST(ConsolidationStore, stateValuesAndDaysThatOnlyRise) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        CS::set("k", std::nullopt, c);  // a missing key set to nothing
        EXPECT_EQ(CS::value("k", c), std::nullopt);
        CS::set("k", "a", c);
        CS::set("k", "b", c);
        EXPECT_EQ(CS::value("k", c), "b");
        EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM consolidation_state"), 1);

        EXPECT_TRUE(CS::raiseDay(CS::Key::weekUntil, "2026-03-08", c));
        EXPECT_FALSE(CS::raiseDay(CS::Key::weekUntil, "2026-03-01", c));
        EXPECT_FALSE(CS::raiseDay(CS::Key::weekUntil, "2026-03-08", c));
        EXPECT_EQ(CS::value(CS::Key::weekUntil, c), "2026-03-08");
    });
    EXPECT_EQ(CS::timeText(1700000000), "1700000000.0");
    EXPECT_EQ(CS::timeText(1700000000.25), "1700000000.25");
}

TEST(ConsolidationStore, pins) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        CS::pin(RetentionPin::Kind::task, "t1", 10, c);
        CS::pin(RetentionPin::Kind::task, "t1", 20, c);
        CS::pin(RetentionPin::Kind::period, RetentionPin::periodKey("2025-03-10", "2025-03-01"), 30, c);
        c.run("INSERT INTO retention_pins(kind, key, created_at) VALUES ('other', 'x', 5)");
        CS::unpin(RetentionPin::Kind::task, "missing", c);
        const auto pins = CS::pins(c);
        ASSERT_EQ(pins.size(), 2u);
        EXPECT_EQ(pins[0].key, "t1");
        EXPECT_EQ(pins[0].createdAt, 10);
        EXPECT_EQ(pins[1].key, "2025-03-01..2025-03-10");
        CS::unpin(RetentionPin::Kind::task, "t1", c);
        EXPECT_EQ(CS::pins(c).size(), 1u);
    });

    struct Case { RetentionPin::Kind kind; const char* key; const char* day; bool covers; };
    const Case cases[] = {
        {RetentionPin::Kind::period, "2025-03-01..2025-03-10", "2025-03-01", true},
        {RetentionPin::Kind::period, "2025-03-01..2025-03-10", "2025-03-10", true},
        {RetentionPin::Kind::period, "2025-03-01..2025-03-10", "2025-03-11", false},
        {RetentionPin::Kind::period, "2025-03-01", "2025-03-01", false},
        {RetentionPin::Kind::period, "2025-03-01..2025-03-05..2025-03-10", "2025-03-03", false},
        {RetentionPin::Kind::task, "2025-03-01..2025-03-10", "2025-03-03", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ((RetentionPin{1, k.kind, k.key, 0}.covers(k.day)), k.covers) << k.key << " " << k.day;
    EXPECT_EQ(RetentionPin::periodKey("2025-03-01", "2025-03-01"), "2025-03-01..2025-03-01");
}

TEST(ConsolidationStore, promptsAreStoredOnceAndTheMigrationMovedOldOnes) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        const auto a = CS::storePrompt("prompt", c);
        EXPECT_EQ(CS::storePrompt("prompt", c), a);
        EXPECT_NE(CS::storePrompt("prompt!", c), a);
        EXPECT_EQ(a, "cf07194ee232eb531e15f690000d19846dea69cf05504782658afcfacb9228a2");
        EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM prompt_blobs"), 2);

        // A batch keeps the hash; the readable view still shows the text.
        BatchRecord b;
        b.startedAt = 1;
        b.status = "ok";
        b.systemPromptHash = a;
        b.insert(c);
        auto q = c.prepare("SELECT system_prompt FROM v_batches WHERE id = ?");
        q.bind(1, *b.id);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), "prompt");
    });
}

TEST(ConsolidationStore, mergingATaskAddsItsLedgerRowsAndMovesItsPin) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        put(c, {"2026-03-02", "A", "task", "A", 100, 10, 50, 2, 0});
        put(c, {"2026-03-02", "A", "app", "term", 100, 10, 50, 2, 1});
        put(c, {"2026-03-02", "B", "task", "B", 30, 5, 40, 1, 1});
        put(c, {"2026-03-02", "B", "app", "term", 30, 20, 60, 1, 0});
        CS::pin(RetentionPin::Kind::task, "A", 1, c);
        CS::pin(RetentionPin::Kind::task, "B", 2, c);

        CS::mergeTask("A", "A", 9, c);
        EXPECT_EQ(ledger(c).size(), 4u);

        CS::mergeTask("A", "B", 9, c);
        EXPECT_EQ(ledger(c), (std::vector<LedgerLine>{{"2026-03-02", "B", "app", "term", 130, 10, 60, 3, 1},
                                                      {"2026-03-02", "B", "task", "B", 130, 5, 50, 3, 1}}));
        const auto pins = CS::pins(c);
        ASSERT_EQ(pins.size(), 1u);
        EXPECT_EQ(pins[0].key, "B");
        EXPECT_EQ(pins[0].createdAt, 2);

        // An unpinned task merged into a task without a pin leaves pins alone.
        put(c, {"2026-03-03", "C", "task", "C", 1, 1, 1, 1, 0});
        CS::mergeTask("C", "D", 9, c);
        EXPECT_EQ(CS::pins(c).size(), 1u);
    });
}

TEST(ConsolidationStore, retiringATaskKeepsItsTimeAsOffTaskTime) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        put(c, {"2026-03-02", "A", "task", "A", 100, 10, 50, 2, 0});
        put(c, {"2026-03-02", "A", "app", "term", 100, 10, 50, 2, 0});
        put(c, {"2026-03-02", "A", "resource", "https://x", 80, 10, 50, 2, 0});
        put(c, {"2026-03-02", "A", "project", "p", 80, 10, 50, 2, 0});
        put(c, {"2026-03-02", "", "task", "", 7, 1, 70, 1, 0});
        CS::pin(RetentionPin::Kind::task, "A", 1, c);
        DigestStore::save(c, storedDigest("A"));

        CS::retireTask("", c);
        EXPECT_EQ(ledger(c).size(), 5u);

        CS::retireTask("A", c);
        EXPECT_EQ(ledger(c), (std::vector<LedgerLine>{{"2026-03-02", "", "app", "term", 100, 10, 50, 2, 0},
                                                      {"2026-03-02", "", "task", "", 107, 1, 70, 3, 0}}));
        EXPECT_TRUE(CS::pins(c).empty());
        EXPECT_TRUE(DigestStore::list(c, "A").empty());
    });
}

TEST(ConsolidationStore, theFullTextIndexFollowsEveryDigestChange) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        auto d = storedDigest("A");
        d.title = "주간 요약 · 플라스크 웹앱";
        const auto id = DigestStore::save(c, d);
        const auto hits = [&](const char* q) {
            return c.scalarInt("SELECT COUNT(*) FROM digests_fts WHERE digests_fts MATCH ?", q).value_or(-1);
        };
        EXPECT_EQ(hits("플라스크"), 1);
        DigestStore::edit(c, id, "새 본문 텍스트", 50);
        EXPECT_EQ(hits("\"본문 텍스\""), 1);
        c.run("DELETE FROM digests WHERE id = ?", id);
        EXPECT_EQ(hits("플라스크"), 0);
    });
}
