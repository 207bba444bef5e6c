#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/ShortWordIndexFill.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "FillHolds.hpp"
#include "support/EarlierStore.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tessaloom;

// Every test and preview pays for this: a new in-memory database with all
// schema steps applied.
static void BM_InMemoryDatabaseCreation(benchmark::State& state) {
    for (auto _ : state) {
        auto db = TLDatabase::inMemory();
        benchmark::DoNotOptimize(db);
    }
}
BENCHMARK(BM_InMemoryDatabaseCreation)->Unit(benchmark::kMillisecond);

// A database an earlier build left after a year of use: 720,000 observations,
// one in four with a query and one in forty with a sign-in code and state, a
// few thousand downloads and their suggestions, 20,000 screen cards. Opening
// it runs the one step that strips the stored addresses' credentials; with
// argument 1 the step is recorded as done, which leaves the cost of opening.
static void BM_OpenYearWithAddressCredentialsStep(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "ombrik-bench-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    const auto before = (folder / "before.sqlite").string(), opened = (folder / "opened.sqlite").string();
    {
        Connection c(before, Connection::Mode::readWrite);
        c.exec("CREATE TABLE tl_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        c.exec("BEGIN");
        for (const auto& step : TLDatabase::migrator()) {
            if (step.identifier == "v25-address-credentials" && state.range(0) == 0) break;
            step.body(c);
            c.run("INSERT INTO tl_migrations(identifier) VALUES (?)", step.identifier);
        }
        const std::string address =
            "CASE WHEN i % 40 = 0 THEN 'https://sso.example.com/callback?code=' || printf('%016x', i * 2654435761) || "
            "'&state=' || i WHEN i % 4 = 0 THEN 'https://search.example.com/search?q=word' || (i % 5000) || '&lang=ko' "
            "ELSE 'https://docs.example.com/page/' || (i % 300) END";
        const auto rows = [&](std::int64_t n, const std::string& insert) {
            c.run("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ?) " + insert, n);
        };
        rows(720'000, "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url) "
                      "SELECT 1.7e9 + i * 44, 'periodic', 'org.mozilla.firefox', 'Firefox', '창 ' || (i % 1000), " +
                          address + " FROM seq");
        rows(3'000, "INSERT INTO file_events(ts, path, kind, origin_url) SELECT 1.7e9 + i, '/home/u/Downloads/f' || i, "
                    "'created', " + address + " FROM seq");
        rows(3'000, "INSERT INTO file_suggestions(ts, path, file_name, origin_url, suggested_folder, confidence, source, "
                    "status) SELECT 1.7e9 + i, '/home/u/Downloads/f' || i, 'f' || i, " + address +
                        ", '/home/u/문서', 0.5, 'llm', 'pending' FROM seq");
        rows(20'000, "INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, uri, activity, "
                     "content, kind, created_at) SELECT 1.7e9 + i * 1500, 1.7e9 + i * 1500 + 60, i, 'org.mozilla.firefox', "
                     "'Firefox', " + address + ", '읽기', '내용', 'web', 0 FROM seq");
        c.exec("COMMIT");
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(before, opened, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        TLDatabase db(opened);
        benchmark::DoNotOptimize(db);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_OpenYearWithAddressCredentialsStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// 3,000 recordings whose transcripts are 8 KB each, in a store of the release
// before the second short-word step; opening it runs the step, and their
// index is then filled after start-up. Made once, removed at exit.
static const std::string& storeOfLongTranscripts() {
    namespace fs = std::filesystem;
    struct Store {
        fs::path folder;
        std::string path;
        Store() {
            std::string pattern = (fs::temp_directory_path() / "ombrik-bench-XXXXXX").string();
            folder = mkdtemp(pattern.data());
            path = (folder / "transcripts.sqlite").string();
            const char* words[] = {"회의", "일정", "예산", "보고서", "검토", "디자인", "고객", "요청", "배포", "테스트",
                                   "그래서", "다음", "주", "까지", "정리", "해서", "공유", "드릴게요", "네", "맞아요",
                                   "release", "API", "build", "이번", "분기", "목표", "지표", "확인", "했습니다", "문서"};
            std::mt19937 random(7);
            tessaloom::testing::makeStoreStoppedAt(
                path, tessaloom::testing::stepsBefore("v28-more-short-word-indexes"), [&](Connection& c) {
                    c.exec("BEGIN");
                    auto insert = c.prepare("INSERT INTO recordings(started_at, audio_path, status, title, transcript) "
                                            "VALUES (?, '', 'ready', ?, ?)");
                    for (int i = 0; i < 3000; ++i) {
                        std::string transcript;
                        while (transcript.size() < 8192) (transcript += words[random() % std::size(words)]) += ' ';
                        insert.reset();
                        insert.bindAll(1.7e9 + i * 3600.0, "회의 녹음 " + std::to_string(i), transcript);
                        insert.run();
                    }
                    c.exec("COMMIT");
                });
        }
        ~Store() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    };
    static const Store store;
    return store.path;
}

// The short-word fill over those transcripts, as the program runs it after
// start-up. Argument 0: the fill's slices one after the other, each timed
// from the start of its write transaction to its commit ("hold_max_ms",
// "hold_p50_ms"). Argument 1: the program's filler on its thread, with a
// writer beside it storing a small row every 2 ms, and the longest that
// writer waited ("writer_wait_max_ms"). Both: the whole fill ("fill_s").
static void BM_ShortWordFillOfLongTranscripts(benchmark::State& state) {
    namespace fs = std::filesystem;
    const auto copy = storeOfLongTranscripts() + ".open";
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy + suffix);
        fs::copy_file(storeOfLongTranscripts(), copy);
        TLDatabase db(copy);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto ms = [](auto from) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
        };
        if (state.range(0) == 0) {
            const auto holds = bench_fill::fillHolds(db);
            state.counters["slices"] = static_cast<double>(holds.size());
            state.counters["hold_max_ms"] = holds.back();
            state.counters["hold_p50_ms"] = holds[holds.size() / 2];
        } else {
            ShortWordIndexFill fill(db);
            fill.start();
            double longest = 0;
            for (int i = 0; !fill.finished(); ++i) {
                const auto s0 = std::chrono::steady_clock::now();
                db.write([&](Connection& c) {
                    c.run("INSERT INTO consolidation_state(key, value) VALUES ('bench', ?) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                          std::to_string(i));
                });
                longest = std::max(longest, ms(s0));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            state.counters["writer_wait_max_ms"] = longest;
        }
        state.counters["fill_s"] = ms(start) / 1000.0;
    }
    fs::remove(copy);
}
BENCHMARK(BM_ShortWordFillOfLongTranscripts)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
