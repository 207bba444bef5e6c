// The tasks screen over the year's graph, drawn off screen: the list's first
// paint once the task list arrives, every frame of scrolling the whole list,
// and opening the detail of the task of 3,000 sessions. Frame times are the
// wall time of a synchronous repaint; the counters carry the worst frame.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Tasks/TaskListView.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "FrameWatch.hpp"
#include "YearApp.hpp"
#include "YearGraph.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace tessaloom;

namespace {

struct Screen {
    bench_year::Fixture graph;
    std::int64_t busy = bench_year::addBusyTask(*graph.db);
    bench_year::App app{graph.db->path().value(), "ombrik-tasks-bench"};
    std::unique_ptr<AppState>& state = app.state;
    std::vector<TaskSummary> list = state->tasks().taskList;
};

Screen& screen() {
    static Screen s;
    return s;
}

// The GUI thread's own processor time: on a loaded machine the wall time of
// a frame also holds the time other processes had the core.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double repaintMs(QWidget& w, double* cpuMs = nullptr) {
    QElapsedTimer t;
    const double cpu0 = threadMs();
    t.start();
    w.repaint();
    if (cpuMs) *cpuMs = threadMs() - cpu0;
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

// From the list's arrival to the end of the tasks tab's first paint.
static void BM_TasksFirstPaintAfterData(benchmark::State& bench) {
    auto& s = screen();
    TasksView view(*s.state, std::nullopt, TasksView::Tab::sessions, false);
    view.resize(TasksView::kListWidth, 900);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) bench.SkipWithError("no window");
    QTest::qWait(100);
    for (auto _ : bench) {
        s.state->tasks().taskList.clear();
        emit s.state->changed();
        view.repaint();
        QElapsedTimer t;
        t.start();
        s.state->tasks().taskList = s.list;
        emit s.state->changed();
        view.repaint();
        bench.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    bench.counters["tasks"] = static_cast<double>(s.list.size());
}
BENCHMARK(BM_TasksFirstPaintAfterData)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every frame of scrolling the whole list, 60 points a frame, with a task
// selected so that its box is drawn.
static void BM_TasksScrollWholeList(benchmark::State& bench) {
    auto& s = screen();
    s.state->tasks().taskList = s.list;
    TasksView view(*s.state, s.list[3].id, TasksView::Tab::sessions, false);
    view.resize(TasksView::kListWidth, 900);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) bench.SkipWithError("no window");
    QTest::qWait(100);
    QScrollBar* bar = view.list()->verticalScrollBar();
    double worst = 0, total = 0, worstCPU = 0;
    int frames = 0;
    for (auto _ : bench) {
        bar->setValue(0);
        double elapsed = 0;
        for (int y = 0; y <= bar->maximum(); y += 60) {
            bar->setValue(y);
            double cpu = 0;
            const double ms = repaintMs(*view.list()->viewport(), &cpu);
            worstCPU = std::max(worstCPU, cpu);
            worst = std::max(worst, ms);
            elapsed += ms;
            total += ms;
            ++frames;
        }
        bench.SetIterationTime(elapsed / 1e3);
    }
    bench.counters["frames"] = frames;
    bench.counters["worst_frame_ms"] = worst;
    bench.counters["worst_frame_cpu_ms"] = worstCPU;
    bench.counters["mean_frame_ms"] = frames ? total / frames : 0;
}
BENCHMARK(BM_TasksScrollWholeList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Four seconds of scrolling 60 points a frame from the middle of the list,
// driven through the event loop as the wheel would: the longest frame the
// program's frame monitor saw.
static void BM_TasksScrollPresentedFrames(benchmark::State& bench) {
    auto& s = screen();
    s.state->tasks().taskList = s.list;
    TasksView view(*s.state, s.list[3].id, TasksView::Tab::sessions, false);
    view.resize(TasksView::kListWidth, 900);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) bench.SkipWithError("no window");
    QTest::qWait(100);
    QScrollBar* bar = view.list()->verticalScrollBar();
    double longest = 0;
    for (auto _ : bench) {
        const int from = bar->maximum() / 2;
        bar->setValue(from);
        QTest::qWait(50);
        const double ms = bench_frames::longestFrameWhile(view, 240, [&](int i) { bar->setValue(from + i * 60); });
        longest = std::max(longest, ms);
        bench.SetIterationTime(ms / 1e3);
    }
    bench.counters["longest_presented_frame_ms"] = longest;
}
BENCHMARK(BM_TasksScrollPresentedFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Choosing the busy task: its sessions, digests and materials are read and
// the detail is drawn.
static void BM_BusyTaskDetailFirstPaint(benchmark::State& bench) {
    auto& s = screen();
    s.state->tasks().taskList = s.list;
    TasksView view(*s.state, std::nullopt, TasksView::Tab::sessions, true);
    view.resize(TasksView::kListWidth + 460, 900);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) bench.SkipWithError("no window");
    QTest::qWait(100);
    for (auto _ : bench) {
        view.select(std::nullopt);
        view.repaint();
        QElapsedTimer t;
        t.start();
        view.select(s.busy);
        view.repaint();
        bench.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    bench.counters["sessions"] = static_cast<double>(view.sessions().size());
}
BENCHMARK(BM_BusyTaskDetailFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// One digest line of 64 KB made of marks that never close: each shape once
// cost time growing with the square of the line's length.
static void BM_DigestLineOfStrayMarks(benchmark::State& bench) {
    static const QString shapes[] = {QStringLiteral("*a "), QStringLiteral("**a "), QStringLiteral("_a "),
                                     QStringLiteral("[a]("), QStringLiteral("[a ")};
    const QString& shape = shapes[bench.range(0)];
    const QString line = shape.repeated(64 * 1024 / shape.size());
    for (auto _ : bench) benchmark::DoNotOptimize(TasksKit::inlineMarkdown(line));
    bench.SetLabel(shape.toStdString());
}
BENCHMARK(BM_DigestLineOfStrayMarks)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    BrandFonts::registerAll();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
