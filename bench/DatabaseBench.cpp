#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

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
