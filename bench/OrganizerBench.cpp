// The batch organizer on a generated year of use: 365 days of activity in
// 30-minute batches, 5,000 tasks. One busy 30-minute batch judged by an
// instant model (total time, and the longest a collector's write waited for
// the writer meanwhile), on the year and on a week of 50 tasks, key-frame
// selection of 600 screenshots, and a rebuild of the last 30 days of
// sessions.
#include "InstantJudge.hpp"
#include "TessaloomCore/Memory/KeyframeSelector.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Ontology/GraphRebuilder.hpp"
#include "TessaloomCore/Ontology/OntologyBatcher.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

using namespace tessaloom;

namespace {

constexpr double kEnd = 1'772'841'600;  // the generated activity ends here
const char* kApps[][3] = {{"Firefox", "org.mozilla.firefox", "https://docs.example.org/p/"},
                          {"Code", "code", ""},
                          {"Writer", "libreoffice-writer", ""},
                          {"Slack", "slack", ""}};

struct YearDatabase {
    std::filesystem::path dir;
    std::unique_ptr<TLDatabase> db;
    std::vector<std::int64_t> busy;  // the unprocessed 30 minutes

    YearDatabase(int days, int taskCount) {
        dir = std::filesystem::temp_directory_path() /
              ("ombrik-organizer-bench-" + std::to_string(::getpid()) + "-" + std::to_string(days));
        std::filesystem::create_directories(dir);
        db = std::make_unique<TLDatabase>((dir / "tessaloom.sqlite").string());
        std::mt19937 rng(7);
        db->write([&](Connection& c) {
            GraphTx tx(c);
            TBox::seed(tx, 0);
            std::vector<std::int64_t> tasks;
            for (int i = 0; i < taskCount; ++i) {
                const double last = kEnd - (taskCount - i) * (days * 86400.0 / taskCount);
                tasks.push_back(tx.upsertNode("Task", "t_" + std::to_string(i), std::nullopt, "업무 " + std::to_string(i),
                                              {{"status", JSONValue("active")}, {"last_active", JSONValue(last)},
                                               {"active_seconds", JSONValue(3600.0)}},
                                              last));
            }
            auto obs = c.prepare(
                "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, batch_id, task_id, "
                "resource_relevant, off_task) VALUES (?, 'periodic', ?, ?, ?, ?, ?, ?, 1, 0)");
            auto batch = c.prepare(
                "INSERT INTO batches(started_at, finished_at, row_count, status, model, prompt_tokens, completion_tokens) "
                "VALUES (?, ?, 12, 'ok', 'gen', 0, 0)");
            for (int day = days; day >= 1; --day) {
                const double dayStart = kEnd - day * 86400.0 + 9 * 3600;
                for (int b = 0; b < 16; ++b) {  // eight hours in 30-minute batches
                    const double from = dayStart + b * 1800;
                    batch.reset();
                    batch.bindAll(from + 1800, from + 1800);
                    batch.run();
                    const std::int64_t batchId = c.lastInsertRowid();
                    for (int k = 0; k < 60; ++k) {  // one sample every 30 s, a context every 5 minutes
                        const int ctx = k / 10;
                        const auto* app = kApps[(b + ctx) % 4];
                        const std::int64_t task = tasks[(static_cast<std::size_t>(day) * 7 + b) % taskCount];
                        obs.reset();
                        obs.bindAll(from + k * 30, app[1], app[0], std::string("창 ") + std::to_string(ctx),
                                    app[2][0] ? std::optional<std::string>(std::string(app[2]) + std::to_string(ctx)) : std::nullopt,
                                    batchId, task);
                        obs.run();
                    }
                }
            }
            // The busy half hour still to judge: a sample every 5 s over 40 contexts.
            for (int k = 0; k < 360; ++k) {
                const int ctx = k / 9;
                const auto* app = kApps[ctx % 4];
                obs.reset();
                obs.bindAll(kEnd + 3600 + k * 5, app[1], app[0], std::string("바쁜 창 ") + std::to_string(ctx),
                            app[2][0] ? std::optional<std::string>(std::string(app[2]) + "busy" + std::to_string(ctx)) : std::nullopt,
                            std::nullopt, std::nullopt);
                obs.run();
                busy.push_back(c.lastInsertRowid());
            }
        });
    }
    ~YearDatabase() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

YearDatabase& year() {
    static YearDatabase y(365, 5000);
    return y;
}

YearDatabase& week() {
    static YearDatabase y(7, 50);
    return y;
}

void busyBatch(benchmark::State& state, YearDatabase& y) {
    BatchConfig config;
    config.pipeline = BatchPipeline::single;
    config.screenCards = false;
    config.findEvents = false;
    double worstWait = 0;
    for (auto _ : state) {
        state.PauseTiming();
        y.db->write([&](Connection& c) {
            c.run("UPDATE observations SET batch_id = NULL, task_id = NULL WHERE id IN " + sqlIdList(y.busy));
        });
        OntologyBatcher organizer(*y.db, std::make_shared<bench_judge::InstantJudge>(), config, std::nullopt, "/home/u",
                                  [](const std::string&) { return false; }, [] { return kEnd + 7200 + 600; });
        // A collector keeps writing while the batch runs; its longest wait
        // is the time the batch held the writer.
        std::atomic<bool> stop{false};
        double wait = 0;
        std::thread collector([&] {
            while (!stop) {
                const auto t0 = std::chrono::steady_clock::now();
                y.db->write([](Connection& c) { c.run("INSERT OR REPLACE INTO consolidation_state(key, value) VALUES ('bench', 'x')"); });
                wait = std::max(wait, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        state.ResumeTiming();
        const auto out = organizer.runIfDue(true);
        state.PauseTiming();
        stop = true;
        collector.join();
        if (out.kind != BatchOutcome::Kind::ok) state.SkipWithError(out.text.c_str());
        worstWait = std::max(worstWait, wait);
        state.ResumeTiming();
    }
    state.counters["writer_held_max_ms"] = worstWait;
}

void BM_BusyBatchOnAYearDatabase(benchmark::State& state) { busyBatch(state, year()); }
BENCHMARK(BM_BusyBatchOnAYearDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BusyBatchOnAWeekDatabase(benchmark::State& state) { busyBatch(state, week()); }
BENCHMARK(BM_BusyBatchOnAWeekDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KeyframesOf600Shots(benchmark::State& state) {
    std::vector<ActivityRow> rows;
    std::map<std::int64_t, KeyframeSelector::Shot> shots;
    std::mt19937_64 rng(3);
    std::int64_t id = 1;
    for (int r = 1; r <= 150; ++r) {
        ActivityRow row;
        row.row = r;
        row.start = 1000 + r * 12;
        row.end = row.start + 12;
        row.dwell = 12;
        row.app = "Firefox";
        row.appBundle = "org.mozilla.firefox";
        row.title = "창 " + std::to_string(r % 30);
        row.uri = "https://example.org/" + std::to_string(r % 30);
        const std::uint64_t screen = rng();
        for (int k = 0; k < 4; ++k) {
            row.observationIds.push_back(id);
            shots[id] = KeyframeSelector::Shot{id, row.start + k * 3, "/s.jpg", screen ^ (1ULL << (k * 7))};
            ++id;
        }
        rows.push_back(std::move(row));
    }
    for (auto _ : state) benchmark::DoNotOptimize(KeyframeSelector::select(rows, shots, 5));
}
BENCHMARK(BM_KeyframesOf600Shots)->Unit(benchmark::kMicrosecond);

void BM_RebuildOf30Days(benchmark::State& state) {
    auto& y = year();
    const PeriodCalendar calendar = PeriodCalendar::current();
    y.db->write([&](Connection& c) {
        c.run("INSERT OR REPLACE INTO consolidation_state(key, value) VALUES ('sealed_until', ?)",
              calendar.day(kEnd - 31 * 86400.0));
    });
    GraphRebuilder rebuilder{*y.db, BatchConfig{}, "/home/u", [](const std::string&) { return false; }, calendar, {}};
    std::int64_t sessions = 0;
    for (auto _ : state) sessions = rebuilder.rebuildFromAssignments(kEnd + 86400).sessions;
    state.counters["sessions"] = static_cast<double>(sessions);
}
BENCHMARK(BM_RebuildOf30Days)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
