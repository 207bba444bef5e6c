// Graph upkeep on a generated graph of 5,000 tasks and a year of batches:
// how long erasing one busy task holds the writer, and how long the weekly
// review's planning takes over sixty days without the model's own time.
// Then a collector's wait for the writer beside a whole task erase, beside a
// pruned day and beside an organiser's batch, on the year's store and on a
// small one.
#include "InstantJudge.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Ontology/OntologyBatcher.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/Pruner.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"
#include "TessaloomCore/Upkeep/WeeklyReview.hpp"
#include "YearStore.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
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

// ---- a collector's wait beside an erase and beside a batch ----

enum class StoreSize { small, year };

constexpr const char* kErasedTask = "task:erased";
// The half hour the organiser has yet to judge lies before every other row,
// so it is the batch's window on either store.
constexpr double kUnjudged = bench_year::kBase - 86400.0;

// The picture the collector takes with an observation.
std::string picture(double ts, std::int64_t n) {
    const auto at = static_cast<std::time_t>(ts);
    std::tm tm{};
    gmtime_r(&at, &tm);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d/%H%M%S", &tm);
    return "/home/u/.local/share/Tessaloom/captures/" + std::string(name) + "_" + std::to_string(n) + ".jpg";
}

// A download while the last observation written was `observation`.
void addDownload(Connection& c, double ts, std::int64_t observation) {
    c.run("INSERT INTO file_events(ts, path, kind, origin_url, observation_id) VALUES (?, ?, 'created', ?, ?)",
          ts + 4, "/home/u/다운로드/보고서 " + std::to_string(observation) + ".pdf",
          "https://docs.example.com/files/" + std::to_string(observation % 300), observation);
}

// What both stores get: a task worked on over the year in 3,000 sessions,
// with 6,000 observations of its windows and pages, each with its picture
// and every third followed by a download, 1,200 screen texts and 50 batches
// whose prompts listed it; and half an hour of 360 observations the
// organiser has yet to judge.
void addErasedTaskAndUnjudgedRows(TLDatabase& db) {
    db.write([&](Connection& c) {
        GraphTx tx(c);
        const double end = bench_year::kBase + 365 * 86400.0;
        const auto task = tx.upsertNode("Task", kErasedTask, std::nullopt, "분기 보고서 초안",
                                        {{"active_seconds", 3000 * 600}, {"last_active", end}}, end);
        for (int s = 0; s < 3000; ++s) {
            const double start = end - (3000 - s) * 3000.0;
            const auto session = tx.upsertNode("Session", "session:erased:" + std::to_string(s), std::nullopt,
                                               "보고서 세션", {{"start", start}, {"end", start + 600}}, start);
            tx.upsertEdge(session, task, "PART_OF", {}, 0, start, true);
        }
        for (int i = 0; i < 6000; ++i) {
            const double ts = end - (6000 - i) * 1500.0;
            std::optional<std::int64_t> text;
            if (i % 5 == 0) {
                std::string words;
                for (int k = 0; k < 30; ++k) words += "분기 보고서 " + std::to_string(i * 31 + k) + " 매출 검토 ";
                c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)",
                      "erased-" + std::to_string(i), words, ts);
                text = c.lastInsertRowid();
            }
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, text_id, "
                  "screenshot_path, task_id) VALUES (?, 'periodic', 'org.mozilla.firefox', 'Firefox', ?, ?, ?, ?, ?)",
                  ts, "보고서 초안 " + std::to_string(i % 40),
                  "https://docs.example.com/report/" + std::to_string(i % 300), text, picture(ts, i), task);
            if (i % 3 == 2) addDownload(c, ts, c.lastInsertRowid());
        }
        for (int b = 0; b < 50; ++b)
            c.run("INSERT INTO batches(started_at, status, user_prompt) VALUES (?, 'ok', ?)", end - b * 86400.0,
                  "OPEN TASKS\n- id=task:erased | 분기 보고서 초안 | 문서작성\nROWS\n1 | 10:00 | Firefox");
        for (int k = 0; k < 360; ++k) {
            const int context = k / 9;
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url) "
                  "VALUES (?, 'periodic', 'org.mozilla.firefox', 'Firefox', ?, ?)",
                  kUnjudged + k * 5, "바쁜 창 " + std::to_string(context),
                  "https://docs.example.org/busy/" + std::to_string(context));
        }
    });
}

// The prompt of a judged batch: the open tasks listed, then its rows; about
// 3 KB, as the organiser's are.
std::string judgePrompt(int batch) {
    std::string prompt = "OPEN TASKS\n";
    for (int t = 0; t < 40; ++t)
        prompt += "- id=task:" + std::to_string((batch + t) % 5000) + " | 업무 " + std::to_string((batch + t) % 5000) +
                  " | 문서작성\n";
    prompt += "ROWS\n";
    for (int r = 1; r <= 30; ++r) prompt += std::to_string(r) + " | 10:" + std::to_string(r) + " | Firefox | 문서\n";
    return prompt;
}

// A judged batch every half hour of eight hours a day over `days` days.
void addJudgedBatches(TLDatabase& db, int days) {
    db.write([&](Connection& c) {
        const double end = bench_year::kBase + 365 * 86400.0;
        for (int b = 0; b < days * 16; ++b)
            c.run("INSERT INTO batches(started_at, finished_at, row_count, status, user_prompt, raw_response) "
                  "VALUES (?, ?, 30, 'ok', ?, ?)",
                  end - (days * 16 - b) * 5400.0, end - (days * 16 - b) * 5400.0 + 60, judgePrompt(b),
                  std::string(1500, 'r'));
    });
}

// The day the prune takes, three weeks before every other row: eight hours
// of work judged by the organiser, an observation every 14 seconds with its
// picture (1,973, as a year of 720,000 gives a working day), a screen text
// for every fifth, a download after every third, a screen card every half
// hour and the coding assistant's prompts.
constexpr double kPrunedDay = bench_year::kBase - 21 * 86400.0;

const PeriodCalendar& seoul() {
    static const PeriodCalendar calendar("Asia/Seoul");
    return calendar;
}

void addPrunedDay(TLDatabase& db) {
    db.write([&](Connection& c) {
        const double from = *seoul().dayStart(seoul().day(kPrunedDay)) + 9 * 3600;
        std::int64_t batch = 0;
        for (int i = 0; i < 1973; ++i) {
            const double ts = from + i * 14.0;
            if (i % 64 == 0) {
                c.run("INSERT INTO batches(started_at, finished_at, row_count, status, user_prompt, raw_response) "
                      "VALUES (?, ?, 64, 'ok', ?, ?)",
                      ts, ts + 900, judgePrompt(i), std::string(1500, 'r'));
                batch = c.lastInsertRowid();
            }
            std::optional<std::int64_t> text, card;
            if (i % 5 == 0) {
                c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)",
                      "pruned-" + std::to_string(i), "회의록 " + std::to_string(i) + std::string(1200, 'x'), ts);
                text = c.lastInsertRowid();
            }
            if (i % 128 == 0) {
                c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, screenshot_path, app_bundle, app_name, "
                      "activity, content, kind, created_at) VALUES (?, ?, ?, ?, 'org.mozilla.firefox', 'Firefox', "
                      "'reading', ?, 'page', ?)",
                      ts, ts + 60, i, picture(ts, i), "분기 매출 표 " + std::string(600, 'c'), ts);
                card = c.lastInsertRowid();
                c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at, batch_id) "
                      "VALUES (?, 'claude', 'pruned', ?, ?, ?)",
                      ts, "테스트 고쳐 줘 " + std::string(300, 'q'), ts, batch);
            }
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, text_id, "
                  "screenshot_path, batch_id, task_id, card_id) VALUES (?, 'periodic', 'org.mozilla.firefox', "
                  "'Firefox', ?, ?, ?, ?, ?, ?, ?)",
                  ts, "주간 회의록 " + std::to_string(i % 40), "https://docs.example.org/w/" + std::to_string(i % 200),
                  text, picture(ts, i), batch, 1 + i % 50, card);
            if (i % 3 == 2) addDownload(c, ts, c.lastInsertRowid());
        }
        c.run("INSERT OR REPLACE INTO consolidation_state(key, value) VALUES ('first_prune_consented_at', '1')");
    });
}

// Pruning as the retention settings' pass runs it, over the usage ledger's
// table as it stands.
class BenchLedger : public PruneLedger {
public:
    const PeriodCalendar& calendar() const override { return seoul(); }
    std::vector<std::string> activeTasks(Connection&, const PeriodCalendar::Period&) const override { return {}; }
    void freeze(Connection& c, const std::string& day) const override {
        c.run("UPDATE usage_ledger SET frozen = 1 WHERE day = ?", day);
    }
};

// A week of 50 tasks: eight hours a day of judged observations.
void fillSmallStore(TLDatabase& db) {
    db.write([&](Connection& c) {
        GraphTx tx(c);
        std::vector<std::int64_t> tasks;
        const double end = bench_year::kBase + 365 * 86400.0;
        for (int i = 0; i < 50; ++i)
            tasks.push_back(tx.upsertNode("Task", "task:" + std::to_string(i), std::nullopt,
                                          "업무 " + std::to_string(i), {{"last_active", end}}, end));
        for (int day = 7; day >= 1; --day)
            for (int b = 0; b < 16; ++b) {
                const double from = end - day * 86400.0 + b * 1800;
                c.run("INSERT INTO batches(started_at, finished_at, row_count, status) VALUES (?, ?, 60, 'ok')", from,
                      from + 1800);
                const auto batch = c.lastInsertRowid();
                for (int k = 0; k < 60; ++k)
                    c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, "
                          "batch_id, task_id) VALUES (?, 'periodic', 'org.mozilla.firefox', 'Firefox', ?, ?, ?, ?)",
                          from + k * 30, "창 " + std::to_string(k / 10),
                          "https://docs.example.org/p/" + std::to_string(k / 10), batch,
                          tasks[static_cast<std::size_t>(day * 7 + b) % tasks.size()]);
            }
    });
}

// Each store made ready once per run; every iteration works on a copy.
const fs::path& preparedStore(StoreSize size) {
    static Scratch scratch;
    const auto make = [](StoreSize s) {
        const fs::path file = scratch.dir / (s == StoreSize::year ? "year.sqlite" : "small.sqlite");
        if (s == StoreSize::year) fs::copy_file(bench_year::YearStore::path(), file);
        TLDatabase db(file.string());
        if (s == StoreSize::small) fillSmallStore(db);
        addJudgedBatches(db, s == StoreSize::year ? 365 : 7);
        addErasedTaskAndUnjudgedRows(db);
        addPrunedDay(db);
        db.outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
        return file;
    };
    static const fs::path small = make(StoreSize::small);
    if (size == StoreSize::small) return small;
    static const fs::path year = make(StoreSize::year);
    return year;
}

enum class Work { erase, prunedDay, batch, batchLeavingDeletedBytes };

// The work on the prepared store while a collector writes an observation
// every millisecond; "writer_wait_max_ms" is the longest the collector's
// write waited, over every iteration. An erase runs as the erase screen runs
// it; the pruned day as the retention pass prunes each day, every kind of
// record at once; the batch is the organiser's, judged at once; the last is
// the same batch with deleted bytes left in place instead of overwritten.
void writerWaitBeside(benchmark::State& state, StoreSize size, Work work) {
    const fs::path& prepared = preparedStore(size);
    Scratch scratch;
    double worstWait = 0;
    for (auto _ : state) {
        const fs::path copy = scratch.dir / "tessaloom.sqlite";
        fs::copy_file(prepared, copy, fs::copy_options::overwrite_existing);
        TLDatabase db(copy.string());
        if (work == Work::batchLeavingDeletedBytes)
            db.outsideTransaction([](Connection& c) { c.exec("PRAGMA secure_delete = OFF"); });
        BatchConfig config;
        config.pipeline = BatchPipeline::single;
        config.screenCards = false;
        config.findEvents = false;
        OntologyBatcher organizer(db, std::make_shared<bench_judge::InstantJudge>(), config, std::nullopt, "/home/u",
                                  [](const std::string&) { return false; }, [] { return kUnjudged + 7200; });

        std::atomic<bool> stop{false};
        double wait = 0;
        std::thread collector([&] {
            EventStore store(db);
            for (int n = 0; !stop; ++n) {
                Observation o;
                o.ts = kNow + n;
                o.trigger = "periodic";
                o.appBundle = "org.mozilla.firefox";
                o.appName = "Firefox";
                o.windowTitle = "새 탭 " + std::to_string(n % 7);
                o.url = "https://example.net/" + std::to_string(n % 7);
                const auto t0 = std::chrono::steady_clock::now();
                store.insert(o);
                wait = std::max(wait,
                                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        if (work == Work::erase) {
            const auto report = NodeEraser::erase(db, "Task", kErasedTask, kNow, "/home/u");
            db.scrubLog();
            state.counters["observations"] = static_cast<double>(report.observations);
            if (report.observations == 0) failure = "the task was not erased";
        } else if (work == Work::prunedDay) {
            const BenchLedger ledger;
            PrunePlan plan;
            plan.days = {{seoul().day(kPrunedDay),
                          {PruneCategory::aiRequests, PruneCategory::batchLog, PruneCategory::fileEvents,
                           PruneCategory::observations, PruneCategory::screenCards, PruneCategory::screenText}}};
            const auto result = Pruner(db, ledger).execute(plan, kNow);
            state.counters["observations"] = static_cast<double>(result.counts.contains(PruneCategory::observations)
                                                                     ? result.counts.at(PruneCategory::observations)
                                                                     : 0);
            if (result.days != 1) failure = "the day was not pruned";
        } else {
            const auto outcome = organizer.runIfDue(true);
            if (outcome.kind != BatchOutcome::Kind::ok) failure = outcome.text;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        stop = true;
        collector.join();
        if (!failure.empty()) return state.SkipWithError(failure.c_str());
        worstWait = std::max(worstWait, wait);
        state.counters["file_mb"] = static_cast<double>(fs::file_size(copy)) / (1024.0 * 1024.0);
    }
    state.counters["writer_wait_max_ms"] = worstWait;
}

void BM_WriterWaitBesideTaskErase(benchmark::State& state) {
    writerWaitBeside(state, static_cast<StoreSize>(state.range(0)), Work::erase);
}
void BM_WriterWaitBesidePrunedDay(benchmark::State& state) {
    writerWaitBeside(state, static_cast<StoreSize>(state.range(0)), Work::prunedDay);
}
void BM_WriterWaitBesideBatch(benchmark::State& state) {
    writerWaitBeside(state, static_cast<StoreSize>(state.range(0)), Work::batch);
}
void BM_WriterWaitBesideBatchLeavingDeletedBytes(benchmark::State& state) {
    writerWaitBeside(state, static_cast<StoreSize>(state.range(0)), Work::batchLeavingDeletedBytes);
}
// Argument 0: the small store; 1: the year's. The year's figures come after
// the small ones', so the year's store is made only when they are asked for.
BENCHMARK(BM_WriterWaitBesideTaskErase)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterWaitBesidePrunedDay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterWaitBesideBatch)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterWaitBesideBatchLeavingDeletedBytes)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
