// The projects' items over the year's graph (5,000 tasks, each with its
// newest sessions and the resources they touched), as the program's state
// reads them on workers after every change: a burst of ten changes, each
// asking for the items again as a move, an accepted proposal or an organizer
// pass does, and the time from the first change until the items read after
// the last one are handed over. The counters say how many reads ran for the
// burst and how many at most at once.
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "YearGraph.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace tessaloom;

namespace {

bench_year::Fixture& year() {
    static bench_year::Fixture f;
    return f;
}

bool settle(const std::function<bool()>& done, int ms = 600000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void BM_ProjectItemsAfterABurstOfChanges(benchmark::State& bench) {
    auto& graph = year();
    FirstReads gate(true);
    ProjectState state(*graph.db, {}, FirstRead::onWorker, &gate);
    std::mutex mutex;
    int reads = 0, running = 0, most = 0;
    state.readLists = [&, real = state.readLists](const ProjectStore& store, std::stop_token stop) {
        {
            std::lock_guard lock(mutex);
            ++reads;
            most = std::max(most, ++running);
        }
        auto lists = real(store, stop);
        std::lock_guard lock(mutex);
        --running;
        return lists;
    };
    int landed = 0;
    QObject::connect(&state, &ProjectState::itemsChanged, [&] { ++landed; });
    const auto idle = [&] {
        std::lock_guard lock(mutex);
        return running == 0;
    };
    gate.start();
    if (!settle([&] { return landed == 1 && idle(); })) bench.SkipWithError("the first read never landed");
    double burstReads = 0, mostAtOnce = 0;
    for (auto _ : bench) {
        {
            std::lock_guard lock(mutex);
            reads = most = 0;
        }
        landed = 0;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 10; ++i) state.reload();
        if (!settle([&] { return landed > 0; })) bench.SkipWithError("the items never landed");
        bench.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        // Reads dropped but still running would slow the next burst.
        settle(idle);
        std::lock_guard lock(mutex);
        burstReads = std::max(burstReads, static_cast<double>(reads));
        mostAtOnce = std::max(mostAtOnce, static_cast<double>(most));
    }
    bench.counters["items"] = static_cast<double>(state.items().size());
    bench.counters["reads"] = burstReads;
    bench.counters["at_once"] = mostAtOnce;
}
BENCHMARK(BM_ProjectItemsAfterABurstOfChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
