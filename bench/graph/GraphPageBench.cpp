// The graph tab's page over the year's graph, in Qt WebEngine on a private X
// server: from a push of a new graph version to the page having drawn it
// and painted a frame, the longest frame the page took meanwhile, a task's
// neighbourhood opened by selecting it, one frame of panning the drawn graph
// and the longest frame of a mouse drag. Times are wall times measured from
// the application's side.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Graph/GraphWebView.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "YearApp.hpp"
#include "YearGraph.hpp"
#include "collectors_x11/X11TestSupport.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

using namespace tessaloom;

namespace {

bool settle(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct Page {
    bench_year::Fixture graph;
    bench_year::App app{graph.db->path().value(), "ombrik-graph-page-bench"};
    std::unique_ptr<AppState>& state = app.state;
    std::unique_ptr<GraphWebView> view;
    int added = 0;
    // From making the view to its first frame with the year drawn: the web
    // engine's start, the page's load, the document and its drawing.
    double firstOpenMs = 0, readyMs = 0, firstSentMs = 0;
    QJsonObject firstTimings;

    Page() {
        QElapsedTimer t;
        t.start();
        view = std::make_unique<GraphWebView>(*state);
        const auto sent = QObject::connect(view.get(), &GraphWebView::graphSent,
                                           [&] { firstSentMs = static_cast<double>(t.nsecsElapsed()) / 1e6; });
        view->resize(1200, 800);
        view->show();
        // As the main window does with a view it has made.
        view->apply(state->graphVersion);
        settle([&] { return view->ready(); }, 120000);
        readyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const int expected = nodes();
        settle([&] { return known() == expected; }, 120000);
        nextFrame();
        firstOpenMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        QObject::disconnect(sent);
        settle([&] { return !inspect().value("timings").toObject().value("paintMs").isNull(); }, 30000);
        firstTimings = inspect().value("timings").toObject();
    }
    ~Page() { view.reset(); }

    QVariant eval(const QString& script) {
        std::optional<QVariant> result;
        view->page()->runJavaScript(script, [&](const QVariant& v) { result = v; });
        settle([&] { return result.has_value(); }, 60000);
        return result.value_or(QVariant());
    }
    QJsonObject inspect() {
        return QJsonDocument::fromJson(eval(QStringLiteral("JSON.stringify(TL.inspect())")).toString().toUtf8()).object();
    }
    int known() { return eval(QStringLiteral("TL.known()")).toInt(); }
    int nodes() {
        return static_cast<int>(state->database()->read([](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM nodes"); }));
    }
    // Waits for the page to paint its next frame after what it has done.
    void nextFrame() {
        eval(QStringLiteral("window.benchFrame = false; requestAnimationFrame(() => requestAnimationFrame(() => { window.benchFrame = true; })); true"));
        settle([&] { return eval(QStringLiteral("window.benchFrame")).toBool(); }, 30000);
    }
    // From `watchFrames` to `longestFrameMs`: the longest gap between two
    // frames the page painted meanwhile.
    // `heldFrames`: how many of those gaps were over 50 ms.
    void watchFrames() {
        eval(QStringLiteral("window.benchLongest = 0; window.benchHeld = 0; window.benchRun = true; (function tick(prev) {"
                            " requestAnimationFrame((t) => { if (prev) { benchLongest = Math.max(benchLongest, t - prev);"
                            " if (t - prev > 50) benchHeld++; } if (benchRun) tick(t); }); })(0); true"));
    }
    double longestFrameMs() {
        eval(QStringLiteral("window.benchRun = false; true"));
        return eval(QStringLiteral("window.benchLongest")).toDouble();
    }
    int heldFrames() { return eval(QStringLiteral("window.benchHeld")).toInt(); }

    // A new version of the graph with a batch's new task in one of the
    // themes, pushed to the page until the page knows it and has painted
    // (`ms`), the frames watched `linger` longer for what the page does
    // after that.
    struct Push {
        double ms = 0, longestMs = 0, exportMs = 0;
        int held = 0;
    };
    Push push(int linger) {
        Push out;
        state->database()->write([&](Connection& c) {
            GraphTx tx(c);
            const int n = added++;
            const auto theme = tx.upsertNode("Theme", fmt::format("분야 {}", n % 50), std::nullopt,
                                             fmt::format("분야 {}", n % 50), {}, 2e9);
            const auto task = tx.upsertNode("Task", fmt::format("bench-{}-{}", ::getpid(), n), std::nullopt,
                                            "측정한 새 업무", {}, 2e9);
            tx.upsertEdge(task, theme, "PART_OF", {}, 0, 2e9, false);
        });
        const int expected = nodes();
        ++state->graphVersion;
        watchFrames();
        QElapsedTimer t;
        t.start();
        const auto sent = QObject::connect(view.get(), &GraphWebView::graphSent,
                                           [&] { out.exportMs = static_cast<double>(t.nsecsElapsed()) / 1e6; });
        view->apply(state->graphVersion);
        settle([&] { return known() == expected; }, 120000);
        nextFrame();
        out.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        QObject::disconnect(sent);
        settle([] { return false; }, linger);
        out.longestMs = longestFrameMs();
        out.held = heldFrames();
        return out;
    }
};

// The middle one of the pushes' longest frames: the first push after the
// page opened holds it longest, and the largest alone says little else.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// This process's resident memory in MB, from /proc/self/status.
double residentMB(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024;
    return 0;
}

// Made on first use and removed before the program ends, with its folders.
std::unique_ptr<Page> shared;

Page& page() {
    if (!shared) shared = std::make_unique<Page>();
    return *shared;
}

}  // namespace

// A new version of the year's graph (a batch's new task in one of the
// themes each time) pushed to the page, until the page knows the new graph
// and has painted. longest_frame_ms is the longest stretch the page's
// thread was held meanwhile: what a pan or a click would have waited for.
static void BM_GraphPageShowsTheYear(benchmark::State& bench) {
    auto& p = page();
    double longest = 0, exportMs = 0;
    std::vector<double> longestOfEach;
    int held = 0;
    QJsonObject timings;
    for (auto _ : bench) {
        const auto pushed = p.push(0);
        bench.SetIterationTime(pushed.ms / 1000.0);
        longest = std::max(longest, pushed.longestMs);
        longestOfEach.push_back(pushed.longestMs);
        exportMs = pushed.exportMs;
        held += pushed.held;
        settle([&] { return !p.inspect().value("timings").toObject().value("paintMs").isNull(); }, 30000);
        timings = p.inspect().value("timings").toObject();
    }
    const auto shown = p.inspect();
    // Where the time of the last push went: the document written on the
    // application's side, then fetched, parsed, drawn and painted by the page.
    bench.counters["first_open_ms"] = p.firstOpenMs;
    bench.counters["first_ready_ms"] = p.readyMs;
    bench.counters["first_sent_ms"] = p.firstSentMs;
    for (const char* part : {"fetchMs", "parseMs", "drawMs", "paintMs"})
        bench.counters[std::string("first_") + part] = p.firstTimings.value(part).toDouble();
    bench.counters["longest_frame_ms"] = longest;
    bench.counters["longest_frame_median_ms"] = median(longestOfEach);
    bench.counters["held_frames_per_push"] = static_cast<double>(held) / static_cast<double>(bench.iterations());
    bench.counters["export_ms"] = exportMs;
    for (const char* part : {"fetchMs", "parseMs", "drawMs", "paintMs"})
        bench.counters[std::string("page_") + part] = timings.value(part).toDouble();
    bench.counters["drawn"] = shown.value("drawn").toDouble();
    bench.counters["drawn_links"] = shown.value("drawnLinks").toDouble();
    // The process holds the app state over the year and the web engine's
    // browser side; the renderer is a process of its own.
    bench.counters["rss_MB"] = residentMB();
    bench.counters["rss_peak_MB"] = residentMB("VmHWM:");
}
BENCHMARK(BM_GraphPageShowsTheYear)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with a task opened, as while the user reads its detail: the
// page reads the task's neighbourhood again for each version. Frames are
// watched a while after the push for that.
static void BM_GraphPageShowsTheYearWithATaskOpened(benchmark::State& bench) {
    auto& p = page();
    const auto& task = p.state->tasks().taskList.at(7);
    const int before = p.inspect().value("drawn").toInt();
    p.eval(QStringLiteral("TL.select('Task', %1); true").arg(QString::fromStdString(JSONValue(task.key).dump())));
    settle([&] { return p.inspect().value("drawn").toInt() > before; }, 30000);
    settle([] { return false; }, 1000);
    double longest = 0;
    std::vector<double> longestOfEach;
    int held = 0;
    for (auto _ : bench) {
        const auto pushed = p.push(1500);
        bench.SetIterationTime(pushed.ms / 1000.0);
        longest = std::max(longest, pushed.longestMs);
        longestOfEach.push_back(pushed.longestMs);
        held += pushed.held;
    }
    p.eval(QStringLiteral("TL.detailClosed(); true"));
    bench.counters["longest_frame_ms"] = longest;
    bench.counters["longest_frame_median_ms"] = median(longestOfEach);
    bench.counters["held_frames_per_push"] = static_cast<double>(held) / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_GraphPageShowsTheYearWithATaskOpened)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The user zooming in from the year seen whole to where the links are
// drawn, and out again: the page makes its style again each way. The
// longest frame meanwhile.
static void BM_GraphPageZoomPastTheLinks(benchmark::State& bench) {
    auto& p = page();
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    const double whole = p.eval(cy + QStringLiteral(".zoom()")).toDouble();
    for (auto _ : bench) {
        p.watchFrames();
        p.eval(cy + QStringLiteral(".zoom(0.15); true"));
        p.nextFrame();
        p.eval(cy + QStringLiteral(".zoom(%1); true").arg(whole));
        p.nextFrame();
        bench.SetIterationTime(p.longestFrameMs() / 1000.0);
    }
    bench.counters["whole_zoom"] = whole;
}
BENCHMARK(BM_GraphPageZoomPastTheLinks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A task selected from the task list: the page draws its neighbourhood
// around it.
static void BM_GraphPageSelectTask(benchmark::State& bench) {
    auto& p = page();
    std::size_t next = 0;
    double drawn = 0;
    for (auto _ : bench) {
        const auto& task = p.state->tasks().taskList.at(next++ * 97 % p.state->tasks().taskList.size());
        const int before = p.inspect().value("drawn").toInt();
        QElapsedTimer t;
        t.start();
        p.eval(QStringLiteral("TL.select('Task', %1); true").arg(QString::fromStdString(JSONValue(task.key).dump())));
        settle([&] { return p.inspect().value("drawn").toInt() > before; }, 30000);
        p.nextFrame();
        bench.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        drawn = p.inspect().value("drawn").toDouble() - before;
    }
    bench.counters["added"] = drawn;
}
BENCHMARK(BM_GraphPageSelectTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One step of panning the drawn year: the frame the user waits for.
static void BM_GraphPagePanFrame(benchmark::State& bench) {
    auto& p = page();
    for (auto _ : bench) {
        QElapsedTimer t;
        t.start();
        p.eval(QStringLiteral("document.getElementById('graph')._cyreg.cy.panBy({x: 40, y: 25}); true"));
        p.nextFrame();
        bench.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_GraphPagePanFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The user dragging the drawn year across the view with the mouse: the
// longest gap between two frames while the drag lasts.
static void BM_GraphPageDragFrame(benchmark::State& bench) {
    auto& p = page();
    QWidget* surface = p.view->focusProxy();
    double moved = 0;
    for (auto _ : bench) {
        const double before = p.eval(QStringLiteral("document.getElementById('graph')._cyreg.cy.pan().x")).toDouble();
        p.watchFrames();
        QPoint at(12, surface->height() - 12);  // a corner the fitted graph leaves empty
        QTest::mousePress(surface, Qt::LeftButton, {}, at);
        for (int i = 0; i < 30; ++i) {
            at += QPoint(6, -4);
            QTest::mouseMove(surface, at);
            settle([] { return false; }, 16);
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
        p.nextFrame();
        bench.SetIterationTime(p.longestFrameMs() / 1000.0);
        moved = p.eval(QStringLiteral("document.getElementById('graph')._cyreg.cy.pan().x")).toDouble() - before;
    }
    bench.counters["panned_px"] = moved;
}
BENCHMARK(BM_GraphPageDragFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The view hidden past its delay gives its page back; shown again, it loads
// the page and draws the year: the time until it has, and the memory while
// the page was away.
static void BM_GraphPageReleasedAndShownAgain(benchmark::State& bench) {
    auto& p = page();
    p.view->setReleaseDelay(std::chrono::milliseconds(100));
    double releasedMB = 0, shownMB = 0;
    for (auto _ : bench) {
        p.view->hide();
        settle([&] { return p.view->released(); }, 30000);
        settle([] { return false; }, 1000);
        ::malloc_trim(0);
        releasedMB = residentMB();
        QElapsedTimer t;
        t.start();
        p.view->show();
        settle([&] { return p.view->ready(); }, 120000);
        settle([&] { return p.known() == p.nodes(); }, 120000);
        p.nextFrame();
        bench.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        shownMB = residentMB();
    }
    p.view->setReleaseDelay(std::chrono::minutes(5));
    bench.counters["rss_released_MB"] = releasedMB;
    bench.counters["rss_shown_MB"] = shownMB;
}
BENCHMARK(BM_GraphPageReleasedAndShownAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    testing::TestDesktop::get();
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Chromium refuses its sandbox to root; benchmarks run as root here.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    BrandFonts::registerAll();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    GraphWebView::registerScheme();
    new QApplication(argc, argv);  // kept: a web engine torn down at exit crashes
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
