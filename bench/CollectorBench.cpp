// Collector costs against a real headless X server: one tick of the sampling
// loop, the collector's processor time over a minute of ticks, a window
// capture with downscale, hash and JPEG, the hash alone, and one text
// recognition. The X server, session bus, accessibility bus and an
// accessible GTK window are started here and stopped at exit.
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCollectors/WindowRecognizer.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tessaloom;

namespace {

struct Process {
    pid_t pid = -1;
    int out = -1;
    int in = -1;
    std::string buffer;
    ~Process() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
        if (in >= 0) ::close(in);
    }
    void writeLine(const std::string& text) {
        const std::string l = text + "\n";
        if (in >= 0 && ::write(in, l.data(), l.size()) < 0) return;
    }
    std::string line(int timeoutMs) {
        while (buffer.find('\n') == std::string::npos) {
            pollfd fd{out, POLLIN, 0};
            if (::poll(&fd, 1, timeoutMs) <= 0) return {};
            char chunk[512];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        const auto nl = buffer.find('\n');
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
    }
};

std::unique_ptr<Process> spawn(std::vector<std::string> argv, bool readOutput) {
    auto p = std::make_unique<Process>();
    int pipeFds[2] = {-1, -1};
    int inFds[2] = {-1, -1};
    if (readOutput && (::pipe2(pipeFds, O_CLOEXEC) != 0 || ::pipe2(inFds, O_CLOEXEC) != 0)) return nullptr;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    p->pid = ::fork();
    if (p->pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(readOutput ? inFds[0] : devnull, 0);
        ::dup2(readOutput ? pipeFds[1] : devnull, 1);
        ::dup2(devnull, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (readOutput) {
        ::close(pipeFds[1]);
        ::close(inFds[0]);
        p->out = pipeFds[0];
        p->in = inFds[1];
    }
    return p;
}

// The bench desktop, started once for the whole program.
struct Desktop {
    std::unique_ptr<Process> xvfb, bus, a11y;
    std::string display;
    bool ready = false;

    Desktop() {
        AppLog::setTesting(true);
        const int number = 700 + static_cast<int>(::getpid() % 200);
        display = ":" + std::to_string(number);
        // Without -noreset the server starts over whenever its last client
        // leaves, and a connection made meanwhile fails.
        xvfb = spawn({"/usr/bin/Xvfb", display, "-screen", "0", "2600x1500x24", "-nolisten", "tcp", "-ac", "-noreset"},
                     false);
        for (int i = 0; i < 200 && !ready; ++i) {
            xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
            ready = c && !xcb_connection_has_error(c);
            if (c) xcb_disconnect(c);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        bus = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, true);
        const std::string address = bus ? bus->line(5000) : "";
        if (!address.empty()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            a11y = spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            auto set = spawn({"/usr/bin/gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                              "/org/a11y/bus", "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                              "IsEnabled", "<true>"},
                             false);
            if (set) {
                ::waitpid(set->pid, nullptr, 0);
                set->pid = -1;
            }
        }
    }
};

Desktop& desktop() {
    static Desktop d;
    return d;
}

// A plain X window of the given size, filled with a pattern, made active.
struct PlainWindow {
    xcb_connection_t* conn = nullptr;
    xcb_window_t id = 0;
    std::unique_ptr<Process> owner;

    bool ok = false;

    PlainWindow(int width, int height) {
        owner = spawn({"/bin/sleep", "3600"}, false);
        conn = xcb_connect(desktop().display.c_str(), nullptr);
        if (!owner || xcb_connection_has_error(conn)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        id = xcb_generate_id(conn);
        const std::uint32_t background = 0xf0f0f0;
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, &background);
        auto atom = [&](const char* name) {
            auto* r = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
            std::free(r);
            return a;
        };
        const std::string title = "Quarterly report — Editor";
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            static_cast<uint32_t>(title.size()), title.data());
        const std::string cls = std::string("editor") + '\0' + "Editor" + '\0';
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(cls.size()), cls.data());
        const std::uint32_t pid = static_cast<std::uint32_t>(owner->pid);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(conn, id);
        // Stripes of different greys, so the JPEG has something to encode.
        const xcb_gcontext_t gc = xcb_generate_id(conn);
        std::uint32_t color = 0;
        xcb_create_gc(conn, gc, id, XCB_GC_FOREGROUND, &color);
        for (int x = 0; x < width; x += 8) {
            color = static_cast<std::uint32_t>((x * 37) % 256) * 0x010101u;
            xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &color);
            const xcb_rectangle_t r{static_cast<int16_t>(x), 0, 8, static_cast<uint16_t>(height)};
            xcb_poly_fill_rectangle(conn, id, gc, 1, &r);
        }
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                            32, 1, &id);
        auto* synced = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        ok = synced != nullptr && !xcb_connection_has_error(conn);
        std::free(synced);
    }
    ~PlainWindow() {
        if (conn) xcb_disconnect(conn);
    }
    ContextSnapshot snapshot() const {
        ContextSnapshot s;
        s.appBundle = "editor";
        s.appName = "Editor";
        s.windowTitle = "Quarterly report — Editor";
        s.pid = owner->pid;
        s.screenWindowID = id;
        return s;
    }
};

struct GtkWindow {
    std::unique_ptr<Process> process;
    std::uint32_t xid = 0;
};

// One of the test program's accessible GTK windows; its id comes back on its
// first line.
GtkWindow gtkWindow(const std::string& mode, const std::string& appId, const std::string& title,
                    const std::string& address = "") {
    GtkWindow w;
    w.process = spawn({"/usr/bin/python3", std::string(TESSALOOM_X11_TEST_HELPERS) + "/accessible_window.py", mode,
                       appId, title, address},
                      true);
    const std::string line = w.process ? w.process->line(20000) : "";
    if (line.starts_with("ready ")) w.xid = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
    return w;
}

// Names the window active and raises it, as a window manager does; false
// when the X server could not be reached.
bool activate(std::uint32_t window) {
    xcb_connection_t* conn = xcb_connect(desktop().display.c_str(), nullptr);
    bool ok = !xcb_connection_has_error(conn);
    if (ok) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        auto* r = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        const bool named = r != nullptr;
        if (r) xcb_change_property(conn, XCB_PROP_MODE_REPLACE, screen->root, r->atom, XCB_ATOM_WINDOW, 32, 1, &window);
        std::free(r);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(conn, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        auto* synced = xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr);
        ok = named && synced;
        std::free(synced);
    }
    xcb_disconnect(conn);
    return ok;
}

// A pointer movement through XTest, as the user's hand makes one.
void moveThePointer() {
    static int step = 0;
    xcb_connection_t* conn = xcb_connect(desktop().display.c_str(), nullptr);
    if (!xcb_connection_has_error(conn)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        step = (step + 1) % 8;
        xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(200 + step * 40),
                            300, 0);
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }
    xcb_disconnect(conn);
}

void BM_CaptureScaleHashJPEG(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    PlainWindow window(2560, 1440);
    if (!window.ok) return state.SkipWithError("no X connection for the window");
    X11Display display;
    ScreenCapturer capturer(display);
    const PrivacyFilter filter;
    const auto file = std::filesystem::temp_directory_path() / ("tessaloom-bench-" + std::to_string(::getpid())) / "shot.jpg";
    for (auto _ : state) {
        auto image = capturer.capture(window.snapshot(), filter, 1600);
        if (!image) return state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(ScreenCapturer::differenceHash(*image));
        ScreenCapturer::saveJPEG(*image, file, 0.6);
    }
    std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_CaptureScaleHashJPEG)->Unit(benchmark::kMillisecond);

void BM_DifferenceHash(benchmark::State& state) {
    Image image = Image::blank(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(ScreenCapturer::differenceHash(image));
}
BENCHMARK(BM_DifferenceHash)->Args({1600, 900})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

// A picture of one of the test program's windows in the given mode; none
// when the window or the capture failed.
std::optional<Image> pictureOfWindow(const std::string& mode) {
    auto window = gtkWindow(mode, "org.example.Notes", mode);
    if (!window.xid) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    X11Display display;
    ScreenCapturer capturer(display);
    ContextSnapshot snapshot;
    snapshot.appBundle = "org.example.Notes";
    snapshot.appName = "Notes";
    snapshot.windowTitle = mode;
    snapshot.screenWindowID = window.xid;
    return capturer.capture(snapshot, PrivacyFilter{}, 1600);
}

// The window holding a 1600 by 1000 page of text.
std::optional<Image> pageOfText() { return pictureOfWindow("page"); }

void BM_RecognizeText(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    const auto image = pageOfText();
    if (!image) return state.SkipWithError("the page of text could not be captured");
    OCRReader reader;
    reader.recognize(*image);  // loads the language data once
    std::size_t chars = 0;
    for (auto _ : state) chars = reader.recognize(*image).size();
    state.counters["width"] = image->width;
    state.counters["height"] = image->height;
    state.counters["bytes_recognised"] = static_cast<double>(chars);
}
BENCHMARK(BM_RecognizeText)->Unit(benchmark::kMillisecond)->Iterations(3);

double processSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Processor time of a finished child program, its threads included.
double childSeconds(std::vector<std::string> argv, const std::vector<std::string>& extraEnv = {}) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : extraEnv) ::putenv(const_cast<char*>(e.c_str()));
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The page with rows [to, to + count) replaced by rows [from, from + count):
// other lines of text where there were lines of text (the page's lines lie
// 20 rows apart, so whole lines move).
Image withRowsReplaced(const Image& page, int to, int from, int count) {
    Image changed = page;
    for (int y = 0; y < count; ++y)
        std::memcpy(changed.row(to + y), page.row(from + y), page.stride());
    return changed;
}

// The recorder's recognition of a picture beside the `tesseract` command on
// one thread (OMP_THREAD_LIMIT=1, as the recorder runs) reading the same
// picture from a grey-scale file, as processor time. The recorder has read
// the window before, except in the first case:
//   0  a window never read: the whole page;
//   1  one line of the page changed;
//   2  a quarter of the page changed;
//   3  the page as it was read before.
// The command loads its language data each time (about 0.1 s); the recorder
// keeps it while it works.
void recognitionBesideTheTesseractCommand(benchmark::State& state, const Image& page, int change) {
    const Image picture = change == 1   ? withRowsReplaced(page, 240, 0, 20)
                          : change == 2 ? withRowsReplaced(page, 240, 0, 250)
                                        : page;
    const auto folder = std::filesystem::temp_directory_path() / ("tessaloom-bench-ocr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "page.pgm";
    {
        std::ofstream out(file, std::ios::binary);
        out << "P5\n" << picture.width << ' ' << picture.height << "\n255\n";
        const auto gray = picture.grayscale();
        out.write(reinterpret_cast<const char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
    }
    OCRReader reader;
    reader.recognize(page);  // loads the language data once
    double ours = 0, command = 0;
    std::size_t chars = 0;
    int rows = 0;
    for (auto _ : state) {
        WindowRecognizer windows(reader);
        if (change != 0) windows.recognize(1, page);
        const double before = processSeconds();
        const auto result = windows.recognize(1, picture);
        ours += processSeconds() - before;
        chars = result.text.size();
        rows = result.rowsRecognised;
        const double theirs = childSeconds({"/usr/bin/tesseract", file.string(), "stdout", "-l", "kor+eng", "--dpi", "96"},
                                           {"OMP_THREAD_LIMIT=1"});
        if (theirs < 0) return state.SkipWithError("the tesseract command failed");
        command += theirs;
    }
    std::filesystem::remove_all(folder);
    const double n = static_cast<double>(state.iterations());
    state.counters["recorder_cpu_s"] = ours / n;
    state.counters["command_cpu_s"] = command / n;
    state.counters["recorder_share_of_command"] = command > 0 ? ours / command : 0;
    state.counters["rows_read"] = rows;
    state.counters["bytes_recognised"] = static_cast<double>(chars);
}

// A 1600 by 1000 page of text, dark on light.
void BM_RecognitionBesideTheTesseractCommand(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    const auto page = pageOfText();
    if (!page) return state.SkipWithError("the page of text could not be captured");
    recognitionBesideTheTesseractCommand(state, *page, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_RecognitionBesideTheTesseractCommand)->DenseRange(0, 3)->Unit(benchmark::kSecond)->Iterations(3);

// A window of a dark theme (light letters on a dark ground), and a light page
// beside a dark side bar, read whole. Tesseract reads a line of light
// letters on a dark ground a second time turned over; the command pays that,
// the recorder turns such grounds light first.
void BM_DarkGroundBesideTheTesseractCommand(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    const std::string mode = state.range(0) == 0 ? "dark" : "sidebar";
    const auto picture = pictureOfWindow(mode);
    if (!picture) return state.SkipWithError("the window could not be captured");
    state.SetLabel(mode);
    recognitionBesideTheTesseractCommand(state, *picture, 0);
}
BENCHMARK(BM_DarkGroundBesideTheTesseractCommand)->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(3);

// A field of this process's status given in kilobytes ("VmRSS", "VmHWM").
std::int64_t statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    return 0;
}

// Resident memory of this process around the recogniser: before its first
// recognition, just after it, and after it gave its language data back.
void BM_RecognizerResidentMemory(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    const auto page = pageOfText();
    if (!page) return state.SkipWithError("the page of text could not be captured");
    for (auto _ : state) {
        OCRReader reader;
        const auto before = statusKilobytes("VmRSS");
        reader.recognize(*page);
        const auto loaded = statusKilobytes("VmRSS");
        reader.release();
        const auto released = statusKilobytes("VmRSS");
        state.counters["before_MB"] = static_cast<double>(before) / 1024;
        state.counters["after_recognition_MB"] = static_cast<double>(loaded) / 1024;
        state.counters["after_release_MB"] = static_cast<double>(released) / 1024;
    }
}
BENCHMARK(BM_RecognizerResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

// The page of text four times over, one below the other: a long document
// read as one picture.
Image tallPage(const Image& page, int times) {
    Image tall = Image::blank(page.width, page.height * times);
    for (int i = 0; i < times; ++i)
        std::memcpy(tall.row(page.height * i), page.row(0), page.pixels.size());
    return tall;
}

// The peak of resident memory while a tall page (1600 by 4000) is read, over
// the memory of the process with the language data already loaded, and what
// stays after the reading: as a document (an imported picture) and as a
// window's picture.
void BM_TallPagePeakMemory(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    const auto page = pageOfText();
    if (!page) return state.SkipWithError("the page of text could not be captured");
    const Image tall = tallPage(*page, static_cast<int>(state.range(1)));
    const bool asDocument = state.range(0) == 0;
    state.SetLabel(asDocument ? "document" : "window");
    state.counters["height"] = tall.height;
    for (auto _ : state) {
        OCRReader reader;
        WindowRecognizer windows(reader);
        Image small = Image::blank(page->width, 100);
        std::memcpy(small.row(0), page->row(0), small.pixels.size());
        reader.recognize(small);  // loads the language data
        ::malloc_trim(0);
        const auto loaded = statusKilobytes("VmRSS");
        // Resets the high-water mark of resident memory to what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const double c0 = processSeconds();
        const std::size_t chars = asDocument ? reader.recognize(tall).size() : windows.recognize(1, tall).text.size();
        state.counters["reading_cpu_s"] = processSeconds() - c0;
        const auto peak = statusKilobytes("VmHWM");
        state.counters["loaded_MB"] = static_cast<double>(loaded) / 1024;
        state.counters["peak_over_loaded_MB"] = static_cast<double>(peak - loaded) / 1024;
        state.counters["after_reading_over_loaded_MB"] = static_cast<double>(statusKilobytes("VmRSS") - loaded) / 1024;
        state.counters["bytes_recognised"] = static_cast<double>(chars);
        ::malloc_trim(0);
        state.counters["trimmed_over_loaded_MB"] = static_cast<double>(statusKilobytes("VmRSS") - loaded) / 1024;
        reader.release();
        state.counters["released_over_loaded_MB"] = static_cast<double>(statusKilobytes("VmRSS") - loaded) / 1024;
    }
}
BENCHMARK(BM_TallPagePeakMemory)->ArgsProduct({{0, 1}, {1, 4}})->Unit(benchmark::kSecond)->Iterations(1);

// A coordinator over a fresh database in a folder of its own.
struct Collector {
    std::filesystem::path folder;
    std::unique_ptr<TLDatabase> db;
    std::unique_ptr<CollectorCoordinator> coordinator;

    explicit Collector(CollectorSettings settings) {
        folder = std::filesystem::temp_directory_path() / ("tessaloom-bench-collector-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        db = std::make_unique<TLDatabase>((folder / "tessaloom.sqlite").string());
        CollectorEnvironment env;
        env.home = folder;
        env.downloadsFolder = folder / "Downloads";
        coordinator = std::make_unique<CollectorCoordinator>(EventStore(*db), folder / "captures", settings, env);
    }
    ~Collector() {
        coordinator.reset();
        db.reset();
        std::filesystem::remove_all(folder);
    }
};

// One tick of an unchanged context: the active window, its identity and,
// for a browser, the address search over its accessibility tree; nothing is
// written and nothing settles.
void BM_TickWithoutSettle(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    auto browser = gtkWindow("browser", "org.gnome.Epiphany", "Example page", "example.org/docs/page");
    if (!browser.xid) return state.SkipWithError("the browser window did not start");
    activate(browser.xid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CollectorSettings settings;
    settings.heartbeat = 1e9;
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    Collector collector(settings);
    collector.coordinator->tick();  // the first tick writes the context
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        collector.coordinator->tick();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["accessibility"] = collector.coordinator->currentStatus().accessibility ? 1 : 0;
}
BENCHMARK(BM_TickWithoutSettle)->Unit(benchmark::kMillisecond)->Iterations(200);

// The collector running as in the application (a tick every three seconds,
// an accessible browser in front) for a minute, or for
// TESSALOOM_BENCH_CPU_SECONDS: processor time of this process as a share of
// one core.
void BM_CollectorCPUOverAMinute(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    auto browser = gtkWindow("browser", "org.gnome.Epiphany", "Example page", "example.org/docs/page");
    if (!browser.xid) return state.SkipWithError("the browser window did not start");
    activate(browser.xid);
    double seconds = 60;
    if (const char* env = std::getenv("TESSALOOM_BENCH_CPU_SECONDS")) seconds = std::max(3.0, std::atof(env));
    CollectorSettings settings;
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    for (auto _ : state) {
        Collector collector(settings);
        collector.coordinator->start();
        std::this_thread::sleep_for(std::chrono::seconds(3));  // past the first settle and recognition
        timespec c0{}, c1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["observations"] = static_cast<double>(collector.coordinator->currentStatus().observations);
        collector.coordinator->stop();
    }
}
BENCHMARK(BM_CollectorCPUOverAMinute)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// The collector while the user works: five minutes (or
// TESSALOOM_BENCH_WORKDAY_SECONDS) with another window raised and in front
// every 20 s and the pointer moved every 10 s, so the user is never idle.
// Two windows give their text through accessibility (a page of text, and a
// browser whose page shows little, which is recognised as well); two give
// none (GTK without its accessibility bridge) and are recognised from the
// screenshot. Processor time of this process as a share of one core, and
// how each window's text was read.
void BM_CollectorCPUOverAWorkday(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    std::vector<GtkWindow> windows;
    windows.push_back(gtkWindow("page", "org.example.Notes", "Meeting notes"));
    // GTK without its accessibility bridge: a window the accessibility bus
    // knows nothing of.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    windows.push_back(gtkWindow("page", "org.example.Reader", "Scanned page"));
    ::unsetenv("NO_AT_BRIDGE");
    windows.push_back(gtkWindow("browser", "org.gnome.Epiphany", "Example page", "example.org/docs/page"));
    ::setenv("NO_AT_BRIDGE", "1", 1);
    windows.push_back(gtkWindow("prose", "org.example.Viewer", "Report draft"));
    ::unsetenv("NO_AT_BRIDGE");
    for (const auto& w : windows)
        if (!w.xid) return state.SkipWithError("a window did not start");
    double seconds = 300;
    if (const char* env = std::getenv("TESSALOOM_BENCH_WORKDAY_SECONDS")) seconds = std::max(20.0, std::atof(env));
    constexpr double kVisitSeconds = 20;
    constexpr double kInputSeconds = 10;
    CollectorSettings settings;
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    for (auto _ : state) {
        if (!activate(windows[0].xid)) return state.SkipWithError("no X connection");
        moveThePointer();
        Collector collector(settings);
        collector.coordinator->start();
        const double c0 = processSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        for (int step = 1; step * kInputSeconds <= seconds; ++step) {
            std::this_thread::sleep_until(w0 + std::chrono::duration<double>(step * kInputSeconds));
            moveThePointer();
            const double at = step * kInputSeconds;
            if (std::fmod(at, kVisitSeconds) == 0)
                activate(windows[static_cast<std::size_t>(at / kVisitSeconds) % windows.size()].xid);
        }
        std::this_thread::sleep_until(w0 + std::chrono::duration<double>(seconds));
        const double cpu = processSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["observations"] = static_cast<double>(collector.coordinator->currentStatus().observations);
        auto count = [&](const char* sources) {
            return static_cast<double>(collector.db->read([&](Connection& c) {
                return c.scalarInt(std::string("SELECT COUNT(*) FROM text_snapshots WHERE source IN (") + sources + ")")
                    .value_or(0);
            }));
        };
        state.counters["texts_accessibility"] = count("'ax'");
        state.counters["texts_recognised"] = count("'ocr', 'hybrid'");
        state.counters["observations_with_text"] = static_cast<double>(collector.db->read([](Connection& c) {
            return c.scalarInt("SELECT COUNT(*) FROM observations WHERE text_id IS NOT NULL").value_or(0);
        }));
        collector.coordinator->stop();
    }
}
BENCHMARK(BM_CollectorCPUOverAWorkday)->Unit(benchmark::kSecond)->Iterations(1);

// The scripted working day: ten minutes (or TESSALOOM_BENCH_WORKDAY_SECONDS)
// with input every 10 s, and another window brought to the front after 60,
// 90, 120, 75 and 105 s in turn; every third input types over a line of the
// page in front, so that a window visited again shows a changed line. The
// windows are the workday's four (two without accessibility). With 1, the
// accessibility bus never answers (its launcher is stopped): every window is
// recognised. Processor time of this process as a share of one core.
void BM_CollectorCPUOverAScriptedWorkday(benchmark::State& state) {
    if (!desktop().ready) return state.SkipWithError("no X server");
    const bool silentAccessibility = state.range(0) == 1;
    struct Visit {
        GtkWindow window;
        bool typed;  // a page whose lines can be typed over
    };
    std::vector<Visit> windows;
    windows.push_back({gtkWindow("page", "org.example.Notes", "Meeting notes"), true});
    ::setenv("NO_AT_BRIDGE", "1", 1);
    windows.push_back({gtkWindow("page", "org.example.Reader", "Scanned page"), true});
    ::unsetenv("NO_AT_BRIDGE");
    windows.push_back({gtkWindow("browser", "org.gnome.Epiphany", "Example page", "example.org/docs/page"), false});
    ::setenv("NO_AT_BRIDGE", "1", 1);
    windows.push_back({gtkWindow("prose", "org.example.Viewer", "Report draft"), true});
    ::unsetenv("NO_AT_BRIDGE");
    for (const auto& w : windows)
        if (!w.window.xid) return state.SkipWithError("a window did not start");
    double seconds = 600;
    if (const char* env = std::getenv("TESSALOOM_BENCH_WORKDAY_SECONDS")) seconds = std::max(60.0, std::atof(env));
    constexpr int kInputSeconds = 10;
    const int visits[] = {60, 90, 120, 75, 105};
    CollectorSettings settings;
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    if (silentAccessibility && desktop().a11y) ::kill(desktop().a11y->pid, SIGSTOP);
    for (auto _ : state) {
        std::size_t front = 0, visit = 0;
        int nextSwitch = visits[0];
        if (!activate(windows[front].window.xid)) return state.SkipWithError("no X connection");
        moveThePointer();
        Collector collector(settings);
        collector.coordinator->start();
        const double c0 = processSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        int typed = 0;
        for (int step = 1; step * kInputSeconds <= seconds; ++step) {
            std::this_thread::sleep_until(w0 + std::chrono::seconds(step * kInputSeconds));
            const int at = step * kInputSeconds;
            if (at >= nextSwitch) {
                front = (front + 1) % windows.size();
                visit = (visit + 1) % std::size(visits);
                nextSwitch = at + visits[visit];
                activate(windows[front].window.xid);
            } else if (step % 3 == 0 && windows[front].typed) {
                ++typed;
                windows[front].window.process->writeLine("line " + std::to_string(step % 25) + " Revised at minute " +
                                                         std::to_string(at / 60) + ", step " + std::to_string(step) + ".");
                windows[front].window.process->line(5000);
            }
            moveThePointer();
        }
        std::this_thread::sleep_until(w0 + std::chrono::duration<double>(seconds));
        const double cpu = processSeconds() - c0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["lines_typed"] = typed;
        state.counters["observations"] = static_cast<double>(collector.coordinator->currentStatus().observations);
        auto count = [&](const char* sql) {
            return static_cast<double>(collector.db->read([&](Connection& c) { return c.scalarInt(sql).value_or(0); }));
        };
        state.counters["texts_recognised"] =
            count("SELECT COUNT(*) FROM text_snapshots WHERE source IN ('ocr', 'hybrid')");
        state.counters["observations_with_text"] = count("SELECT COUNT(*) FROM observations WHERE text_id IS NOT NULL");
        collector.coordinator->stop();
    }
    if (silentAccessibility && desktop().a11y) ::kill(desktop().a11y->pid, SIGCONT);
}
BENCHMARK(BM_CollectorCPUOverAScriptedWorkday)->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(1);
