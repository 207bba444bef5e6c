// Graph upkeep on a generated graph of 5,000 tasks and a year of batches:
// how long erasing one busy task holds the writer, and how long the weekly
// review's planning takes over sixty days without the model's own time.
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"
#include "TessaloomCore/Upkeep/WeeklyReview.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

constexpr double kStart = 1'704'067'200;  // 2024-01-01
constexpr double kNow = kStart + 365 * 86400.0;
constexpr int kTasks = 5000;
constexpr int kDays = 365;

struct Scratch {
    fs::path dir;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "ombrik-upkeep-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};

std::string title(int task) { return "업무 " + std::to_string(task) + " 보고서 준비"; }

// Tasks with topics, to-dos and problems; a year of days with sessions,
// observations and four batches an hour whose texts name the day's tasks; one
// busy task with thousands of sessions and observations.
void fill(TLDatabase& db) {
    std::vector<std::int64_t> tasks, topics;
    db.write([&](Connection& c) {
        GraphTx tx(c);
        for (int i = 0; i < kTasks; ++i)
            tasks.push_back(tx.upsertNode("Task", "task-" + std::to_string(i), std::nullopt, title(i),
                                          {{"last_active", kStart + (i % kDays) * 86400.0}}, kStart));
        for (int i = 0; i < 2000; ++i)
            topics.push_back(tx.upsertNode("Topic", "topic-" + std::to_string(i), std::nullopt,
                                           "주제 " + std::to_string(i), {}, kStart));
        for (int i = 0; i < kTasks; ++i) {
            tx.upsertEdge(tasks[i], topics[i % topics.size()], "ABOUT", {}, 0, kStart, true);
            tx.upsertEdge(tasks[i], topics[(i * 7) % topics.size()], "ABOUT", {}, 0, kStart, true);
        }
        for (int i = 0; i < 1000; ++i) {
            auto later = tx.upsertNode("LaterItem", "later-" + std::to_string(i), std::nullopt,
                                       "할 일 " + std::to_string(i), {{"at", kStart + i * 3000.0}}, kStart);
            tx.upsertEdge(later, tasks[i % kTasks], "FOR", {}, 0, kStart, true);
        }
    });
    for (int d = 0; d < kDays; ++d) {
        db.write([&](Connection& c) {
            GraphTx tx(c);
            const double day = kStart + d * 86400.0 + 9 * 3600;
            for (int s = 0; s < 20; ++s) {
                const int task = (d * 13 + s) % kTasks;
                const double start = day + s * 1200;
                const double active = s % 5 == 0 ? 30 : 900;
                auto session = tx.upsertNode("Session", "s-" + std::to_string(d) + "-" + std::to_string(s), std::nullopt,
                                             "session", {{"start", start}, {"end", start + 1000}, {"active_seconds", active}},
                                             start);
                tx.upsertEdge(session, tasks[task], "PART_OF", {}, 0, start, true);
                if (s % 10 == 0) {
                    auto problem = tx.upsertNode("Problem", "p-" + std::to_string(d) + "-" + std::to_string(s),
                                                 std::nullopt, "빌드 실패 " + std::to_string(d), {}, start);
                    tx.upsertEdge(session, problem, "HIT", {}, 0, start, true);
                }
            }
            for (int b = 0; b < 32; ++b) {
                const double ts = day + b * 900;
                const std::string text = std::string(3000, 'p') + " \"" + title((d * 13 + b) % kTasks) + "\" ";
                c.run("INSERT INTO batches(started_at, status, user_prompt, raw_response, system_prompt, llm_patch) "
                      "VALUES (?, 'done', ?, ?, 'sys', '{}')",
                      ts, text, std::string(1500, 'r'));
                const std::int64_t batch = c.lastInsertRowid();
                for (int i = 0; i < 20; ++i)
                    c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, batch_id, "
                          "task_id) VALUES (?, 'poll', 'firefox', 'Firefox', 'title', ?, ?)",
                          ts + i * 40, batch, tasks[(d * 13 + b) % kTasks]);
            }
        });
    }
    // The busy task: 3,000 sessions and 6,000 observations.
    db.write([&](Connection& c) {
        GraphTx tx(c);
        const std::int64_t busy = tasks[42];
        for (int s = 0; s < 3000; ++s) {
            const double start = kStart + s * 3000.0;
            auto session = tx.upsertNode("Session", "busy-" + std::to_string(s), std::nullopt, "busy",
                                         {{"start", start}, {"end", start + 600}, {"active_seconds", 600}}, start);
            tx.upsertEdge(session, busy, "PART_OF", {}, 0, start, true);
        }
        // A screen text for every fifth observation, as on an ordinary day.
        for (int i = 0; i < 6000; ++i) {
            const double ts = kStart + i * 1500.0;
            std::optional<std::int64_t> text;
            if (i % 5 == 0) {
                c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)",
                      "busy-" + std::to_string(i), std::string(1200, 'x'), ts);
                text = c.lastInsertRowid();
            }
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, text_id, task_id) "
                  "VALUES (?, 'poll', 'code', 'Code', 'busy', ?, ?)",
                  ts, text, busy);
        }
    });
    db.outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

// The generated database, built once per run of the benchmarks.
const fs::path& baseDatabase() {
    static Scratch scratch;
    static const fs::path path = [] {
        const fs::path file = scratch.dir / "base.sqlite";
        TLDatabase db(file.string());
        fill(db);
        return file;
    }();
    return path;
}

class QuietModel : public LLMClient {
public:
    std::string modelName() const override { return "bench"; }
    LLMResult callFunction(const std::string&, const std::string&, const ToolSpec& tool, std::stop_token) override {
        const std::string args = tool.name == "merge_tasks" ? R"({"groups":[],"not_goals":[]})"
                                                              : R"({"topic_groups":[],"later":[],"problem_groups":[]})";
        return LLMResult{args, "bench", 0, 0, args};
    }
};

void BM_EraseBusyTaskWriterTime(benchmark::State& state) {
    const fs::path base = baseDatabase();
    Scratch scratch;
    double searchSeconds = 0;
    for (auto _ : state) {
        const fs::path copy = scratch.dir / "copy.sqlite";
        fs::copy_file(base, copy, fs::copy_options::overwrite_existing);
        fs::remove(scratch.dir / "copy.sqlite-wal");
        TLDatabase db(copy.string());
        const auto searchStart = std::chrono::steady_clock::now();
        auto batches = db.read([](Connection& c) {
            return TaskEraser::batchesNaming(TaskEraser::searchWords({"task-42"}, c), c);
        });
        searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - searchStart).count();
        const auto start = std::chrono::steady_clock::now();
        auto report = db.write([&](Connection& c) {
            return TaskEraser::erase(TaskEraser::TaskTarget{"task-42"}, c, kNow, false, batches);
        });
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(report);
        state.counters["observations"] = static_cast<double>(report.observations);
        state.counters["batches"] = static_cast<double>(report.batches);
    }
    state.counters["search_ms"] = searchSeconds * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EraseBusyTaskWriterTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WeeklyReviewPlanSixtyDays(benchmark::State& state) {
    TLDatabase db(baseDatabase().string());
    QuietModel llm;
    for (auto _ : state) {
        auto plan = WeeklyReview::plan(db, llm, kNow, "Asia/Seoul");
        benchmark::DoNotOptimize(plan);
        state.counters["proposals"] = static_cast<double>(plan.size());
    }
}
BENCHMARK(BM_WeeklyReviewPlanSixtyDays)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
