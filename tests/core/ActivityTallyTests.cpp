#include "support/TestSupport.hpp"

#include "TessaloomCore/Memory/ActivityTally.hpp"
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr double kDay = 1'772'841'600;  // 2026-03-07 00:00 UTC
double at(int hour, int minute, int second = 0) { return kDay + hour * 3600 + minute * 60 + second; }

struct Store {
    TempDatabase db;
    ActivityTally tally{BatchConfig{}, "/home/u", [](const std::string&) { return false; }};

    std::int64_t batch(const char* status = "ok") {
        return db.get().write([&](Connection& c) {
            BatchRecord b;
            b.startedAt = 1;
            b.status = status;
            b.insert(c);
            return *b.id;
        });
    }
    std::int64_t observation(std::optional<std::int64_t> batch, double ts, const char* title,
                             std::optional<std::int64_t> task = std::nullopt, bool relevant = true) {
        return db.get().write([&](Connection& c) {
            Observation o;
            o.ts = ts;
            o.trigger = "periodic";
            o.appBundle = "org.gnome.Terminal";
            o.appName = "Terminal";
            o.windowTitle = title;
            o.batchId = batch;
            o.taskId = task;
            o.resourceRelevant = relevant;
            o.insert(c);
            return *o.id;
        });
    }
    std::vector<ActivityTally::Window> windows(std::optional<std::pair<double, double>> range = std::nullopt,
                                               std::optional<double> startingAt = std::nullopt, bool batches = false) {
        return db.get().read([&](Connection& c) { return tally.windows(c, range, startingAt, batches); });
    }
};

std::vector<std::int64_t> ids(const std::vector<ActivityTally::Window>& windows) {
    std::vector<std::int64_t> out;
    for (const auto& w : windows) out.push_back(w.batchId);
    return out;
}

}  // namespace

TEST(ActivityTally, windowsOfJudgedBatchesAndTheirSelection) {
    Store s;
    EXPECT_TRUE(s.windows().empty());
    const auto b1 = s.batch(), b2 = s.batch(), b3 = s.batch(), failed = s.batch("failed");
    s.batch();  // no observations
    s.observation(b3, at(11, 0), "c");
    s.observation(b3, at(11, 20), "c");
    s.observation(b1, at(10, 0), "a");
    s.observation(b2, at(10, 30), "b");
    s.observation(failed, at(10, 45), "x");

    const auto all = s.windows();
    ASSERT_EQ(ids(all), (std::vector<std::int64_t>{b1, b2, b3}));
    EXPECT_EQ(all[0].windowEnd, at(10, 30));
    EXPECT_EQ(all[1].windowEnd, at(11, 0));
    EXPECT_EQ(all[2].windowEnd, at(11, 21, 30));
    EXPECT_FALSE(all[0].batch);

    struct Case { std::optional<std::pair<double, double>> range; std::optional<double> startingAt; std::vector<std::int64_t> ids; };
    const Case cases[] = {
        {std::pair{at(10, 40), at(10, 50)}, std::nullopt, {b2}},
        {std::pair{at(10, 20), at(10, 30)}, std::nullopt, {b1}},
        {std::nullopt, at(10, 30), {b2, b3}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(s.windows(c.range, c.startingAt)), c.ids);

    const auto withRecords = s.windows(std::nullopt, at(11, 0), true);
    ASSERT_EQ(withRecords.size(), 1u);
    ASSERT_TRUE(withRecords[0].batch);
    EXPECT_EQ(withRecords[0].batch->id, b3);
}

TEST(ActivityTally, rowDecisionsComeFromTheStoredColumns) {
    Store s;
    const auto b = s.batch();
    const auto o1 = s.observation(b, at(9, 0), "majority", 7);
    s.observation(b, at(9, 0, 30), "majority", 7);
    s.observation(b, at(9, 1), "majority", 4);
    s.observation(b, at(9, 2), "tie", 7);
    s.observation(b, at(9, 2, 30), "tie", 4);
    s.observation(b, at(9, 3), "none", std::nullopt, true);
    s.observation(b, at(9, 3, 30), "none", std::nullopt, false);
    s.db.get().write([&](Connection& c) {
        ChatMessage m;
        m.ts = at(9, 1);
        m.tool = "claude-code";
        m.sessionId = "s1";
        m.text = "도와줘";
        m.ingestedAt = 1;
        m.batchId = b;
        m.insert(c);
        c.run("INSERT INTO recordings(started_at, ended_at, audio_path, transcript, status, batch_id, task_id) "
              "VALUES (?, ?, 'a.m4a', '회의 내용', 'ready', ?, 12)",
              at(9, 2), at(9, 3), b);
        return 0;
    });

    const auto windows = s.windows();
    ASSERT_EQ(windows.size(), 1u);
    std::map<std::string, RowAssignment> byTitle;
    for (const auto& a : windows[0].assignments) {
        byTitle[a.row.title.value_or("")] = a;
        EXPECT_FALSE(a.offTask);
        EXPECT_FALSE(a.reason);
    }
    ASSERT_EQ(byTitle.size(), 5u);
    EXPECT_EQ(byTitle["majority"].taskId, 7);
    EXPECT_EQ(byTitle["tie"].taskId, 4);
    EXPECT_FALSE(byTitle["none"].taskId);
    EXPECT_FALSE(byTitle["none"].resource);
    EXPECT_TRUE(byTitle["majority"].resource);
    EXPECT_FALSE(byTitle["Claude Code: 도와줘"].taskId);
    EXPECT_TRUE(byTitle["Claude Code: 도와줘"].resource);
    EXPECT_EQ(byTitle["녹음"].taskId, 12);

    // Each observation is active until the next one, at most maxGap.
    EXPECT_EQ(windows[0].intervals.at(o1), (std::pair<double, double>{at(9, 0), at(9, 0, 30)}));
    EXPECT_EQ(windows[0].intervals.size(), 7u);
}

TEST(ActivityTally, dayShares) {
    const PeriodCalendar utc("UTC");
    ActivityRow row;
    row.start = at(23, 50);
    row.dwell = 600;
    row.observationIds = {1};
    ActivityTally::Window w;
    w.windowEnd = at(23, 50) + 3600;
    w.intervals = {{1, {at(23, 50), at(23, 50) + 1200}}};

    struct Case { std::vector<IdleSpan> idle; int dwell; std::vector<std::pair<std::string, double>> shares; };
    const Case cases[] = {
        {{}, 600, {{"2026-03-07", 300}, {"2026-03-08", 300}}},
        {{IdleSpan{1, at(23, 50) + 600, at(23, 50) + 900}}, 600, {{"2026-03-07", 400}, {"2026-03-08", 200}}},
        {{IdleSpan{1, at(23, 50) + 600, std::nullopt}}, 600, {{"2026-03-07", 600}, {"2026-03-08", 0}}},
        {{IdleSpan{1, at(23, 0), std::nullopt}}, 30, {{"2026-03-07", 30}}},  // all of it idle
        {{}, 0, {{"2026-03-07", 0}}},
    };
    for (const auto& c : cases) {
        w.idle = c.idle;
        row.dwell = c.dwell;
        EXPECT_EQ(ActivityTally::dayShares(row, w, utc), c.shares) << c.dwell;
    }
}
