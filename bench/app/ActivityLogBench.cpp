// The activity log over a year of records: 720,000 observations taken by
// 11,680 batches (eight working hours a day, a batch per quarter hour, one
// sample about every 15 seconds), a screen text on every fifth sample.
// Measured: what the log reads for its first page and for one older page,
// the log laid out with its first page, and a batch detail whose prompt is
// 200 KB, from the read to the laid-out sheet.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/ActivityLog/BatchDetail.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/EmptyVault.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QListView>
#include <QScrollBar>
#include "FrameWatch.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>
#include <unistd.h>

using namespace tessaloom;

namespace {

constexpr int kObservations = 720'000;
constexpr int kBatches = 11'680;
constexpr double kFirstDay = 1'734'000'000;

struct Year {
    std::filesystem::path folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;
    std::int64_t bigBatch = 0;

    Year() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrik-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        const auto path = (folder / "tessaloom.sqlite").string();
        {
            TLDatabase db(path);
            db.write([&](Connection& c) {
                auto batch = c.prepare(
                    "INSERT INTO batches(started_at, status, row_count, model, prompt_tokens, completion_tokens, stats, "
                    "user_prompt, llm_patch) VALUES (?, 'ok', 40, 'gpt-6-luna', 3120, 840, "
                    "'{\"sessions\":1,\"tasksCreated\":0,\"resources\":2}', ?, '{\"rows\":[]}')");
                auto text = c.prepare("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)");
                auto obs = c.prepare(
                    "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, text_id, batch_id) "
                    "VALUES (?, 'periodic', 'org.mozilla.firefox', 'Firefox', ?, ?, ?, ?)");
                const std::string prompt(4000, 'p');
                int o = 0;
                for (int b = 0; b < kBatches; ++b) {
                    const int day = b / 32;
                    const double start = kFirstDay + day * 86400.0 + 9 * 3600 + (b % 32) * 900;
                    batch.reset();
                    batch.bindAll(start + 900, prompt);
                    batch.run();
                    const auto batchId = c.lastInsertRowid();
                    const int until = static_cast<int>(static_cast<long long>(b + 1) * kObservations / kBatches);
                    const int count = until - o;
                    for (int i = 0; o < until; ++o, ++i) {
                        std::optional<std::int64_t> textId;
                        if (o % 5 == 0) {
                            text.reset();
                            text.bindAll(std::to_string(o), std::string(800, 'x'), start);
                            text.run();
                            textId = c.lastInsertRowid();
                        }
                        obs.reset();
                        obs.bindAll(start + i * 900.0 / count, "창 제목 " + std::to_string(i % 7),
                                    "https://docs.example.com/page/" + std::to_string(o % 300), textId, batchId);
                        obs.run();
                    }
                }
                // The batch whose detail is opened carries a 200 KB prompt and a
                // patch of a few hundred rows.
                std::string patch = "{\"rows\":[";
                for (int r = 0; r < 400; ++r)
                    patch += (r ? "," : "") + std::string(R"({"rows":")") + std::to_string(r) +
                             R"(","task":"A","resource":true,"reason":"로그인 예제 확인 https://example.com/a"})";
                patch += "]}";
                std::string big;
                while (big.size() < 200'000)
                    big += "12 | 14:21-14:22 | 47s | Chrome | Documentation | Flask 공식 문서 | https://flask.example/\n";
                c.run("UPDATE batches SET user_prompt = ?, llm_patch = ?, raw_response = ? WHERE id = ?", big, patch,
                      std::string(20'000, 'r'), kBatches - 3);
            });
        }
        bigBatch = kBatches - 3;
        defaults = std::make_unique<UserDefaults>(folder / "defaults.json");
        AppStateOptions options;
        options.databasePath = path;
        options.defaults = defaults.get();
        options.vault = std::make_shared<testing::EmptyVault>();
        state = std::make_unique<AppState>(std::move(options));
        state->refresh();
    }
    ~Year() {
        state.reset();
        std::filesystem::remove_all(folder);
    }
    static Year& shared() {
        static Year year;
        return year;
    }
};

void settle(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What every five-second refresh reads on the GUI thread for the log.
void BM_ActivityRefreshReads(benchmark::State& s) {
    auto& year = Year::shared();
    EventStore store(*year.state->database());
    for (auto _ : s) {
        benchmark::DoNotOptimize(store.recent(ActivityLogState::kRecentObservations));
        benchmark::DoNotOptimize(store.recentBatchSummaries(ActivityLogState::kRecentBatches));
    }
}
BENCHMARK(BM_ActivityRefreshReads)->Unit(benchmark::kMillisecond);

// The two reads of a refresh and the observations of the batches they list.
void BM_ActivityLogFirstPageReads(benchmark::State& s) {
    auto& year = Year::shared();
    EventStore store(*year.state->database());
    for (auto _ : s) {
        auto recent = store.recent(ActivityLogState::kRecentObservations);
        auto batches = store.recentBatchSummaries(ActivityLogState::kRecentBatches);
        std::set<std::int64_t> covered;
        for (const auto& o : recent)
            if (o.batchId) covered.insert(*o.batchId);
        std::vector<std::int64_t> missing;
        for (const auto& b : batches)
            if (!covered.contains(*b.id)) missing.push_back(*b.id);
        benchmark::DoNotOptimize(store.observationsOfBatches(missing));
    }
}
BENCHMARK(BM_ActivityLogFirstPageReads)->Unit(benchmark::kMillisecond);

// One page of older batches half a year back, with their observations.
void BM_ActivityLogOlderPageReads(benchmark::State& s) {
    auto& year = Year::shared();
    EventStore store(*year.state->database());
    for (auto _ : s) {
        auto page = store.batchSummariesBefore(kBatches / 2, ActivityLogState::kRecentBatches);
        std::vector<std::int64_t> ids;
        for (const auto& b : page) ids.push_back(*b.id);
        benchmark::DoNotOptimize(store.observationsOfBatches(ids));
    }
}
BENCHMARK(BM_ActivityLogOlderPageReads)->Unit(benchmark::kMillisecond);

// From an empty screen to the first page laid out and painted: the reads
// of the batches' observations included.
void BM_ActivityLogFirstPageShown(benchmark::State& s) {
    auto& year = Year::shared();
    for (auto _ : s) {
        ActivityLogView log(*year.state, false);
        log.resize(1112, 640);
        log.show();
        settle([&] {
            for (int i = 0; i < log.model()->rowCount(); ++i)
                if (log.model()->row(i).kind == ActivityLogRow::Kind::toggle && log.model()->row(i).key < 11'600) return true;
            return false;
        });
        benchmark::DoNotOptimize(log.grab());
    }
}
BENCHMARK(BM_ActivityLogFirstPageShown)->Unit(benchmark::kMillisecond);

// Scrolling the laid-out first page by one screen: one frame's work.
void BM_ActivityLogScrollFrame(benchmark::State& s) {
    auto& year = Year::shared();
    ActivityLogView log(*year.state, false);
    log.resize(1112, 640);
    log.show();
    auto* bar = log.list()->verticalScrollBar();
    int step = 0;
    for (auto _ : s) {
        bar->setValue((step++ % 40) * 500 % std::max(1, bar->maximum()));
        benchmark::DoNotOptimize(log.list()->viewport()->grab());
    }
}
BENCHMARK(BM_ActivityLogScrollFrame)->Unit(benchmark::kMillisecond);

// Four seconds of scrolling the log 60 points a frame through the event
// loop: the longest frame the program's frame monitor saw.
void BM_ActivityLogScrollPresentedFrames(benchmark::State& s) {
    auto& year = Year::shared();
    ActivityLogView log(*year.state, false);
    log.resize(1112, 640);
    log.show();
    settle([&] { return log.model()->rowCount() > 0; });
    auto* bar = log.list()->verticalScrollBar();
    double longest = 0;
    for (auto _ : s) {
        bar->setValue(0);
        const double ms = bench_frames::longestFrameWhile(log, 240, [&](int i) { bar->setValue(i * 60 % std::max(1, bar->maximum())); });
        longest = std::max(longest, ms);
        s.SetIterationTime(ms / 1e3);
    }
    s.counters["longest_presented_frame_ms"] = longest;
}
BENCHMARK(BM_ActivityLogScrollPresentedFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The detail of the batch with the 200 KB prompt: the full row read, the
// patch pretty-printed, the sheet laid out and painted.
void BM_BatchDetailWithLargePrompt(benchmark::State& s) {
    auto& year = Year::shared();
    BatchRecord summary;
    for (const auto& b : year.state->activityLog().batches)
        if (b.id == year.bigBatch) summary = b;
    for (auto _ : s) {
        BatchDetail detail(year.state->activityLog(), summary, 490, false);
        detail.resize(720, 490);
        detail.show();
        benchmark::DoNotOptimize(detail.grab());
    }
}
BENCHMARK(BM_BatchDetailWithLargePrompt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
