// The running program: time from start to the main window on screen, on an
// empty and on a filled database, and on a year's store beside an empty one
// in the same run; the first start after the update that adds the short-word
// indexes; memory and CPU of a recording program, and the memory of one
// with its window on the graph tab over the year's store; the longest frame
// gap while its window fills in from that store; the whole
// snapshot catalogue rendered on two cores; the window left at rest on the
// graph, the calendar and the settings, side by side.
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "YearStore.hpp"
#include "ProcessCPU.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "support/EarlierStore.hpp"
#include "support/ProgramScreen.hpp"
#include "support/TestSupport.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;

struct Home {
    testing::TempDir dir;
    fs::path home = dir / "home";
    Home(std::int64_t observations, bool ready) {
        fs::create_directories(home / ".config/Tessaloom");
        fs::create_directories(home / ".local/share/Tessaloom");
        fs::create_directories(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        if (ready) {
            // Organizing through a local server and the first run finished:
            // the program goes straight to recording.
            std::ofstream(home / ".config/Tessaloom/defaults.json")
                << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
                << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
        }
        if (observations > 0) {
            TLDatabase db((home / ".local/share/Tessaloom/tessaloom.sqlite").string());
            db.write([&](Connection& c) {
                const double start = 1.7e9;
                for (std::int64_t i = 0; i < observations; ++i) {
                    Observation o;
                    o.ts = start + static_cast<double>(i) * 10;
                    o.trigger = "periodic";
                    o.appBundle = i % 3 ? "org.mozilla.firefox" : "code";
                    o.appName = i % 3 ? "Firefox" : "Code";
                    o.windowTitle = "문서 " + std::to_string(i % 500);
                    o.url = "https://example.com/page/" + std::to_string(i % 2000);
                    o.insert(c);
                }
            });
        }
    }
    std::map<std::string, std::string> extra;
    std::vector<std::string> environment() const {
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (const auto eq = entry.find('='); eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        merged["HOME"] = home.string();
        merged["XDG_CONFIG_HOME"] = (home / ".config").string();
        merged["XDG_DATA_HOME"] = (home / ".local/share").string();
        merged["XDG_RUNTIME_DIR"] = (dir / "run").string();
        merged["DISPLAY"] = testing::TestDesktop::get().display();
        merged["QT_QPA_PLATFORM"] = "xcb";
        // Chromium refuses its sandbox to root, and the graph tab's web view
        // comes up with the main window: without this the program ends at once.
        if (::geteuid() == 0) merged["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        for (const auto& [k, v] : extra) merged[k] = v;
        std::vector<std::string> env;
        for (const auto& [k, v] : merged) env.push_back(k + "=" + v);
        return env;
    }
};

// `cores`: the number of processors the program may run on (all when 0).
pid_t start(const Home& home, int cores = 0) {
    auto env = home.environment();
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = testing::ombrikPath();
    char* argv[] = {path.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (cores > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c = 0; c < cores; ++c) CPU_SET(c, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Whether the program is still running; one that ended is reaped, so that a
// figure is never read from a process that is gone.
bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// The program's main window when it is mapped, else none (0).
xcb_window_t programWindow(xcb_connection_t* conn, xcb_window_t root) { return testing::mappedTopLevel(conn, root, "OMBRIK"); }

bool windowShown(xcb_connection_t* conn, xcb_window_t root) { return programWindow(conn, root) != 0; }

// What a window manager's close button sends: the program keeps running in
// the tray with its window hidden.
void closeWindow(xcb_connection_t* conn, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = testing::intern(conn, "WM_PROTOCOLS");
    event.data.data32[0] = testing::intern(conn, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(conn);
}

// Seconds from the start until the program's window is mapped; none when
// the program ended first.
std::optional<double> secondsToWindow(const Home& home, xcb_connection_t* conn, xcb_window_t root) {
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = start(home);
    while (!windowShown(conn, root)) {
        if (!running(pid)) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stop(pid);
    return seconds;
}

void startupToWindow(benchmark::State& state) {
    Home home(state.range(0), true);
    xcb_connection_t* conn = xcb_connect(testing::TestDesktop::get().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    for (auto _ : state) {
        const auto seconds = secondsToWindow(home, conn, root);
        if (!seconds) {
            xcb_disconnect(conn);
            return state.SkipWithError("the program ended before its window showed");
        }
        state.SetIterationTime(*seconds);
    }
    xcb_disconnect(conn);
}
// 720,000 observations: a year of working days, eight hours a day, one
// sample every ten seconds.
BENCHMARK(startupToWindow)->Arg(0)->Arg(200000)->Arg(720000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The year's store: the benches' year graph (5,000 tasks, 150,000 nodes,
// 1,500,000 edges), 720,000 observations and 10,000 conversations of 100,000
// messages, its short-word indexes filled. Made once per run, or kept in the
// file TESSALOOM_PROGRAM_BENCH_YEAR_DB names (made when missing).
class YearFile {
public:
    static const YearFile& shared() {
        static YearFile file;
        return file;
    }
    const fs::path& path() const { return path_; }

    // Copies the store to `to`, or, when `beforeShortWords`, the same rows in
    // a store of the release before the short-word indexes: their update
    // runs at the next start.
    void copyTo(const fs::path& to, bool beforeShortWords = false) const {
        fs::create_directories(to.parent_path());
        ::chmod(to.parent_path().c_str(), 0700);
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(to.string() + suffix);
        if (beforeShortWords && !fs::exists(earlier_))
            testing::makeStoreBeforeShortWordIndexes(earlier_, path_.string());
        fs::copy_file(beforeShortWords ? fs::path(earlier_) : path_, to);
    }

private:
    YearFile() {
        if (const char* kept = std::getenv("TESSALOOM_PROGRAM_BENCH_YEAR_DB"); kept && *kept) {
            path_ = kept;
            if (fs::exists(path_)) return;
        } else {
            path_ = dir_ / "year.sqlite";
        }
        TLDatabase db(path_.string());
        bench_year::fillYearStore(db);
    }

    testing::TempDir dir_;
    fs::path path_;
    std::string earlier_ = (dir_ / "year-before-short-words.sqlite").string();
};

// A ready program's start to its window, over the year's store copied into
// its home or over an empty one. The two run one after the other in the
// same process, so that their figures share the machine's load.
enum class Store { empty, year, yearBeforeShortWords };

void startupOver(benchmark::State& state, Store store) {
    Home home(0, true);
    const fs::path database = home.home / ".local/share/Tessaloom/tessaloom.sqlite";
    if (store != Store::empty) YearFile::shared();  // made before the clock runs
    if (store == Store::year) YearFile::shared().copyTo(database);
    xcb_connection_t* conn = xcb_connect(testing::TestDesktop::get().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    for (auto _ : state) {
        // The update runs at the first start after it: a fresh copy each time.
        if (store == Store::yearBeforeShortWords) {
            state.PauseTiming();
            YearFile::shared().copyTo(database, true);
            state.ResumeTiming();
        }
        const auto seconds = secondsToWindow(home, conn, root);
        if (!seconds) {
            xcb_disconnect(conn);
            return state.SkipWithError("the program ended before its window showed");
        }
        state.SetIterationTime(*seconds);
    }
    xcb_disconnect(conn);
}

void startupToWindowYear(benchmark::State& state) { startupOver(state, Store::year); }
void startupToWindowEmpty(benchmark::State& state) { startupOver(state, Store::empty); }
BENCHMARK(startupToWindowYear)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(startupToWindowEmpty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The first start after the update that adds the short-word indexes, on the
// year's store. The bench's desktop has no tray, so the program shows its
// window where it would otherwise come up in the tray: the time is to that.
void firstStartAfterShortWordStep(benchmark::State& state) { startupOver(state, Store::yearBeforeShortWords); }
BENCHMARK(firstStartAfterShortWordStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A field of /proc/<pid>/<file> given in kilobytes ("VmRSS:", "Pss:").
std::int64_t procKilobytes(pid_t pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
    return 0;
}

std::int64_t rssKilobytes(pid_t pid) { return procKilobytes(pid, "status", "VmRSS:"); }

// Every process below `pid` (the web engine's zygotes and renderers).
std::vector<pid_t> descendants(pid_t pid) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        children.emplace(parent, static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> queue{pid};
    while (!queue.empty()) {
        const pid_t p = queue.back();
        queue.pop_back();
        for (auto [it, end] = children.equal_range(p); it != end; ++it) {
            found.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return found;
}

// Resident memory split as the kernel counts it: the program's anonymous and
// file-backed pages, and those of its child processes (the web engine's
// zygotes and renderers), which VmRSS leaves out. A child's file-backed pages
// are mostly the same library pages the program holds; its anonymous ones
// are its own. Proportional shares would depend on whatever else on the
// machine maps the same libraries. The kernel's high-water mark is the
// program's true peak, which samples a few seconds apart miss when it is
// brief (a text recognition).
void memoryCounters(benchmark::State& state, pid_t pid) {
    state.counters["rss_MB"] = static_cast<double>(rssKilobytes(pid)) / 1024;
    state.counters["rss_high_water_MB"] = static_cast<double>(procKilobytes(pid, "status", "VmHWM:")) / 1024;
    state.counters["anon_MB"] = static_cast<double>(procKilobytes(pid, "status", "RssAnon:")) / 1024;
    state.counters["file_MB"] = static_cast<double>(procKilobytes(pid, "status", "RssFile:")) / 1024;
    std::int64_t rss = 0, anon = 0;
    for (const pid_t child : descendants(pid)) {
        rss += procKilobytes(child, "status", "VmRSS:");
        anon += procKilobytes(child, "status", "RssAnon:");
    }
    state.counters["children_rss_MB"] = static_cast<double>(rss) / 1024;
    state.counters["children_anon_MB"] = static_cast<double>(anon) / 1024;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), {});
    state.counters["web_engine_mapped"] = text.find("libQt6WebEngineCore") != std::string::npos ? 1 : 0;
}

// The recording program left alone for the given seconds (the collectors
// sample every few seconds; batches fail fast against an address nothing
// answers): its resident memory at the end and its share of one core.
void recordingIdle(benchmark::State& state) {
    Home home(0, true);
    for (auto _ : state) {
        const pid_t pid = start(home);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpuBefore = bench_process::cpuSeconds(pid);
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(state.range(0) - 5));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!running(pid)) return state.SkipWithError("the program ended while it was measured");
        state.counters["cpu_percent_of_core"] = 100 * (bench_process::cpuSeconds(pid) - cpuBefore) / wall;
        memoryCounters(state, pid);
        stop(pid);
    }
}
BENCHMARK(recordingIdle)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

// The snapshot mode from start to exit: every catalogue entry built, laid out,
// given its settle time and written as a PNG, on two cores as on CI.
void snapshotCatalogue(benchmark::State& state) {
    Home home(0, false);
    testing::TempDir out;
    home.extra["TESSALOOM_SNAPSHOT"] = (out / "shots").string();
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const pid_t pid = start(home, 2);
        int status = 0;
        ::waitpid(pid, &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("an entry failed");
    }
    state.counters["entries"] = static_cast<double>(
        std::distance(fs::directory_iterator(out / "shots"), fs::directory_iterator()));
}
BENCHMARK(snapshotCatalogue)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

// The program on the year's store with its window on the graph tab, for the
// given seconds after the window shows: resident memory of the program and
// of the web engine's processes at their highest (sampled every half
// second) and at the end.
void windowOnGraphYear(benchmark::State& state) {
    Home home(0, true);
    YearFile::shared().copyTo(home.home / ".local/share/Tessaloom/tessaloom.sqlite");
    xcb_connection_t* conn = xcb_connect(testing::TestDesktop::get().display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    for (auto _ : state) {
        const pid_t pid = start(home);
        const auto begin = std::chrono::steady_clock::now();
        double peak = 0, childrenPeak = 0;
        const auto sample = [&] {
            peak = std::max(peak, static_cast<double>(rssKilobytes(pid)) / 1024);
            std::int64_t children = 0;
            for (const pid_t child : descendants(pid)) children += procKilobytes(child, "status", "VmRSS:");
            childrenPeak = std::max(childrenPeak, static_cast<double>(children) / 1024);
        };
        while (!windowShown(conn, root) && std::chrono::steady_clock::now() - begin < std::chrono::seconds(120)) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!windowShown(conn, root)) {
            stop(pid);
            xcb_disconnect(conn);
            return state.SkipWithError("the main window never showed");
        }
        const auto shown = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - shown < std::chrono::seconds(state.range(0))) {
            if (!running(pid)) {
                xcb_disconnect(conn);
                return state.SkipWithError("the program ended while it was measured");
            }
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        memoryCounters(state, pid);
        state.counters["rss_peak_MB"] = peak;
        state.counters["children_rss_peak_MB"] = childrenPeak;
        stop(pid);
    }
    xcb_disconnect(conn);
}
BENCHMARK(windowOnGraphYear)->Arg(90)->Iterations(1)->Unit(benchmark::kSecond);

// The program's frames while its window fills in from the year's store: the
// longest gap between two frames its own frame log reported in the given
// seconds from the start (the lists, the sidebar and the graph are read
// meanwhile).
void framesWhileTheYearFillsIn(benchmark::State& state) {
    Home home(0, true);
    YearFile::shared().copyTo(home.home / ".local/share/Tessaloom/tessaloom.sqlite");
    std::ofstream(home.home / ".config/Tessaloom/defaults.json")
        << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,"frameLog":true,)"
        << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    const fs::path log = home.home / ".local/share/Tessaloom/app.log";
    for (auto _ : state) {
        fs::remove(log);
        const pid_t pid = start(home);
        const auto begin = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(state.range(0))) {
            if (!running(pid)) return state.SkipWithError("the program ended while it was measured");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        stop(pid);
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        static const std::regex gap("가장 긴 간격 ([0-9]+)ms");
        double longest = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), gap), end; it != end; ++it)
            longest = std::max(longest, std::stod((*it)[1].str()));
        state.counters["longest_frame_gap_ms"] = longest;
    }
}
BENCHMARK(framesWhileTheYearFillsIn)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

// One of the tests' GTK windows without its accessibility bridge, so that
// its text can only be recognised from a screenshot.
std::unique_ptr<testing::Child> pageWindow(const std::string& mode, const std::string& appId, const std::string& title,
                                           std::uint32_t& xid) {
    auto child = std::make_unique<testing::Child>(
        std::vector<std::string>{"/usr/bin/python3", testing::x11TestHelpers() + "/accessible_window.py",
                                 mode, appId, title},
        std::map<std::string, std::string>{{"NO_AT_BRIDGE", "1"}, {"XDG_DATA_DIRS", testing::systemDataDirs}}, true);
    const auto line = child->readLine(20);
    xid = line && line->starts_with("ready ") ? static_cast<std::uint32_t>(std::stoul(line->substr(6))) : 0;
    return child;
}

// The recording program while the user works for the given seconds: three
// windows whose text must be recognised, another one raised and in front
// every 20 s, the pointer moved every 10 s, and a line of one page rewritten
// every minute. Resident memory at the end and at its highest (sampled every
// 10 s), the share of one core, and how many texts were recognised.
// `window`: shown, closed by the user once it is up (as most do with a tray
// program), or never opened: started at login into a tray.
enum class Window { shown, closed, neverOpened };
void workingSession(benchmark::State& state, Window window) {
    Home home(0, true);
    testing::XClient x(testing::TestDesktop::get().display());
    if (window == Window::neverOpened) {
        x.ownTraySelection();
        home.extra["TESSALOOM_LOGIN_ITEM"] = "1";
    }
    std::uint32_t ids[3] = {};
    auto reader = pageWindow("page", "org.example.Reader", "Scanned page", ids[0]);
    auto viewer = pageWindow("prose", "org.example.Viewer", "Report draft", ids[1]);
    auto notes = pageWindow("ocr", "org.example.Notes", "Greeting", ids[2]);
    for (const auto id : ids)
        if (!id) return state.SkipWithError("a window did not start");
    for (auto _ : state) {
        x.activate(ids[0]);
        x.raise(ids[0]);
        x.fakeInput();
        const pid_t pid = start(home);
        const auto begin = std::chrono::steady_clock::now();
        if (window == Window::closed) {
            xcb_connection_t* conn = xcb_connect(testing::TestDesktop::get().display().c_str(), nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
            xcb_window_t main = 0;
            while (!(main = programWindow(conn, root)) && std::chrono::steady_clock::now() - begin < std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A close sent the instant the window maps is sometimes lost while
            // the program is still busy showing it: asked again until it goes.
            for (int tries = 0; main && programWindow(conn, root) && tries < 20; ++tries) {
                closeWindow(conn, main);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            xcb_disconnect(conn);
            if (!main) {
                stop(pid);
                return state.SkipWithError("the main window never showed");
            }
        }
        double peak = 0;
        const int seconds = static_cast<int>(state.range(0));
        for (int step = 1; step * 10 <= seconds; ++step) {
            std::this_thread::sleep_until(begin + std::chrono::seconds(step * 10));
            x.fakeInput();
            if (step % 2 == 0) {
                const auto id = ids[(step / 2) % 3];
                x.activate(id);
                x.raise(id);
            }
            if (step % 6 == 0) {
                viewer->writeLine("line " + std::to_string(step % 30) + " Revised at step " + std::to_string(step) + ".");
                viewer->readLine(5);
            }
            peak = std::max(peak, static_cast<double>(rssKilobytes(pid)) / 1024);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!running(pid)) return state.SkipWithError("the program ended while it was measured");
        state.counters["cpu_percent_of_core"] = 100 * bench_process::cpuSeconds(pid) / wall;
        memoryCounters(state, pid);
        state.counters["rss_peak_MB"] = peak;
        stop(pid);
        TLDatabase db((home.home / ".local/share/Tessaloom/tessaloom.sqlite").string());
        state.counters["texts_recognised"] = static_cast<double>(db.read([](Connection& c) {
            return c.scalarInt("SELECT COUNT(*) FROM text_snapshots WHERE source IN ('ocr', 'hybrid')").value_or(0);
        }));
    }
}
void recordingWhileWorking(benchmark::State& state) { workingSession(state, Window::shown); }
BENCHMARK(recordingWhileWorking)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void recordingWithWindowClosed(benchmark::State& state) { workingSession(state, Window::closed); }
BENCHMARK(recordingWithWindowClosed)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void recordingInTray(benchmark::State& state) { workingSession(state, Window::neverOpened); }
BENCHMARK(recordingInTray)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);


// Proportional shares of resident memory, in kilobytes, of the program and
// every process under it: pages the program shares with its web engine's
// processes counted once, not once per process. Pages shared with processes
// outside (the system's libraries, other programs' web engines) count by
// how many share them at the time, which moves with what else runs; the
// pages private to the processes do not.
std::int64_t pssKilobytes(pid_t pid) {
    std::int64_t sum = procKilobytes(pid, "smaps_rollup", "Pss:");
    for (const pid_t child : descendants(pid)) sum += procKilobytes(child, "smaps_rollup", "Pss:");
    return sum;
}
std::int64_t privateKilobytes(pid_t pid) {
    auto all = descendants(pid);
    all.push_back(pid);
    std::int64_t sum = 0;
    for (const pid_t p : all)
        sum += procKilobytes(p, "smaps_rollup", "Private_Clean:") + procKilobytes(p, "smaps_rollup", "Private_Dirty:");
    return sum;
}

// Processor seconds so far of the program and of every process under it.
std::map<pid_t, double> cpuOfTree(pid_t pid) {
    std::map<pid_t, double> out{{pid, bench_process::cpuSeconds(pid)}};
    for (const pid_t child : descendants(pid)) out[child] = bench_process::cpuSeconds(child);
    return out;
}

// The program left alone with its window on one screen, each on an X
// server of its own and all in the same run: the graph over a small store
// and over the year's, the calendar, and the settings over an empty store
// and over the year's. Once every window has shown and its page has drawn,
// 3 minutes to settle; then each one's share of a core over 60 s (the program
// and every process under it, the web engine's included) and their memory
// after 1 and after the given minutes at rest, in proportional shares and
// in pages of their own. At rest the graph and the calendar should cost no
// more than 1.3 times the settings over the same store and 0.3 points of a
// core (`limit_percent` over the empty store, `year_limit_percent` over the
// year's), and memory should not grow. The year's observations are marked
// judged, as they are after a year of use: left new, the organiser would
// retry them every minute against a model that does not answer, a second of
// a core on any screen that a 60 s window catches once, twice or not at all.
void windowsAtRest(benchmark::State& state) {
    enum class Store { none, small, year };
    struct Screen {
        Screen(const char* name, const char* tab, Store store) : name(name), tab(tab), store(store) {}
        const char* name;
        const char* tab;
        Store store;
        std::unique_ptr<testing::Xvfb> server = std::make_unique<testing::Xvfb>(std::nullopt, 1920, 1080);
        std::unique_ptr<Home> home = std::make_unique<Home>(0, true);
        pid_t pid = -1;
        bool drawn = false;
        std::map<pid_t, double> cpuBefore;
        double pss1 = 0, private1 = 0;
    };
    Screen screens[] = {
        {"graph", "graph", Store::small},
        {"graph_year", "graph", Store::year},
        {"calendar", "calendar", Store::none},
        {"settings", "settings", Store::none},
        {"settings_year", "settings", Store::year},
    };
    for (auto& s : screens) {
        const fs::path data = s.home->home / ".local/share/Tessaloom";
        if (s.store == Store::year) {
            YearFile::shared().copyTo(data / "tessaloom.sqlite");
            TLDatabase db((data / "tessaloom.sqlite").string());
            db.write([](Connection& c) {
                c.run("INSERT INTO batches(started_at, finished_at, row_count, status) "
                      "SELECT MAX(ts), MAX(ts), COUNT(*), 'ok' FROM observations");
                c.run("UPDATE observations SET batch_id = last_insert_rowid()");
            });
        }
        if (s.store == Store::small) {
            // A theme's tasks, a project and the sessions of each task: a few
            // weeks of work.
            TLDatabase db((data / "tessaloom.sqlite").string());
            db.write([](Connection& c) {
                GraphTx tx(c);
                const auto project = tx.upsertNode("Project", "보고서", std::nullopt, "보고서", {}, 1);
                for (int t = 0; t < 3; ++t) {
                    const auto theme = tx.upsertNode("Theme", "분야 " + std::to_string(t), std::nullopt,
                                                     "분야 " + std::to_string(t), {}, 1);
                    for (int i = 0; i < 15; ++i) {
                        const std::string key = "task-" + std::to_string(t) + "-" + std::to_string(i);
                        const auto task = tx.upsertNode("Task", key, std::nullopt, "업무 " + key, {}, 1);
                        tx.upsertEdge(task, theme, "PART_OF", {}, 0, 1, false);
                        if (i % 5 == 0) tx.upsertEdge(task, project, "ON", {}, 0, 1, false);
                        const auto session = tx.upsertNode("Session", "s-" + key, std::nullopt, "세션", {}, 1);
                        tx.upsertEdge(session, task, "PART_OF", {}, 0, 1, false);
                    }
                }
            });
        }
        std::ofstream(s.home->home / ".config/Tessaloom/defaults.json")
            << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,"calendar":true,)"
            << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
        s.home->extra["DISPLAY"] = s.server->name();
        s.home->extra["TESSALOOM_TAB"] = s.tab;
    }
    // Processor seconds the screen's processes used since the measuring began.
    const auto cpuSince = [](const Screen& s) {
        double used = 0;
        for (const auto& [p, seconds] : cpuOfTree(s.pid)) {
            const auto before = s.cpuBefore.find(p);
            used += seconds - (before == s.cpuBefore.end() ? 0 : before->second);
        }
        return used;
    };
    const auto stopAll = [&] {
        for (auto& s : screens)
            if (s.pid > 0) stop(s.pid);
    };
    for (auto _ : state) {
        for (auto& s : screens) s.pid = start(*s.home);
        // Every window shown, and every graph drawn.
        const auto begin = std::chrono::steady_clock::now();
        for (auto& s : screens) {
            xcb_connection_t* conn = xcb_connect(s.server->name().c_str(), nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
            const fs::path log = s.home->home / ".local/share/Tessaloom/app.log";
            while (std::chrono::steady_clock::now() - begin < std::chrono::minutes(5) && running(s.pid)) {
                std::ifstream in(log);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                s.drawn = windowShown(conn, root) &&
                          (std::string_view(s.tab) != "graph" || text.find("graph page: drew ") != std::string::npos);
                if (s.drawn) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            xcb_disconnect(conn);
            if (!s.drawn) {
                stopAll();
                return state.SkipWithError((std::string(s.name) + ": the window or its page never came").c_str());
            }
        }
        // The year's graph settles last: 50 to 100 s after its first picture
        // the web engine collects the garbage of the year's nodes once (a
        // second of a core on its worker threads), and nothing after.
        std::this_thread::sleep_for(std::chrono::minutes(3));
        for (auto& s : screens) s.cpuBefore = cpuOfTree(s.pid);
        const auto measuring = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(60));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - measuring).count();
        for (auto& s : screens) {
            if (!running(s.pid)) {
                stopAll();
                return state.SkipWithError((std::string(s.name) + ": the program ended while it was measured").c_str());
            }
            state.counters[std::string(s.name) + "_cpu_percent"] = 100 * cpuSince(s) / wall;
            s.pss1 = static_cast<double>(pssKilobytes(s.pid)) / 1024;
            s.private1 = static_cast<double>(privateKilobytes(s.pid)) / 1024;
            state.counters[std::string(s.name) + "_pss_1min_MB"] = s.pss1;
            state.counters[std::string(s.name) + "_private_1min_MB"] = s.private1;
        }
        std::this_thread::sleep_until(measuring + std::chrono::minutes(state.range(0)));
        const double rested = std::chrono::duration<double>(std::chrono::steady_clock::now() - measuring).count();
        for (auto& s : screens) {
            if (!running(s.pid)) {
                stopAll();
                return state.SkipWithError((std::string(s.name) + ": the program ended while it was measured").c_str());
            }
            // The share of a core over the whole rest: work that comes back
            // every minute or two (the year store's organiser) lands in a
            // 60 s window once or not at all.
            state.counters[std::string(s.name) + "_cpu_whole_rest_percent"] = 100 * cpuSince(s) / rested;
            const double pss = static_cast<double>(pssKilobytes(s.pid)) / 1024;
            state.counters[std::string(s.name) + "_pss_" + std::to_string(state.range(0)) + "min_MB"] = pss;
            state.counters[std::string(s.name) + "_pss_growth_MB"] = pss - s.pss1;
            const double own = static_cast<double>(privateKilobytes(s.pid)) / 1024;
            state.counters[std::string(s.name) + "_private_" + std::to_string(state.range(0)) + "min_MB"] = own;
            state.counters[std::string(s.name) + "_private_growth_MB"] = own - s.private1;
        }
        stopAll();
        for (auto& s : screens) s.pid = -1;
    }
    state.counters["limit_percent"] = 1.3 * state.counters["settings_cpu_percent"] + 0.3;
    state.counters["year_limit_percent"] = 1.3 * state.counters["settings_year_cpu_percent"] + 0.3;
    state.counters["year_whole_rest_limit_percent"] = 1.3 * state.counters["settings_year_cpu_whole_rest_percent"] + 0.3;
}
BENCHMARK(windowsAtRest)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tessaloom
