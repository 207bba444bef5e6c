#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Files/FolderIndex.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/Pruner.hpp"
#include "TessaloomCore/Storage/StorageUsage.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path dir;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "ombrik-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};

const PeriodCalendar& seoul() {
    static const PeriodCalendar calendar("Asia/Seoul");
    return calendar;
}

class NoLedger : public PruneLedger {
public:
    const PeriodCalendar& calendar() const override { return seoul(); }
    std::vector<std::string> activeTasks(Connection&, const PeriodCalendar::Period&) const override { return {}; }
    void freeze(Connection& c, const std::string& day) const override {
        c.run("UPDATE usage_ledger SET frozen = 1 WHERE day = ?", day);
    }
};

const double kStart = 1'704'067'200;  // 2024-01-01

// A year of an ordinary working day: an observation every 20 seconds for
// eight hours, a screen text every fifth one, a batch per quarter hour, a
// few cards and assistant prompts.
void fillYear(TLDatabase& db, int days) {
    for (int d = 0; d < days; ++d) {
        db.write([&](Connection& c) {
            const double day = kStart + d * 86400.0 + 9 * 3600;
            std::int64_t batch = 0;
            for (int i = 0; i < 1440; ++i) {
                const double ts = day + i * 20.0;
                if (i % 45 == 0) {
                    c.run("INSERT INTO batches(started_at, status, user_prompt, raw_response, system_prompt, llm_patch) "
                          "VALUES (?, 'done', ?, ?, 'sys', '{}')",
                          ts, std::string(4000, 'p'), std::string(1500, 'r'));
                    batch = c.lastInsertRowid();
                }
                std::optional<std::int64_t> text;
                if (i % 5 == 0) {
                    c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)",
                          std::to_string(d) + ":" + std::to_string(i), std::string(1200, 'x'), ts);
                    text = c.lastInsertRowid();
                }
                c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, text_id, "
                      "batch_id) VALUES (?, 'poll', 'firefox', 'Firefox', 'A window title of some length', "
                      "'https://example.com/some/page', ?, ?)",
                      ts, text, batch);
                if (i % 120 == 0) {
                    c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, "
                          "content, kind, created_at) VALUES (?, ?, 1, 'firefox', 'Firefox', 'reading', ?, 'page', ?)",
                          ts, ts + 60, std::string(600, 'c'), ts);
                    c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at, batch_id) "
                          "VALUES (?, 'claude', ?, ?, ?, ?)",
                          ts, std::to_string(d), std::string(300, 'q'), ts, batch);
                }
            }
        });
    }
}

// What the app state's five-second refresh reads of the filing suggestions:
// the waiting ones (each checked on disk), the decided count and one history
// page, here the last page of years of decisions.
void BM_FileSuggestionRefreshReads(benchmark::State& state) {
    const int decided = static_cast<int>(state.range(0));
    constexpr int kWaiting = 30;
    Scratch scratch;
    TLDatabase db((scratch.dir / "bench.sqlite").string());
    db.write([&](Connection& c) {
        for (int i = 0; i < decided + kWaiting; ++i)
            c.run("INSERT INTO file_suggestions(ts, path, file_name, suggested_folder, confidence, source, status, "
                  "decided_at) VALUES (?, ?, 'report.pdf', '/home/u/Documents', 0.8, 'llm', ?, ?)",
                  1.7e9 + i * 60.0, "/home/u/Downloads/f" + std::to_string(i) + ".pdf",
                  i < decided ? (i % 3 ? "moved" : "ignored") : "pending",
                  i < decided ? std::optional<double>(1.7e9 + i * 60.0 + 30) : std::nullopt);
    });
    const FileSuggestionStore store(db);
    for (auto _ : state) {
        // Every waiting file is still there: nothing is closed.
        benchmark::DoNotOptimize(store.closeGone(2e9, [](const std::string&) { return true; }));
        auto pending = store.pending();
        const auto total = store.decidedCount();
        const int lastPage = static_cast<int>(std::max<std::int64_t>(0, (total - 1) / 20));
        auto page = store.decided(20, lastPage * 20);
        benchmark::DoNotOptimize(pending);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FileSuggestionRefreshReads)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

// The storage page measures in the background; a year-sized database should
// take about a second.
static void BM_StorageUsageYear(benchmark::State& state) {
    Scratch scratch;
    TLDatabase db((scratch.dir / "db.sqlite").string());
    fillYear(db, 365);
    for (auto _ : state) benchmark::DoNotOptimize(StorageUsage::measure(db, std::nullopt, kStart + 366 * 86400.0));
}
BENCHMARK(BM_StorageUsageYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each pruned day holds the writer for one transaction: collectors wait that long.
static void BM_PruneOneDay(benchmark::State& state) {
    Scratch scratch;
    TLDatabase db((scratch.dir / "db.sqlite").string());
    const int days = 60;
    fillYear(db, days);
    db.write([](Connection& c) { c.run("INSERT INTO consolidation_state VALUES ('first_prune_consented_at', '1')"); });
    NoLedger ledger;
    Pruner pruner(db, ledger);
    RetentionPolicy policy;
    policy.screenTextDays = 7;
    policy.batchLogDays = 7;
    policy.observationDays = 7;
    policy.screenCardDays = 30;
    policy.aiRequestDays = 30;
    const auto plan = pruner.plan(kStart + (days + 60) * 86400.0, policy);
    std::size_t next = 0;
    for (auto _ : state) {
        if (next >= plan.days.size()) {
            state.SkipWithError("ran out of planned days");
            break;
        }
        PrunePlan one = plan;
        one.days = {plan.days[next++]};
        benchmark::DoNotOptimize(pruner.execute(one, 0));
    }
}
BENCHMARK(BM_PruneOneDay)->Unit(benchmark::kMillisecond)->Iterations(20);

// The folder index is rebuilt at most every half hour, off the GUI thread.
static void BM_FolderIndexScan3000(benchmark::State& state) {
    Scratch scratch;
    const auto root = scratch.dir / "Documents";
    for (int a = 0; a < 15; ++a)
        for (int b = 0; b < 15; ++b)
            for (int c = 0; c < 14; ++c) {
                const auto folder = root / ("과목 " + std::to_string(a)) / ("주차-" + std::to_string(b)) /
                                    ("part" + std::to_string(c));
                fs::create_directories(folder);
                for (int f = 0; f < 4; ++f) std::ofstream(folder / ("file" + std::to_string(f) + ".pdf")) << "x";
            }
    for (auto _ : state) {
        auto index = FolderIndex::scan({root.string()}, scratch.dir.string(), 4, 3000);
        if (index.folders().size() != 3000) state.SkipWithError("index not full");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_FolderIndexScan3000)->Unit(benchmark::kMillisecond);
