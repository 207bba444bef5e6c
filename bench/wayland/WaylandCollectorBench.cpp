// The collectors on a Wayland desktop beside the same on X: sway on its
// headless backend with a native GTK window in front (the wlroots adapter),
// and a headless X server with an X window named active (the X layer). Per
// sample: the active window, its properties and the idle time, as each tick
// asks them; a picture of the window in front; and the collector's
// processor time over a minute. The desktops are started
// once, when a benchmark first needs them, and stopped at exit. And the
// whole program on a desktop of its own (X or each compositor) under a storm
// of window events.
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "ProcessCPU.hpp"
#include "support/TestSupport.hpp"
#include "wayland/WaylandTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr const char* kTitle = "분기 보고서 검토";

// The Wayland session: sway with one native window in front. It sets the
// session's variables of this program while it runs.
struct SwayDesktop {
    SessionBus bus;
    std::unique_ptr<Sway> sway;
    std::unique_ptr<TestWindow> notes;
    bool ready = false;

    SwayDesktop() {
        AppLog::setTesting(true);
        try {
            sway = std::make_unique<Sway>(bus);
            notes = std::make_unique<TestWindow>(
                "gtk", "org.example.Notes", kTitle,
                std::vector<std::string>{"분기 보고서 초안을 검토하고 의견을 정리합니다.",
                                         "Quarterly report draft, review notes for March."},
                sway->clientEnvironment());
            ready = sway->focus(kTitle);
        } catch (const std::exception&) {
            ready = false;
        }
    }
    static SwayDesktop& get() {
        static SwayDesktop desktop;
        return desktop;
    }
};

// The X session: a headless X server with one window of a running process
// named active, as a window manager names it.
struct XDesktop {
    std::unique_ptr<Xvfb> server;
    std::unique_ptr<Child> owner;
    std::unique_ptr<XClient> client;
    std::uint32_t window = 0;

    XDesktop() {
        server = std::make_unique<Xvfb>(std::nullopt, 1280, 800);
        owner = std::make_unique<Child>(std::vector<std::string>{"/bin/sleep", "3600"});
        client = std::make_unique<XClient>(server->name());
        window = client->createWindow({.title = kTitle,
                                       .wmInstance = "notes",
                                       .wmClass = "org.example.Notes",
                                       .pid = owner->pid(),
                                       .x = 0,
                                       .y = 0,
                                       .width = 1280,
                                       .height = 800});
        client->fillGradient(window, 1280, 800);
        client->activate(window);
        client->sync();
    }
    static XDesktop& get() {
        static XDesktop desktop;
        return desktop;
    }
};

// The display layer of the session asked for: 0 the X layer, 1 the wlroots
// adapter on sway. The X layer runs with the Wayland variables cleared, as
// in an X session.
struct Session {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    std::unique_ptr<X11Display> display;
    bool ready = false;

    explicit Session(std::int64_t kind) {
        if (kind == 0) {
            auto& x = XDesktop::get();
            env.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", nullptr));
            env.push_back(std::make_unique<ScopedEnv>("XDG_SESSION_TYPE", nullptr));
            display = std::make_unique<X11Display>(x.server->name());
        } else {
            if (!SwayDesktop::get().ready) return;
            display = std::make_unique<X11Display>();
        }
        ready = display->ensureConnected() && display->activeWindow().has_value();
    }
};

const char* sessionName(std::int64_t kind) { return kind == 0 ? "x11" : "sway"; }

// What a tick asks of the display layer for an unchanged window.
void BM_DisplaySample(benchmark::State& state) {
    Session session(state.range(0));
    if (!session.ready) return state.SkipWithError("the desktop did not start");
    state.SetLabel(sessionName(state.range(0)));
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        session.display->ensureConnected();
        const auto active = session.display->activeWindow();
        if (!active) return state.SkipWithError("no window in front");
        benchmark::DoNotOptimize(session.display->window(*active));
        benchmark::DoNotOptimize(session.display->idleSeconds());
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p95_us"] = us[std::min(us.size() - 1, us.size() * 95 / 100)];
}
BENCHMARK(BM_DisplaySample)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A picture of the 1280 by 800 window in front, scaled as the screenshots are.
void BM_WindowPicture(benchmark::State& state) {
    Session session(state.range(0));
    if (!session.ready) return state.SkipWithError("the desktop did not start");
    state.SetLabel(sessionName(state.range(0)));
    const auto active = session.display->activeWindow();
    for (auto _ : state) {
        const auto picture = session.display->capture(*active, 1600);
        if (!picture) return state.SkipWithError("no picture");
        benchmark::DoNotOptimize(picture->pixels.data());
    }
}
BENCHMARK(BM_WindowPicture)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(30);

// The collector as in the application (a tick every three seconds) for a
// minute, or TESSALOOM_BENCH_CPU_SECONDS, with the window in front and the
// pointer still: processor time of this process as a share of one core. On
// sway the native window's text is recognised from its picture (the session
// here has no accessibility bus); on X the window holds no text.
void BM_CollectorCPUOverAMinute(benchmark::State& state) {
    Session session(state.range(0));
    if (!session.ready) return state.SkipWithError("the desktop did not start");
    state.SetLabel(sessionName(state.range(0)));
    double seconds = 60;
    if (const char* env = std::getenv("TESSALOOM_BENCH_CPU_SECONDS")) seconds = std::max(3.0, std::atof(env));
    TempDir dir;
    CollectorSettings settings;
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    // Input never comes on the headless seat: idle would stop the sampling.
    settings.idleThreshold = 1e9;
    for (auto _ : state) {
        TLDatabase db((dir.path() / "tessaloom.sqlite").string());
        CollectorEnvironment env;
        if (state.range(0) == 0) env.displayName = XDesktop::get().server->name();
        env.home = dir.path();
        env.downloadsFolder = dir.path() / "Downloads";
        CollectorCoordinator coordinator(EventStore(db), dir.path() / "captures", settings, env);
        coordinator.start();
        std::this_thread::sleep_for(std::chrono::seconds(3));  // past the first settle and recognition
        timespec c0{}, c1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        const auto status = coordinator.currentStatus();
        state.counters["observations"] = static_cast<double>(status.observations);
        state.counters["screenshots"] = static_cast<double>(status.screenshots);
        coordinator.stop();
    }
}
BENCHMARK(BM_CollectorCPUOverAMinute)->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(1);

// The program's own home, its first run done, organizing through a server
// that is never reached.
struct ProgramHome {
    TempDir dir;
    std::filesystem::path data = dir.path() / ".local/share";

    ProgramHome() {
        std::filesystem::create_directories(dir.path() / ".config/Tessaloom");
        std::filesystem::create_directories(data);
        std::ofstream(dir.path() / ".config/Tessaloom/defaults.json")
            << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
               R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    }
    std::map<std::string, std::string> environment(std::map<std::string, std::string> env) const {
        env["HOME"] = dir.path().string();
        env["XDG_CONFIG_HOME"] = (dir.path() / ".config").string();
        env["XDG_DATA_HOME"] = data.string();
        env["TESSALOOM_DB"] = "";
        env["TESSALOOM_CODEX_AUTH"] = "";
        if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        return env;
    }
    bool ready() const {
        return eventually(60, [&] {
            std::ifstream in(data / "Tessaloom/app.log");
            const std::string log((std::istreambuf_iterator<char>(in)), {});
            return log.find("단계: ready") != std::string::npos;
        });
    }
    std::int64_t observations() const {
        TLDatabase db((data / "Tessaloom/tessaloom.sqlite").string());
        return db.read([](Connection& c) { return c.scalarInt("SELECT COUNT(*) FROM observations").value_or(0); });
    }
};

// What a storm does to a desktop: the title of the window that shows a
// build's progress, and focus to it or to the other window.
struct StormDesktop {
    virtual ~StormDesktop() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void focus(bool progressWindow) = 0;
    virtual void input() {}
};

struct XStorm final : StormDesktop {
    Xvfb server{std::nullopt, 1280, 800};
    SessionBus bus;
    std::unique_ptr<Child> owner = std::make_unique<Child>(std::vector<std::string>{"/bin/sleep", "3600"});
    XClient client{server.name()};
    std::uint32_t progress = 0, notes = 0;

    XStorm() {
        progress = client.createWindow({.title = "build 0%", .wmInstance = "term", .wmClass = "org.example.Term",
                                        .pid = owner->pid()});
        notes = client.createWindow({.title = kTitle, .wmInstance = "notes", .wmClass = "org.example.Notes",
                                     .pid = owner->pid(), .x = 420});
        client.activate(progress);
    }
    std::map<std::string, std::string> environment() const {
        return {{"DISPLAY", server.name()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"QT_QPA_PLATFORM", "xcb"},
                {"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", ""}, {"SWAYSOCK", ""}};
    }
    void setTitle(const std::string& title) override { client.setTitle(progress, title); }
    void focus(bool progressWindow) override { client.activate(progressWindow ? progress : notes); }
    // The headless server has no user: the pointer moves, or the program
    // would find the user away.
    void input() override { client.fakeInput(); }
};

// A compositor of its own (sway, KWin or GNOME Shell), so that its seat has
// not gone idle before the storm, with two native GTK windows.
struct CompositorStorm final : StormDesktop {
    std::string kind;
    SessionBus bus;
    std::unique_ptr<TestCompositor> compositor;
    std::unique_ptr<TestWindow> progress, notes;
    std::string progressTitle = "build 0%";

    explicit CompositorStorm(std::string which) : kind(std::move(which)) {
        compositor = TestCompositor::start(kind, bus);
        progress = std::make_unique<TestWindow>("gtk", "org.example.Term", progressTitle,
                                                std::vector<std::string>{"build output"}, compositor->clientEnvironment());
        notes = std::make_unique<TestWindow>("gtk", "org.example.Notes", kTitle,
                                             std::vector<std::string>{"분기 보고서 초안을 검토합니다."},
                                             compositor->clientEnvironment());
    }
    std::map<std::string, std::string> environment() const {
        auto env = compositor->clientEnvironment();
        env["QT_QPA_PLATFORM"] = "wayland";
        return env;
    }
    void setTitle(const std::string& title) override {
        progress->process->writeLine("title " + title);
        progress->process->readLine(5);
        progressTitle = title;
    }
    void focus(bool progressWindow) override {
        // sway by application id, as a key binding would; the others by
        // title through their own scripting.
        if (kind == "sway")
            static_cast<Sway&>(*compositor).command(std::string("[app_id=\"") +
                                                    (progressWindow ? "org.example.Term" : "org.example.Notes") +
                                                    "\"] focus");
        else
            compositor->focus(progressWindow ? progressTitle : kTitle);
    }
};

const char* const kDesktops[] = {"x11", "sway", "kwin", "gnome"};

// The program on a desktop of its own (0 X11 with an X server and no window
// manager, 1 sway, 2 KWin, 3 GNOME Shell) under a storm of window events for
// ten seconds (or TESSALOOM_BENCH_STORM_SECONDS): the window in front sets
// its title 30 times a second (storm 0), or focus moves 20 times a second
// between it and another window (storm 1). The program's processor time as
// a share of one core (its own process, the web engine's helpers left out),
// the events that were made, and the rows it wrote.
void BM_ProgramUnderAWindowStorm(benchmark::State& state) {
    const auto desktopKind = state.range(0);
    const bool focusStorm = state.range(1) == 1;
    state.SetLabel(std::string(kDesktops[desktopKind]) + (focusStorm ? " focus 20/s" : " title 30/s"));
    double seconds = 10;
    if (const char* env = std::getenv("TESSALOOM_BENCH_STORM_SECONDS")) seconds = std::max(1.0, std::atof(env));
    for (auto _ : state) {
        std::unique_ptr<StormDesktop> desktop;
        std::map<std::string, std::string> env;
        try {
            if (desktopKind == 0) {
                auto x = std::make_unique<XStorm>();
                env = x->environment();
                desktop = std::move(x);
            } else {
                auto compositor = std::make_unique<CompositorStorm>(kDesktops[desktopKind]);
                env = compositor->environment();
                desktop = std::move(compositor);
            }
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        ProgramHome home;
        Child program({ombrikPath()}, home.environment(env));
        desktop->input();
        if (!home.ready()) return state.SkipWithError("the program did not get ready");
        // Past the start's own work; the program's window may have taken
        // the front as it opened.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        desktop->focus(true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpuBefore = bench_process::cpuSeconds(program.pid());
        const std::int64_t rowsBefore = home.observations();
        const auto begin = std::chrono::steady_clock::now();
        const int rate = focusStorm ? 20 : 30;
        const int steps = static_cast<int>(seconds * rate);
        int events = 0;
        for (int step = 1; step <= steps; ++step) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(step * 1000000LL / rate));
            if (focusStorm)
                desktop->focus(step % 2 == 0);
            else
                desktop->setTitle("build " + std::to_string(step * 100 / steps) + "% (" + std::to_string(step) + ")");
            ++events;
            if (step % rate == 0) desktop->input();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (::kill(program.pid(), 0) != 0) return state.SkipWithError("the program ended under the storm");
        state.counters["cpu_percent_of_one_core"] = 100.0 * (bench_process::cpuSeconds(program.pid()) - cpuBefore) / wall;
        state.counters["events_per_second"] = events / wall;
        state.counters["rows"] = static_cast<double>(home.observations() - rowsBefore);
        program.terminate();
    }
}
BENCHMARK(BM_ProgramUnderAWindowStorm)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Reading sway's window list from the reply, as at every window lookup: a
// tree of four hundred windows (0), and the longest reply taken (2 MiB) of
// brackets nested far past the depth limit (1).
void BM_SwayTreeReply(benchmark::State& state) {
    std::string reply;
    if (state.range(0) == 0) {
        reply = R"({"type":"root","nodes":[{"type":"output","name":"DP-1","nodes":[{"type":"workspace","nodes":[)";
        for (int i = 0; i < 400; ++i)
            reply += (i ? "," : "") + std::string(R"({"type":"con","pid":)") + std::to_string(100 + i) +
                     R"(,"app_id":"org.example.Writer","name":"분기 보고서 초안 — 문서 편집기","shell":"xdg_shell",)"
                     R"("rect":{"x":0,"y":23,"width":1280,"height":777},"nodes":[],"floating_nodes":[]})";
        reply += "]}]}]}";
    } else {
        reply.assign(2 << 20, '[');
    }
    for (auto _ : state) benchmark::DoNotOptimize(Wayland::SwayIPC::parseTree(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_SwayTreeReply)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
