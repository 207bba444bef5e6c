// What the program's start does before and after its window can show.
#include "AppStateTestSupport.hpp"

#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <condition_variable>
#include <iterator>
#include <fstream>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

// Holds the removal of the leftovers where it begins, until let go.
class RemovalGate {
public:
    std::function<void()> hold() {
        return [this] {
            std::unique_lock lock(mutex_);
            entered_ = true;
            opened_.wait(lock, [this] { return open_; });
        };
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool entered_ = false;
    bool open_ = false;
};

bool present(const fs::path& file) { return fs::exists(fs::symlink_status(file)); }

std::int64_t listed(TLDatabase& db) {
    return db.read([](Connection& c) { return c.scalarInt("SELECT count(*) FROM files_to_remove").value_or(-1); });
}

// Every thread of the program but this one sleeps: nothing the start began
// is still on its way anywhere.
bool atRest() {
    const auto self = static_cast<long>(::syscall(SYS_gettid));
    std::error_code error;
    for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
        if (std::stol(it->path().filename().string()) == self) continue;
        std::ifstream in(it->path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto name = stat.rfind(')');
        if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'S') return false;
    }
    return !error;
}

// A killed run listed two old pictures for removal: one no row names any
// more, one a remaining observation still shows. The removal is held where
// it begins, until let go.
struct KilledRun {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppStateOptions options = testing::stateOptions(dir, defaults);
    const fs::path leftover = dir / "data/captures/2025-01-01/100000_1.jpg";
    const fs::path shown = dir / "data/captures/2025-01-02/100000_2.jpg";
    RemovalGate gate;

    explicit KilledRun(bool firstReadsWait) {
        options.collectorEnvironment.displayName = "";
        options.firstReadsWait = firstReadsWait;
        options.beforeLeftovers = gate.hold();
        for (const auto& file : {leftover, shown}) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "jpg";
        }
        Paths::createPrivateDirectories(dir / "data");
        TLDatabase db(*options.databasePath);
        Observation o;
        o.ts = 1.7e9;
        o.trigger = "periodic";
        o.appBundle = "code";
        o.appName = "Code";
        EventStore(db).attachScreen(EventStore(db).insert(o), shown.string(), 1);
        db.write([&](Connection& c) { FilesToRemove::note(c, {leftover.string(), shown.string()}); });
    }
};

// The state comes up and answers while the leftovers' judging is held; let
// go, the first goes and the second stays, and the list is empty. The
// program's own start holds the removal until its window's first frame as
// well, and still removes them.
TEST(AppStart, theStateComesUpWhileTheLeftoversOfAKilledRunAreRemoved) {
    for (const bool firstReadsWait : {false, true}) {
        SCOPED_TRACE(firstReadsWait ? "reads wait for the first frame" : "reads go at once");
        KilledRun run(firstReadsWait);
        AppState state(run.options);
        const auto letGo = qScopeGuard([&] { run.gate.open(); });  // before the state joins its workers
        ASSERT_TRUE(state.database()) << state.startupError.value_or("").toStdString();
        state.bootstrap();
        ASSERT_TRUE(testing::settle([&] { return state.bootstrapped; }));
        EXPECT_TRUE(present(run.leftover)) << "the start waited for the leftovers' removal";
        if (firstReadsWait) state.firstReads().start();
        ASSERT_TRUE(testing::settle([&] { return run.gate.entered(); })) << "the start never removes the leftovers";
        EXPECT_TRUE(present(run.leftover));
        EXPECT_EQ(listed(*state.database()), 2);

        run.gate.open();
        EXPECT_TRUE(testing::settle([&] { return listed(*state.database()) == 0; }));
        EXPECT_FALSE(present(run.leftover));
        EXPECT_TRUE(present(run.shown));
    }
}

// The removal's judge reads every row that names a file, which a small
// machine's cores would spend beside drawing the window: it begins only
// after the first frame. Until then, once the start is at rest (every
// thread it began asleep, so none is still on its way to the removal), the
// removal has not begun.
TEST(AppStart, theLeftoversWaitForTheWindowsFirstFrame) {
    KilledRun run(true);
    AppState state(run.options);
    const auto letGo = qScopeGuard([&] { run.gate.open(); });
    ASSERT_TRUE(state.database()) << state.startupError.value_or("").toStdString();
    state.bootstrap();
    ASSERT_TRUE(testing::settle([&] { return state.bootstrapped && atRest(); }));
    EXPECT_FALSE(run.gate.entered()) << "the leftovers' removal began before the window's first frame";

    state.firstReads().start();
    ASSERT_TRUE(testing::settle([&] { return run.gate.entered(); }));
    run.gate.open();
    EXPECT_TRUE(testing::settle([&] { return listed(*state.database()) == 0; }));
    EXPECT_FALSE(present(run.leftover));
}

}  // namespace
}  // namespace tessaloom
