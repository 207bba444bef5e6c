#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using namespace tessaloom;

namespace {

constexpr double kFirstDay = 1'735'689'600;  // 2025-01-01 00:00 UTC
constexpr int kDays = 365;
constexpr int kTasks = 60;
constexpr double kStep = 30;  // one sample every 30 seconds of activity

// A year of work: 8 hours a day from 09:00, one judged batch per half hour,
// each half hour on one of the day's four tasks, samples every 30 seconds
// across five applications and a few hundred addresses; one session per task
// and day with its summaries, and some problems and items for later.
struct YearDatabase {
    std::filesystem::path folder;
    std::unique_ptr<TLDatabase> db;
    LedgerBuilder ledger{ActivityTally{BatchConfig{}, "/home/u", [](const std::string&) { return false; }},
                         PeriodCalendar("UTC")};

    YearDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrik-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        db = std::make_unique<TLDatabase>((folder / "tessaloom.sqlite").string());
        db->write([&](Connection& c) {
            std::vector<std::int64_t> tasks;
            auto node = c.prepare(
                "INSERT INTO nodes(label, key, title, props, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
            const auto addNode = [&](const char* label, const std::string& key, const std::string& title,
                                     const std::string& props, double at) {
                node.reset();
                node.bindAll(label, key, title, props, at, at);
                node.run();
                return c.lastInsertRowid();
            };
            auto edge = c.prepare("INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at) "
                                  "VALUES (?, ?, ?, '{}', 0, 1, ?, ?)");
            const auto addEdge = [&](std::int64_t src, std::int64_t dst, const char* type, double at) {
                edge.reset();
                edge.bindAll(src, dst, type, at, at);
                edge.run();
            };
            for (int t = 0; t < kTasks; ++t)
                tasks.push_back(addNode("Task", "task-" + std::to_string(t), "업무 " + std::to_string(t),
                                        R"({"status":"active","goal":"목표"})", kFirstDay));
            for (int r = 0; r < 300; ++r)
                addNode("Resource", "https://docs.example.com/page/" + std::to_string(r), "문서 " + std::to_string(r),
                        "{}", kFirstDay);
            auto batch = c.prepare("INSERT INTO batches(started_at, status, row_count) VALUES (?, 'ok', 0)");
            auto obs = c.prepare(
                "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, batch_id, "
                "task_id) VALUES (?, 'periodic', ?, ?, ?, ?, ?, ?)");
            const char* apps[] = {"org.gnome.Terminal", "org.mozilla.firefox", "code", "org.gnome.Nautilus",
                                  "libreoffice-writer"};
            for (int d = 0; d < kDays; ++d) {
                const double day = kFirstDay + d * 86400.0;
                for (int half = 0; half < 16; ++half) {
                    const double from = day + 9 * 3600 + half * 1800;
                    const int t = (d * 7 + (half / 4) * 13) % kTasks;
                    batch.reset();
                    batch.bind(1, from + 1800);
                    batch.run();
                    const auto batchId = c.lastInsertRowid();
                    for (double ts = from; ts < from + 1800; ts += kStep) {
                        const int i = static_cast<int>((ts - from) / kStep);
                        const int app = (i / 10) % 5;
                        obs.reset();
                        obs.bindAll(ts, apps[app], apps[app], "창 " + std::to_string(i / 10),
                                    "https://docs.example.com/page/" + std::to_string((d + i / 10) % 300), batchId,
                                    tasks[static_cast<std::size_t>(t)]);
                        obs.run();
                    }
                    if (half % 4 == 0) {
                        std::string props = R"({"start":)" + std::to_string(from) + R"(,"end":)" +
                                            std::to_string(from + 7200) + R"(,"summaries":[)";
                        for (int s = 0; s < 6; ++s)
                            props += (s ? "," : "") + std::string(R"("세션 요약 문장 )") + std::to_string(s) + "\"";
                        props += "]}";
                        const auto session = addNode("Session", "s-" + std::to_string(d) + "-" + std::to_string(half),
                                                     "", props, from);
                        addEdge(session, tasks[static_cast<std::size_t>(t)], "PART_OF", from);
                        const auto problem = addNode("Problem", "p-" + std::to_string(d) + "-" + std::to_string(half),
                                                     "문제 설명", "{}", from);
                        addEdge(session, problem, "HIT", from);
                        const auto later = addNode("LaterItem", "l-" + std::to_string(d) + "-" + std::to_string(half),
                                                   "나중에 할 일", R"({"done":false})", from);
                        addEdge(later, tasks[static_cast<std::size_t>(t)], "FOR", from);
                    }
                }
            }
        });
    }
    ~YearDatabase() {
        db.reset();
        std::filesystem::remove_all(folder);
    }
    static YearDatabase& shared() {
        static YearDatabase year;
        return year;
    }
};

std::vector<std::string> weekOfDays(const PeriodCalendar& cal, int firstDay) {
    std::vector<std::string> days;
    for (int i = 0; i < 7; ++i) days.push_back(cal.day(kFirstDay + (firstDay + i) * 86400.0 + 43200));
    return days;
}

}  // namespace

// One chunk of the consolidation run's ledger refresh on a year of records:
// rows computed on a reader, then the writer held only to replace them. The
// counter "writer_ms" is the longest hold across the iterations.
static void BM_LedgerRefreshSevenDays(benchmark::State& state) {
    auto& year = YearDatabase::shared();
    const auto days = weekOfDays(year.ledger.calendar, 200);
    double longestHold = 0;
    for (auto _ : state) {
        auto pending = year.db->read([&](Connection& c) { return year.ledger.prepare(c, days); });
        const auto start = std::chrono::steady_clock::now();
        const auto n = year.db->write([&](Connection& c) { return LedgerBuilder::apply(c, pending); });
        const std::chrono::duration<double, std::milli> held = std::chrono::steady_clock::now() - start;
        longestHold = std::max(longestHold, held.count());
        benchmark::DoNotOptimize(n);
    }
    state.counters["writer_ms"] = longestHold;
}
BENCHMARK(BM_LedgerRefreshSevenDays)->Unit(benchmark::kMillisecond);

// The digest input of one busy task-week.
static void BM_DigestInputBusyTaskWeek(benchmark::State& state) {
    auto& year = YearDatabase::shared();
    const auto& cal = year.ledger.calendar;
    const auto week = cal.week(kFirstDay + 200 * 86400.0);
    std::string busiest;
    year.db->read([&](Connection& c) {
        double most = -1;
        std::map<std::string, double> seconds;
        for (const auto& r : year.ledger.rows(c, week.days))
            if (r.kind == LedgerRow::Kind::task && !r.taskKey.empty()) seconds[r.taskKey] += r.seconds;
        for (const auto& [k, s] : seconds)
            if (s > most) most = s, busiest = k;
    });
    for (auto _ : state) {
        auto input = year.db->read([&](Connection& c) { return DigestInput::build(c, week, busiest, year.ledger); });
        benchmark::DoNotOptimize(input->hash(1));
    }
}
BENCHMARK(BM_DigestInputBusyTaskWeek)->Unit(benchmark::kMillisecond);

// The ledger rows of one week, the part of the digest input that reads the
// judged batch windows.
static void BM_LedgerRowsOneWeek(benchmark::State& state) {
    auto& year = YearDatabase::shared();
    const auto week = year.ledger.calendar.week(kFirstDay + 200 * 86400.0);
    for (auto _ : state) {
        auto rows = year.db->read([&](Connection& c) { return year.ledger.rows(c, week.days); });
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_LedgerRowsOneWeek)->Unit(benchmark::kMillisecond);

// The batch windows of one week alone.
static void BM_TallyWindowsOneWeek(benchmark::State& state) {
    auto& year = YearDatabase::shared();
    const auto week = year.ledger.calendar.week(kFirstDay + 200 * 86400.0);
    for (auto _ : state) {
        auto windows = year.db->read([&](Connection& c) {
            return year.ledger.tally.windows(c, std::make_pair(week.start, week.end), std::nullopt, false);
        });
        benchmark::DoNotOptimize(windows);
    }
}
BENCHMARK(BM_TallyWindowsOneWeek)->Unit(benchmark::kMillisecond);
