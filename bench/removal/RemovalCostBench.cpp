// What removing the user's files costs on a year's store, side by side in one
// run: the judge of one listed entry; the app state's start with one leftover
// listed beside a clean start; a pass of the capture folders' age limit over
// thirty old day folders, with the longest gap between the collectors' ticks
// while it runs.
//
// The year's store: 720,000 observations over the 365 days before today, each
// with a picture in its day's capture folder, as a user who keeps a year of
// pictures has. Every day folder is on disk, and the pictures of the thirty
// oldest days; made once per run (some 20 s).
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/EmptyVault.hpp"
#include "support/TestSupport.hpp"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kDays = 365;
constexpr int kPerDay = 1973;  // 720,000 in a year: one every 14 s of an eight-hour day
constexpr int kOldDays = 30;
// Keeps all but the thirty oldest day folders.
constexpr int kRetentionDays = kDays - kOldDays + 1;

double seconds(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Local midnight `back` days before today.
double midnightBefore(int back) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday -= back;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

std::string dayName(int back) {
    const std::time_t at = static_cast<std::time_t>(midnightBefore(back)) + 43200;
    std::tm tm{};
    localtime_r(&at, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

void touch(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

class YearStore {
public:
    static const YearStore& shared() {
        static YearStore store;
        return store;
    }
    fs::path data() const { return root_ / "data"; }
    fs::path database() const { return data() / "tessaloom.sqlite"; }
    fs::path captures() const { return data() / "captures"; }

    // The store as made, with its day folders and the old days' pictures.
    void reset() const {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database().string() + suffix);
        fs::copy_file(pristine_, database());
        for (int back = 1; back <= kDays; ++back) fs::create_directories(captures() / dayName(back));
        for (const auto& file : oldPictures_) touch(file);
    }

private:
    YearStore() {
        fs::create_directories(captures());
        {
            TLDatabase db(database().string());
            db.write([&](Connection& c) {
                c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1), "
                      "shot(i, ts) AS (SELECT i, ? + (i / ?) * 86400.0 + 32400 + (i % ?) * 14.0 FROM seq) "
                      "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, "
                      "screenshot_path) "
                      "SELECT ts, 'periodic', CASE WHEN i % 3 THEN 'org.mozilla.firefox' ELSE 'code' END, "
                      "CASE WHEN i % 3 THEN 'Firefox' ELSE 'Code' END, '문서 ' || (i % 500), "
                      "'https://example.com/page/' || (i % 2000), "
                      "? || '/' || strftime('%Y-%m-%d', ts, 'unixepoch', 'localtime') || '/' || "
                      "strftime('%H%M%S', ts, 'unixepoch', 'localtime') || '_' || (i + 1) || '.jpg' FROM shot",
                      std::int64_t{kDays} * kPerDay, midnightBefore(kDays), kPerDay, kPerDay, captures().string());
            });
            db.read([&](Connection& c) {
                auto q = c.prepare("SELECT screenshot_path FROM observations WHERE ts < ?");
                q.bind(1, midnightBefore(kDays - kOldDays));
                while (q.step()) oldPictures_.push_back(q.text(0));
            });
            db.outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
        }
        fs::copy_file(database(), pristine_);
    }

    testing::TempDir root_;
    fs::path pristine_ = root_ / "year.sqlite";
    std::vector<std::string> oldPictures_;
};

// FilesToRemove::remove of one listed picture of yesterday's folder, which
// no row names: what every erase, pruned day and old folder pays per call.
void BM_JudgeOneEntry(benchmark::State& state) {
    const auto& year = YearStore::shared();
    year.reset();
    TLDatabase db(year.database().string());
    int n = 0;
    for (auto _ : state) {
        const std::string file = (year.captures() / dayName(1) / fmt::format("left_{}.jpg", ++n)).string();
        touch(file);
        db.write([&](Connection& c) { FilesToRemove::note(c, {file}); });
        const auto begin = Steady::now();
        FilesToRemove::remove(db, {file}, {year.captures()});
        state.SetIterationTime(seconds(begin, Steady::now()));
        if (fs::exists(file)) return state.SkipWithError("the listed picture stayed");
    }
}
BENCHMARK(BM_JudgeOneEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The app state made over the year's store until it has bootstrapped: the
// store open and the window free to show. With a leftover, one picture a
// killed run listed is on the list. As in the program, the first reads (the
// leftovers' removal among them) wait for the window's first frame: they are
// let go once the time is taken, and the picture must be gone by the time
// the state has.
void startOver(benchmark::State& state, bool leftover) {
    const auto& year = YearStore::shared();
    year.reset();
    testing::TempDir settings;
    UserDefaults defaults(settings / "defaults.json");
    AppStateOptions options;
    options.databasePath = year.database().string();
    options.defaults = &defaults;
    options.vault = std::make_shared<testing::EmptyVault>();
    options.collectorEnvironment.displayName = "";
    options.firstReadsWait = true;
    const std::string file = (year.captures() / dayName(1) / "left.jpg").string();
    // Once untimed, so that both starts find the store's file read and the
    // program's first-use work done.
    { AppState warm(options); }
    for (auto _ : state) {
        // The run before, killed or not: the leftover listed, or nothing.
        touch(file);
        TLDatabase(year.database().string()).write([&](Connection& c) {
            if (leftover) FilesToRemove::note(c, {file});
            else c.run("DELETE FROM files_to_remove");
        });
        const auto begin = Steady::now();
        auto app = std::make_unique<AppState>(options);
        app->bootstrap();
        while (!app->bootstrapped) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(seconds(begin, Steady::now()));
        if (app->startupError) return state.SkipWithError(app->startupError->toStdString().c_str());
        app->firstReads().start();
        // A state that goes before its removal has begun leaves the list
        // for the next start.
        const auto given = Steady::now();
        while (leftover && fs::exists(file) && seconds(given, Steady::now()) < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.reset();
        if (leftover && fs::exists(file)) return state.SkipWithError("the leftover stayed");
    }
}
void BM_StartClean(benchmark::State& state) { startOver(state, false); }
void BM_StartWithOneLeftover(benchmark::State& state) { startOver(state, true); }
BENCHMARK(BM_StartClean)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StartWithOneLeftover)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The collectors recording a window in front, a row every tick (a tick each
// second), while a pass of the age limit removes the thirty oldest day
// folders as a lowered retention leaves them. The time is the pass's; the
// counters the longest gap between two ticks' samples over it and how much
// longer than the tick interval that is.
void BM_AgeLimitPassOver30Days(benchmark::State& state) {
    const auto& year = YearStore::shared();
    year.reset();
    TLDatabase db(year.database().string());
    testing::TempDir home;
    testing::XClient x(testing::TestDesktop::get().display());
    x.fakeInput();
    auto owner = testing::sleeper();
    testing::WindowSpec window;
    window.title = "보고서";
    window.wmClass = "SomeEditor";
    window.pid = owner->pid();
    x.activate(x.createWindow(window));

    CollectorSettings settings;
    settings.sampleInterval = 1;
    settings.heartbeat = 0;
    settings.idleThreshold = 1e9;
    settings.captureText = false;
    settings.captureScreenshots = false;
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    settings.retentionDays = kRetentionDays;
    std::mutex mutex;
    std::vector<Steady::time_point> ticks;
    CollectorEnvironment env;
    env.displayName = testing::TestDesktop::get().display();
    env.home = home.path();
    env.downloadsFolder = home / "Downloads";
    env.watchWindows = false;
    env.insideTick = [&] {
        std::lock_guard lock(mutex);
        ticks.push_back(Steady::now());
    };
    const auto tickCount = [&] {
        std::lock_guard lock(mutex);
        return ticks.size();
    };
    CollectorCoordinator coordinator(EventStore(db), year.captures(), settings, env);
    // The bench starts the pass itself, to time it.
    coordinator.holdCleanup(true);
    coordinator.start();
    while (tickCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    Steady::time_point begin, end;
    for (auto _ : state) {
        begin = Steady::now();
        coordinator.cleanupOldCaptures(static_cast<double>(std::time(nullptr)));
        end = Steady::now();
        state.SetIterationTime(seconds(begin, end));
    }
    // A tick held until the pass ended shows in the gap to the next one.
    const std::size_t seen = tickCount();
    while (tickCount() < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    coordinator.stop();

    double longest = 0;
    std::size_t during = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i] < begin || ticks[i - 1] > end) continue;
        ++during;
        longest = std::max(longest, seconds(ticks[i - 1], ticks[i]));
    }
    int left = 0;
    for (int back = kRetentionDays; back <= kDays; ++back) left += fs::exists(year.captures() / dayName(back));
    const auto rows = db.read([&](Connection& c) {
        return c.scalarInt("SELECT count(*) FROM observations WHERE screenshot_path IS NOT NULL").value_or(0);
    });
    state.counters["tickGapMax_s"] = longest;
    state.counters["tickLateMax_s"] = std::max(0.0, longest - settings.sampleInterval);
    state.counters["ticks"] = static_cast<double>(during);
    state.counters["oldFoldersLeft"] = left;
    state.counters["picturesNamed"] = static_cast<double>(rows);
    if (left != 0) state.SkipWithError("the pass left old day folders behind");
}
BENCHMARK(BM_AgeLimitPassOver30Days)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaloom

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tessaloom::AppLog::setTesting(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
