#include "core/ConsolidationTestSupport.hpp"

#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

double at(int day, int hour, int minute = 0) { return kMonday + day * 86400 + hour * 3600 + minute * 60; }

struct LedgerFixture : ::testing::Test {
    ActivityWorld w;
    std::int64_t a = w.task("task-a", "업무 A");
    std::int64_t b = w.task("task-b", "업무 B");

    std::vector<LedgerRow> rows(const std::vector<std::string>& days) {
        return w.db.get().read([&](Connection& c) { return w.ledger.rows(c, days); });
    }
    std::int64_t refresh(const std::vector<std::string>& days) {
        return w.db.get().write([&](Connection& c) { return w.ledger.refresh(c, days); });
    }
    std::int64_t stored(const char* where = "1") {
        return w.db.get().read([&](Connection& c) {
            return c.scalarInt(std::string("SELECT COUNT(*) FROM usage_ledger WHERE ") + where).value_or(-1);
        });
    }
};

}  // namespace

TEST_F(LedgerFixture, dayRowsEqualTheTallyOfTheSameActivity) {
    w.activity(at(0, 9), at(0, 10), a, "org.gnome.Terminal", "https://docs.example.com/a");
    w.activity(at(0, 10), at(0, 10, 30), b, "org.mozilla.firefox", "https://www.google.com/search?q=x");
    w.activity(at(0, 11), at(0, 11, 20), std::nullopt, "org.mozilla.firefox", "https://news.example.com/");
    w.activity(at(0, 23, 50), at(1, 0, 10), a);  // runs over midnight

    const std::vector<std::string> days{"2026-03-02", "2026-03-03"};
    const auto ledger = rows(days);

    // The same activity tallied directly from the judged windows.
    std::map<std::tuple<std::string, std::string, std::string>, double> direct;
    w.db.get().read([&](Connection& c) {
        const std::map<std::int64_t, std::string> keys{{a, "task-a"}, {b, "task-b"}};
        for (const auto& win : w.ledger.tally.windows(c, std::nullopt, std::nullopt, false))
            for (const auto& as : win.assignments) {
                const std::string task = as.taskId ? keys.at(*as.taskId) : "";
                for (const auto& [day, s] : ActivityTally::dayShares(as.row, win, w.ledger.calendar)) {
                    direct[{day, task, "task"}] += s;
                    direct[{day, task, "app:" + as.row.appBundle}] += s;
                }
            }
    });
    std::map<std::tuple<std::string, std::string, std::string>, double> fromLedger;
    for (const auto& r : ledger) {
        if (r.kind == LedgerRow::Kind::task) fromLedger[{r.day, r.taskKey, "task"}] += r.seconds;
        if (r.kind == LedgerRow::Kind::app) fromLedger[{r.day, r.taskKey, "app:" + r.target}] += r.seconds;
    }
    ASSERT_EQ(fromLedger.size(), direct.size());
    for (const auto& [k, s] : direct) EXPECT_NEAR(fromLedger[k], s, 1e-6) << std::get<0>(k) << std::get<1>(k);
    EXPECT_NEAR((fromLedger[{"2026-03-02", "task-a", "task"}]), 3600 + 600, 120);
    EXPECT_NEAR((fromLedger[{"2026-03-03", "task-a", "task"}]), 600, 120);

    for (const auto& r : ledger) {
        SCOPED_TRACE(r.target);
        EXPECT_LE(*w.ledger.calendar.dayStart(r.day), r.firstAt);
        EXPECT_LE(r.firstAt, r.lastAt);
        EXPECT_LE(r.lastAt, *w.ledger.calendar.dayEnd(r.day));
        EXPECT_GE(r.hits, 1);
        if (r.kind == LedgerRow::Kind::task) {
            EXPECT_EQ(r.target, r.taskKey);
        }
        // Off-task time has only task and app rows; a search page is no resource.
        if (r.taskKey.empty()) {
            EXPECT_TRUE(r.kind == LedgerRow::Kind::task || r.kind == LedgerRow::Kind::app);
        }
        if (r.kind == LedgerRow::Kind::resource) {
            EXPECT_EQ(r.target, "https://docs.example.com/a");
        }
    }
    const auto second = std::find_if(ledger.begin(), ledger.end(), [](const LedgerRow& r) {
        return r.day == "2026-03-03" && r.kind == LedgerRow::Kind::task;
    });
    ASSERT_NE(second, ledger.end());
    EXPECT_EQ(second->firstAt, at(1, 0));

    // Within a day and task the kinds sort app, project, resource, task.
    std::vector<LedgerRow::Kind> kindsOfA;
    for (const auto& r : ledger)
        if (r.day == "2026-03-02" && r.taskKey == "task-a") kindsOfA.push_back(r.kind);
    EXPECT_EQ(kindsOfA, (std::vector<LedgerRow::Kind>{LedgerRow::Kind::app, LedgerRow::Kind::resource,
                                                      LedgerRow::Kind::task}));
}

TEST_F(LedgerFixture, refreshAndFreeze) {
    EXPECT_EQ(refresh({}), 0);
    EXPECT_TRUE(rows({}).empty());
    w.activity(at(0, 9), at(0, 10), a);
    w.activity(at(1, 9), at(1, 10), b);
    const std::vector<std::string> days{"2026-03-02", "2026-03-03"};
    EXPECT_EQ(refresh(days), 2);
    const auto written = stored();
    EXPECT_GT(written, 0);
    EXPECT_EQ(refresh(days), 2);
    EXPECT_EQ(stored(), written);  // replaced, not added

    w.db.get().write([&](Connection& c) { w.ledger.freeze(c, "2026-03-02"); });
    w.db.get().write([&](Connection& c) { w.ledger.freeze(c, "2026-03-02"); });
    EXPECT_EQ(stored("day = '2026-03-02' AND frozen = 1"), stored("day = '2026-03-02'"));
    EXPECT_EQ(refresh({"2026-03-02"}), 0);

    // A frozen day reads from its stored rows, even when they differ from the records now.
    w.db.get().write([](Connection& c) {
        c.run("UPDATE usage_ledger SET seconds = 1 WHERE day = '2026-03-02' AND target_kind = 'task'");
    });
    const auto mixed = rows(days);
    ASSERT_FALSE(mixed.empty());
    EXPECT_EQ(mixed.front().day, "2026-03-02");
    EXPECT_TRUE(mixed.front().frozen);
    for (const auto& r : mixed)
        if (r.day == "2026-03-02" && r.kind == LedgerRow::Kind::task) {
            EXPECT_EQ(r.seconds, 1);
        }

    // A day with nothing batched loses its old unfrozen rows.
    w.db.get().write([](Connection& c) {
        c.run("INSERT INTO usage_ledger VALUES ('2026-03-05', 'x', 'task', 'x', 5, 1, 2, 1, 0)");
    });
    EXPECT_EQ(refresh({"2026-03-05"}), 1);
    EXPECT_EQ(stored("day = '2026-03-05'"), 0);
}

TEST_F(LedgerFixture, aDayFrozenWhileRowsWereComputedKeepsItsFrozenRows) {
    w.activity(at(0, 9), at(0, 10), a);
    const std::vector<std::string> days{"2026-03-02"};
    const auto pending = w.db.get().read([&](Connection& c) { return w.ledger.prepare(c, days); });
    ASSERT_FALSE(pending.rows.empty());
    w.db.get().write([&](Connection& c) {
        w.ledger.freeze(c, "2026-03-02");
        c.run("UPDATE usage_ledger SET seconds = 7");
    });
    EXPECT_EQ(w.db.get().write([&](Connection& c) { return LedgerBuilder::apply(c, pending); }), 0);
    EXPECT_EQ(stored("seconds <> 7"), 0);
}

// Computing a week of rows can take a while; collectors keep writing meanwhile.
// The computation asks whether project markers exist beside a code file, so a
// builder whose check waits there holds the refresh mid-computation while
// another thread records an observation.
TEST_F(LedgerFixture, refreshLeavesTheWriterFreeWhileItComputes) {
    w.activity(at(0, 9), at(0, 10), a);
    w.db.get().write([](Connection& c) { c.run("UPDATE observations SET doc_path = '/srv/proj/main.cpp'"); });

    EventStore events(w.db.get());
    std::jthread collector;
    std::future<std::int64_t> recorded;
    bool recordedWhileComputing = false;
    LedgerBuilder builder = w.ledger;
    builder.tally.fileExists = [&](const std::string&) {
        if (collector.joinable()) return false;
        std::packaged_task<std::int64_t()> insert([&] {
            Observation o;
            o.ts = at(0, 12);
            o.trigger = "periodic";
            o.appBundle = o.appName = "org.gnome.Terminal";
            return events.insert(o);
        });
        recorded = insert.get_future();
        collector = std::jthread(std::move(insert));
        // Only a safety net: a free writer answers at once.
        recordedWhileComputing = recorded.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return false;
    };

    EXPECT_EQ(builder.refresh(w.db.get(), {"2026-03-02"}), 1);
    ASSERT_TRUE(collector.joinable()) << "the computation never looked for a project marker";
    collector.join();
    EXPECT_TRUE(recordedWhileComputing) << "the observation waited for the ledger refresh";
    EXPECT_GT(recorded.get(), 0);
    EXPECT_GT(stored("day = '2026-03-02' AND task_key = 'task-a' AND target_kind = 'task'"), 0);
}

TEST_F(LedgerFixture, taskTotalsSumFrozenAndLiveDays) {
    w.activity(at(0, 9), at(0, 10), a);
    w.activity(at(1, 9), at(1, 9, 30), a);
    w.activity(at(1, 11), at(1, 11, 30), std::nullopt);
    w.db.get().write([&](Connection& c) {
        w.ledger.freeze(c, "2026-03-02");
        c.run("INSERT INTO usage_ledger VALUES ('2026-02-01', 'task-c', 'project', 'p', 50, 1, 2, 1, 1)");
    });
    const auto totals = w.db.get().read([&](Connection& c) { return w.ledger.taskTotals(c, at(1, 12)); });
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_NEAR(totals.at("task-a").seconds, 5400, 240);
    EXPECT_LE(totals.at("task-a").lastAt, at(1, 9, 32));
    EXPECT_GT(totals.at("task-a").lastAt, at(1, 9));
    EXPECT_EQ(totals.at("task-c"), (TaskTotal{0, 0, {{"p", 50}}}));
}
