#include "WaylandTestSupport.hpp"

#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace tessaloom::testing {
namespace {

CollectorSettings collectorSettings(TestCollector::Pace pace) {
    CollectorSettings settings;
    if (pace == TestCollector::Pace::sampling) {
        settings.sampleInterval = 1.0;
        settings.settleDelay = 0.3;
        settings.idleThreshold = 1e6;
        settings.heartbeat = 1e6;
    }
    settings.watchDownloads = false;
    settings.readChatLogs = false;
    return settings;
}

CollectorEnvironment collectorEnvironment(const std::filesystem::path& home) {
    CollectorEnvironment env;
    env.home = home;
    env.downloadsFolder = home / "Downloads";
    return env;
}

// The file's last lines but those holding any of the noise, for a failure's
// message.
std::string lastLines(const std::filesystem::path& file, std::size_t count,
                      std::initializer_list<std::string_view> noise = {}) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (std::ranges::none_of(noise, [&](std::string_view n) { return line.contains(n); }))
            lines.push_back(std::move(line));
    std::string out;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

TestCollector::TestCollector(Pace pace, const std::optional<std::filesystem::path>& home)
    : coordinator(store, db.folder() / "captures", collectorSettings(pace),
                  collectorEnvironment(home.value_or(dir.path()))) {}

std::string TestCollector::text(std::int64_t id) {
    return db.get().read([&](Connection& c) {
        auto q = c.prepare("SELECT text FROM text_snapshots WHERE id = ?");
        q.bind(1, id);
        return q.step() ? q.text(0) : std::string();
    });
}

std::optional<Observation> TestCollector::settled(const std::string& title) {
    std::optional<Observation> row;
    eventually(60, [&] {
        for (const auto& r : store.recent(10))
            if (r.windowTitle == title && r.textId) row = r;
        return row.has_value();
    });
    return row;
}

std::string reportWithFrame(const std::string& fields, const ReportedFrameCase& c) {
    return "{" + fields + R"("pid":4321,)" + c.fields + "}";
}

void expectFrameKept(X11Display& display, const ReportedFrameCase& c) {
    ASSERT_TRUE(display.ensureConnected()) << c.fields;
    const auto active = display.activeWindow();
    ASSERT_TRUE(active) << c.fields;
    const auto window = display.window(*active);
    ASSERT_TRUE(window) << c.fields;
    EXPECT_EQ(window->title, kNotesTitle) << c.fields;
    EXPECT_EQ(window->pid, 4321) << c.fields;
    EXPECT_EQ(window->frame, c.kept) << c.fields;
}

int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envStrings, args = argv;
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    auto envp = pointers(envStrings);
    auto argp = pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::map<std::string, std::string> TestCompositor::xClientEnvironment() {
    auto env = clientEnvironment();
    env["GDK_BACKEND"] = "x11";
    env["DISPLAY"] = xwaylandDisplay();
    env["WAYLAND_DISPLAY"] = "";
    return env;
}

namespace {

// `argv` run as "nobody", sway's user.
std::vector<std::string> asNobody(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
}

}  // namespace

Sway::Sway(const SessionBus& bus) : busAddress_(bus.address()) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody");
    user_ = nobody->pw_uid;
    runtime_ = home_.path() / "run";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    if (::chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        ::chown(home_.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
        throw std::runtime_error("cannot hand the runtime folder to nobody");
    // XWayland, running as nobody, makes its socket here: a folder it would
    // create itself would be nobody's and refused by X servers started later.
    std::error_code ec;
    if (std::filesystem::create_directories("/tmp/.X11-unix", ec)) ::chmod("/tmp/.X11-unix", 01777);

    started_ = std::time(nullptr);
    const auto config = home_.path() / "config";
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                             "default_border none\n"
                             "workspace_layout tabbed\n"
                             "xwayland enable\n";
    ipcSocket_ = (runtime_ / "sway-ipc.sock").string();
    sway_ = std::make_unique<Child>(
        asNobody({"/usr/bin/sway", "--debug", "-c", config.string()}),
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                           {"HOME", home_.path().string()},
                                           {"SWAYSOCK", ipcSocket_},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DISPLAY", ""},
                                           {"DBUS_SESSION_BUS_ADDRESS", busAddress_}},
        false, (home_.path() / "sway.log").string());
    const bool up = eventually(30, [&] {
        if (!std::filesystem::exists(ipcSocket_)) return false;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
                waylandDisplay_ = entry.path().string();
                return true;
            }
        }
        return false;
    });
    if (!up) throw std::runtime_error("sway did not start");
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", waylandDisplay_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("SWAYSOCK", ipcSocket_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str()));
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("XDG_SESSION_TYPE");
}

Sway::~Sway() {
    env_.clear();
    xClients_.clear();
    sway_.reset();
}

std::map<std::string, std::string> Sway::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DISPLAY", ""},
            {"GDK_BACKEND", "wayland"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"GSETTINGS_BACKEND", "memory"},
            {"NO_AT_BRIDGE", "1"},
            {"XDG_DATA_DIRS", systemDataDirs}};
}

bool Sway::focus(const std::string& title) {
    // sway matches titles as regular expressions: a title's own marks
    // ("*draft.md") are taken literally.
    std::string pattern;
    for (char c : title) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return command("[title=\"^" + pattern + "$\"] focus");
}

bool Sway::command(const std::string& text) const {
    return runProgram({"/usr/bin/swaymsg", "-s", ipcSocket_, text}) == 0;
}

std::string Sway::xwaylandDisplay() {
    if (xwayland_) return *xwayland_;
    // sway takes XWayland's display as it starts, before any X client comes,
    // and writes its own process id into the display's lock file. A lock
    // older than this sway is another server's leftover.
    std::string name;
    eventually(20, [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
            const std::string file = entry.path().filename().string();
            if (!file.starts_with(".X") || !file.ends_with("-lock")) continue;
            struct stat info {};
            if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user_ || info.st_mtime < started_ - 1)
                continue;
            std::ifstream in(entry.path());
            pid_t owner = 0;
            if (in >> owner && owner == sway_->pid()) {
                name = ":" + file.substr(2, file.size() - 2 - std::string_view("-lock").size());
                return true;
            }
        }
        return false;
    });
    if (name.empty()) throw std::runtime_error("XWayland has no display");
    xwayland_ = name;
    return name;
}

std::unique_ptr<TestCompositor> TestCompositor::start(const std::string& kind, const SessionBus& bus) {
    if (kind == "sway") return std::make_unique<Sway>(bus);
    if (kind == "kwin") return std::make_unique<KWin>(bus);
    if (kind == "gnome") return std::make_unique<GnomeShell>(bus);
    throw std::runtime_error("no compositor " + kind);
}

KWin::KWin(const SessionBus& bus) : busAddress_(bus.address()) {
    runtime_ = home_.path() / "run";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    std::error_code ec;
    if (std::filesystem::create_directories("/tmp/.X11-unix", ec)) ::chmod("/tmp/.X11-unix", 01777);
    // KWin starts the program it is given once it is up, with XWayland's
    // display and Xauthority in its environment; that program writes them
    // down.
    const auto displayFile = home_.path() / "display";
    const std::string socket = "wayland-kwin";
    kwin_ = std::make_unique<Child>(
        std::vector<std::string>{"/lib64/ld-linux-x86-64.so.2", "/usr/bin/kwin_wayland", "--virtual", "--width", "1280",
                                 "--height", "800", "--socket", socket, "--no-lockscreen", "--no-global-shortcuts",
                                 "--xwayland", "--exit-with-session",
                                 "/bin/sh -c 'printf \"%s\\n%s\\n\" \"$DISPLAY\" \"$XAUTHORITY\" > " + displayFile.string() +
                                     "; exec sleep infinity'"},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                           {"HOME", home_.path().string()},
                                           {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                           {"KWIN_FORCE_OWN_QPA", "1"},
                                           {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"},
                                           {"QT_QPA_PLATFORM", ""},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DISPLAY", ""},
                                           {"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
    waylandDisplay_ = (runtime_ / socket).string();
    const bool up = eventually(60, [&] {
        std::ifstream in(displayFile);
        std::string name, xauthority;
        if (!std::getline(in, name) || !std::getline(in, xauthority) || name.empty() ||
            !std::filesystem::exists(waylandDisplay_))
            return false;
        xwayland_ = name;
        xauthority_ = xauthority;
        return true;
    });
    if (!up) throw std::runtime_error("KWin did not start");
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", waylandDisplay_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "KDE"));
    env_.push_back(std::make_unique<ScopedEnv>("SWAYSOCK", nullptr));
}

KWin::~KWin() {
    xPrograms_.clear();
    xClients_.clear();
    env_.clear();
    kwin_.reset();
}

std::map<std::string, std::string> KWin::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DISPLAY", ""},
            {"GDK_BACKEND", "wayland"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"GSETTINGS_BACKEND", "memory"},
            {"NO_AT_BRIDGE", "1"},
            {"XDG_DATA_DIRS", systemDataDirs}};
}

bool KWin::runScript(const std::string& source) {
    GDBusConnection* bus = connectToBus(busAddress_);
    if (!bus) return false;
    // The script says over the bus that it has run to its end; KWin runs it
    // on its own time, and unloading it before would drop it unrun.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    const guint filter = g_dbus_connection_add_filter(
        bus,
        [](GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
            const char* path = g_dbus_message_get_path(message);
            if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !path ||
                std::string_view(path) != "/org/example/KWinTest")
                return message;
            auto& state = **static_cast<std::shared_ptr<Done>*>(data);
            {
                std::lock_guard lock(state.mutex);
                state.done = true;
            }
            state.changed.notify_all();
            GDBusMessage* reply = g_dbus_message_new_method_reply(message);
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
            g_object_unref(message);
            return nullptr;
        },
        new std::shared_ptr<Done>(done), [](gpointer data) { delete static_cast<std::shared_ptr<Done>*>(data); });

    const auto file = home_.path() / ("script" + std::to_string(++scripts_) + ".js");
    std::ofstream(file) << source << "\ncallDBus(\"" << g_dbus_connection_get_unique_name(bus)
                        << "\", \"/org/example/KWinTest\", \"org.example.KWinTest\", \"Done\");\n";
    const std::string plugin = "test-script-" + std::to_string(scripts_);
    auto call = [&](const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, args,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    };
    bool ran = false;
    if (GVariant* loaded = call("loadScript", g_variant_new("(ss)", file.c_str(), plugin.c_str()))) {
        g_variant_unref(loaded);
        // Started through the scripting as a whole: a script's own path may
        // belong to another script (KWin numbers scripts by their count).
        if (GVariant* r = call("start", nullptr)) {
            g_variant_unref(r);
            std::unique_lock lock(done->mutex);
            ran = done->changed.wait_for(lock, std::chrono::seconds(30), [&] { return done->done; });
        }
        if (GVariant* r = call("unloadScript", g_variant_new("(s)", plugin.c_str()))) g_variant_unref(r);
    }
    g_dbus_connection_remove_filter(bus, filter);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return ran;
}

bool KWin::activateWhere(const std::string& condition) {
    return runScript("var list = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                     "for (var i = 0; i < list.length; ++i) {\n"
                     "    var w = list[i];\n"
                     "    if (!(" + condition + ")) continue;\n"
                     "    if (workspace.windowList) workspace.activeWindow = w; else workspace.activeClient = w;\n"
                     "}\n");
}

bool KWin::focus(const std::string& title) {
    std::string quoted;
    for (char c : title) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return activateWhere("w.caption === \"" + quoted + "\"");
}

bool KWin::focusProcess(pid_t pid) { return activateWhere("w.pid === " + std::to_string(pid)); }

void KWin::admitTestProgram() {
    env_.push_back(std::make_unique<ScopedEnv>("XAUTHORITY", xauthority_.empty() ? nullptr : xauthority_.c_str()));
}

pid_t KWin::startXProgram(const std::vector<std::string>& argv, const std::string& locale) {
    auto env = xClientEnvironment();
    env["XAUTHORITY"] = xauthority_;
    env["LANG"] = locale;
    env["LC_ALL"] = locale;
    const auto errors = home_.path() / ("program-" + std::to_string(xPrograms_.size() + 1) + ".log");
    xPrograms_.push_back(std::make_unique<Child>(argv, env, false, errors.string()));
    return xPrograms_.back()->pid();
}

namespace {

// sway's window events from a subscription of their own (sway's IPC
// protocol: "i3-ipc", length and type, then JSON).
class SwayWindowEvents {
public:
    explicit SwayWindowEvents(const std::string& socketPath) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.c_str(), std::min(socketPath.size(), sizeof address.sun_path - 1));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach sway's IPC socket");
        const std::string payload = R"(["window"])";
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), 2};  // subscribe
        std::string message = "i3-ipc";
        message.append(reinterpret_cast<const char*>(header), sizeof header);
        message += payload;
        if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
            throw std::runtime_error("cannot subscribe to sway's window events");
        const auto answer = read(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        if (!answer || !answer->contains("true")) throw std::runtime_error("sway refused the subscription");
    }
    ~SwayWindowEvents() { ::close(fd_); }
    SwayWindowEvents(const SwayWindowEvents&) = delete;
    SwayWindowEvents& operator=(const SwayWindowEvents&) = delete;

    // The next message, its JSON; absent once the deadline has passed.
    std::optional<std::string> read(std::chrono::steady_clock::time_point deadline) {
        char head[14];
        if (!receive(head, sizeof head, deadline)) return std::nullopt;
        std::uint32_t length = 0;
        std::memcpy(&length, head + 6, sizeof length);
        std::string body(length, '\0');
        if (!receive(body.data(), body.size(), deadline)) return std::nullopt;
        return body;
    }

private:
    bool receive(char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
        while (size > 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            const ssize_t n = ::recv(fd_, data, size, 0);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
};

// What a command prints, errors included.
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

pid_t Sway::startXProgram(const std::vector<std::string>& argv, const std::string& locale) {
    auto env = xClientEnvironment();
    env["HOME"] = home_.path().string();
    env["LANG"] = locale;
    env["LC_ALL"] = locale;
    const auto errors = home_.path() / ("program-" + std::to_string(xClients_.size() + 1) + ".log");
    xClients_.push_back(std::make_unique<Child>(asNobody(argv), env, false, errors.string()));
    return xClients_.back()->pid();
}

void Sway::admitTestProgram() {
    if (runProgram(asNobody({"/usr/bin/xhost", "+si:localuser:root"}), {{"DISPLAY", xwaylandDisplay()}}) != 0)
        throw std::runtime_error("XWayland did not admit the test program");
}

pid_t Sway::startXWaylandWindow(const std::vector<std::string>& arguments) {
    // The window is the test's own child, as sway's user (XWayland admits no
    // other), not one sway starts: sway puts each program it starts in a
    // session of its own, and on two busy cores the kernel let such a lone
    // session wait minutes for its first turn.
    auto env = xClientEnvironment();
    env["HOME"] = home_.path().string();
    const auto errors = home_.path() / ("window-" + std::to_string(xClients_.size() + 1) + ".log");
    auto argv = asNobody({"/usr/bin/python3", std::string(TESSALOOM_WAYLAND_TEST_HELPERS) + "/gtk_window.py"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // sway tells of the window as it comes and of each new title: the
    // subscription is made before the window's program starts.
    SwayWindowEvents events(ipcSocket_);
    xClients_.push_back(std::make_unique<Child>(argv, env, false, errors.string()));
    const pid_t client = xClients_.back()->pid();
    pid_t pid = 0;
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pid <= 0) {
        const auto event = events.read(deadline);
        if (!event) break;
        const auto message = nlohmann::json::parse(*event, nullptr, false);
        if (!message.is_object() || !message.contains("container")) continue;
        for (const auto& node : Wayland::SwayIPC::parseTree(message["container"].dump())) {
            seen += " " + message.value("change", std::string("?")) + (node.xwayland ? " [x] " : " [w] ") +
                    node.title.value_or("");
            if (node.xwayland && arguments.size() > 1 && node.title == arguments[1]) pid = node.pid;
        }
    }
    if (pid <= 0)
        throw std::runtime_error(
            "the XWayland window did not appear; sway's window events:" + seen + "\nthe window's program " +
            (::waitpid(client, nullptr, WNOHANG) == 0 ? "runs" : "has ended") + "; XWayland's windows:\n" +
            outputOf("/usr/bin/setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/env DISPLAY=" +
                     xwaylandDisplay() + " /usr/bin/xwininfo -root -children") +
            "the window's errors:\n" + lastLines(errors, 20) + "sway's log:\n" +
            lastLines(home_.path() / "sway.log", 60, {"ipc-server.c", "selection.c"}));
    return pid;
}

pid_t KWin::startXWaylandWindow(const std::vector<std::string>& arguments) {
    auto env = xClientEnvironment();
    xClients_.push_back(std::make_unique<TestWindow>("gtk", arguments.at(0), arguments.at(1),
                                                     std::vector<std::string>(arguments.begin() + 2, arguments.end()), env));
    return xClients_.back()->process->pid();
}

namespace {

// Calls the test extension in the Shell; its answer, or null.
GVariant* callHelper(const std::string& address, const char* method, GVariant* args, const char* replyType) {
    GDBusConnection* bus = connectToBus(address);
    if (!bus) {
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gnome.Shell", "/com/ombrik/tests/GnomeHelper",
                                                  "com.ombrik.tests.GnomeHelper", method, args,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                                  nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

// A child of the Shell that is still a copy of it: a fork that has not
// reached its exec.
std::optional<pid_t> forkedCopyOf(pid_t shell) {
    std::error_code ec;
    const auto image = std::filesystem::read_symlink("/proc/" + std::to_string(shell) + "/exe", ec);
    if (ec) return std::nullopt;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        try {
            line.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            continue;  // the process ended between opening its file and reading it
        }
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != shell) continue;
        std::error_code missing;
        if (std::filesystem::read_symlink(entry.path() / "exe", missing) == image) return std::stoi(name);
    }
    return std::nullopt;
}

}  // namespace

GnomeShell::GnomeShell(const SessionBus& bus, bool withWindowExtension) : busAddress_(bus.address()) {
    runtime_ = home_.path() / "run";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    std::error_code ec;
    if (std::filesystem::create_directories("/tmp/.X11-unix", ec)) ::chmod("/tmp/.X11-unix", 01777);

    // The Shell asks the system bus for logind, accounts and the like; it
    // runs without their answers, but not without a bus.
    const auto systemConfig = home_.path() / "system-bus.conf";
    const auto systemSocket = home_.path() / "system_bus_socket";
    std::ofstream(systemConfig) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                   "<busconfig><type>system</type><listen>unix:path="
                                << systemSocket.string()
                                << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                   "<allow user=\"*\"/><allow own=\"*\"/>";
    for (const char* type : {"method_call", "method_return", "signal", "error"})
        std::ofstream(systemConfig, std::ios::app) << "<allow send_type=\"" << type << "\"/><allow receive_type=\""
                                                   << type << "\"/>";
    std::ofstream(systemConfig, std::ios::app) << "</policy></busconfig>\n";
    systemBus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + systemConfig.string(), "--nofork",
                                 "--print-address=1"},
        std::map<std::string, std::string>{}, true);
    const auto systemAddress = systemBus_->readLine(10);
    if (!systemAddress || systemAddress->empty()) throw std::runtime_error("no system bus");

    // The extensions go where the Shell looks for a user's own, and are
    // enabled in its settings before it starts.
    const auto data = dataHome();
    const auto extensions = data / "gnome-shell" / "extensions";
    std::filesystem::create_directories(extensions);
    const std::filesystem::path helper = std::string(TESSALOOM_WAYLAND_TEST_HELPERS) + "/gnome-test-helper@tests.ombrik.com";
    const std::filesystem::path watch = TESSALOOM_GNOME_EXTENSION;
    std::filesystem::copy(helper, extensions / helper.filename(), std::filesystem::copy_options::recursive);
    std::string enabled = "'" + helper.filename().string() + "'";
    if (withWindowExtension) {
        // In the form of the Shell installed here, as the program's
        // installer writes it.
        const auto version = Wayland::GnomeExtension::shellVersion();
        if (!version || !Wayland::GnomeExtension::assemble(watch, *version, extensions / watch.filename()))
            throw std::runtime_error("the window extension could not be assembled");
        // As the program's installer allows itself: here the test program,
        // and the program that the program-level tests start.
        std::ofstream(extensions / watch.filename() / "allowed-programs")
            << std::filesystem::read_symlink("/proc/self/exe").string() << "\n"
            << std::filesystem::weakly_canonical(ombrikPath()).string() << "\n";
        enabled += ", '" + watch.filename().string() + "'";
    }
    const auto config = configHome();
    std::filesystem::create_directories(config / "glib-2.0" / "settings");
    std::ofstream(config / "glib-2.0" / "settings" / "keyfile") << "[org/gnome/shell]\nenabled-extensions=["
                                                                 << enabled << "]\n";

    const std::string socket = "wayland-gnome";
    waylandDisplay_ = (runtime_ / socket).string();
    // The Shell runs a script function between fork and exec when it starts
    // a program; a fork taken while another of its threads held a GLib lock
    // waits in the copy for ever, and the Shell with it, before it is up. A
    // copy that stays is that hang: the Shell is started again.
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt) {
        std::optional<pid_t> copy;
        auto copySeen = std::chrono::steady_clock::now();
        bool hung = false;
        shell_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/gnome-shell", "--headless", "--wayland", "--wayland-display", socket,
                                     "--virtual-monitor", "1280x800"},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                               {"HOME", home_.path().string()},
                                               {"XDG_DATA_HOME", data.string()},
                                               {"XDG_CONFIG_HOME", config.string()},
                                               {"XDG_DATA_DIRS", systemDataDirs},
                                               {"XDG_SESSION_TYPE", "wayland"},
                                               {"XDG_CURRENT_DESKTOP", "GNOME"},
                                               {"GSETTINGS_BACKEND", "keyfile"},
                                               {"NO_AT_BRIDGE", "1"},
                                               {"WAYLAND_DISPLAY", ""},
                                               {"DISPLAY", ""},
                                               {"DBUS_SYSTEM_BUS_ADDRESS", *systemAddress},
                                               {"MUTTER_DEBUG_RESET_IDLETIME", "1"},
                                               {"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
        // Up once the test extension answers: the Shell has loaded its
        // extensions, and its Wayland socket is there.
        up = eventually(90, [&] {
            const auto forked = forkedCopyOf(shell_->pid());
            if (forked != copy) copySeen = std::chrono::steady_clock::now();
            copy = forked;
            if (copy && std::chrono::steady_clock::now() - copySeen > std::chrono::seconds(15)) return hung = true;
            const auto display = shellEnvironment("DISPLAY");
            if (!display || !std::filesystem::exists(waylandDisplay_)) return false;
            xwayland_ = *display;
            xauthority_ = shellEnvironment("XAUTHORITY").value_or("");
            return true;
        });
        if (hung) {
            up = false;
            shell_.reset();
        }
    }
    if (!up) throw std::runtime_error("GNOME Shell did not start");
    // The window extension loads its watch once enabled, a moment after the
    // Shell's other extensions: the Shell is ready once the watch answers.
    if (withWindowExtension && !eventually(30, [&] { return windowExtensionAnswers(); }))
        throw std::runtime_error("the window extension did not answer");
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", waylandDisplay_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
    env_.push_back(std::make_unique<ScopedEnv>("SWAYSOCK", nullptr));
}

GnomeShell::~GnomeShell() {
    xClients_.clear();
    env_.clear();
    shell_.reset();
    systemBus_.reset();
}

std::optional<std::string> GnomeShell::shellEnvironment(const std::string& name) const {
    GVariant* reply = callHelper(busAddress_, "Environment", g_variant_new("(s)", name.c_str()), "(s)");
    if (!reply) return std::nullopt;
    const gchar* value = nullptr;
    g_variant_get(reply, "(&s)", &value);
    std::string out = value;
    g_variant_unref(reply);
    return out;
}

bool GnomeShell::setWindowExtension(bool enabled) {
    return askExtensions(enabled ? "EnableExtension" : "DisableExtension");
}

bool GnomeShell::removeWindowExtension() { return askExtensions("UninstallExtension"); }

bool GnomeShell::silenceWindowExtension() {
    GVariant* reply = callHelper(busAddress_, "Silence",
                                 g_variant_new("(s)", std::string(Wayland::GnomeExtension::uuid).c_str()), "(b)");
    gboolean silenced = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &silenced);
        g_variant_unref(reply);
    }
    return silenced;
}

bool GnomeShell::askExtensions(const char* method) {
    GDBusConnection* connection = connectToBus(busAddress_);
    if (!connection) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method,
        g_variant_new("(s)", std::string(Wayland::GnomeExtension::uuid).c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    gboolean taken = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &taken);
        g_variant_unref(reply);
    }
    return taken;
}

bool GnomeShell::windowExtensionAnswers() const {
    GDBusConnection* connection = connectToBus(busAddress_);
    if (!connection) return false;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.gnome.Shell", kGnomeWindowPath,
                                                  kGnomeWindowInterface, "Active", nullptr,
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                                  nullptr, nullptr);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

std::map<std::string, std::string> GnomeShell::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DISPLAY", ""},
            {"GDK_BACKEND", "wayland"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"GSETTINGS_BACKEND", "memory"},
            {"NO_AT_BRIDGE", "1"},
            {"XDG_DATA_DIRS", systemDataDirs}};
}

std::map<std::string, std::string> GnomeShell::programEnvironment() const {
    auto env = clientEnvironment();
    env["HOME"] = home().string();
    env["XDG_DATA_HOME"] = dataHome().string();
    env["XDG_CONFIG_HOME"] = configHome().string();
    env["GSETTINGS_BACKEND"] = "keyfile";
    env["TESSALOOM_DB"] = "";
    env["TESSALOOM_CODEX_AUTH"] = "";
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    return env;
}

bool GnomeShell::focus(const std::string& title) {
    // A window the Shell does not show yet takes no focus: asked again until
    // it does.
    return eventually(20, [&] {
        GVariant* reply = callHelper(busAddress_, "Focus", g_variant_new("(s)", title.c_str()), "(b)");
        if (!reply) return false;
        gboolean inFront = FALSE;
        g_variant_get(reply, "(b)", &inFront);
        g_variant_unref(reply);
        return inFront == TRUE;
    });
}

pid_t GnomeShell::startXWaylandWindow(const std::vector<std::string>& arguments) {
    auto env = xClientEnvironment();
    env["XAUTHORITY"] = xauthority_;
    xClients_.push_back(std::make_unique<TestWindow>("gtk", arguments.at(0), arguments.at(1),
                                                     std::vector<std::string>(arguments.begin() + 2, arguments.end()), env));
    return xClients_.back()->process->pid();
}

Weston::Weston(const SessionBus& bus) : busAddress_(bus.address()) {
    runtime_ = home_.path() / "run";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    screen_ = std::make_unique<Xvfb>(std::nullopt, 1280, 800);
    const std::string socket = "wayland-weston";
    // No idle time: weston would otherwise lock its screen after five
    // minutes, and a locked screen has no window in front.
    weston_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/weston", "--backend=x11-backend.so", "--socket=" + socket, "--width=1280",
                                 "--height=800", "--use-pixman", "--idle-time=0", "--no-config"},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                           {"HOME", home_.path().string()},
                                           {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                           {"DISPLAY", screen_->name()},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"XDG_CURRENT_DESKTOP", ""},
                                           {"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
    waylandDisplay_ = (runtime_ / socket).string();
    if (!eventually(30, [&] { return std::filesystem::exists(waylandDisplay_); }))
        throw std::runtime_error("weston did not start");
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", waylandDisplay_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_SESSION_TYPE", "wayland"));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", nullptr));
    env_.push_back(std::make_unique<ScopedEnv>("SWAYSOCK", nullptr));
}

Weston::~Weston() {
    env_.clear();
    weston_.reset();
    screen_.reset();
}

std::map<std::string, std::string> Weston::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DISPLAY", ""},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", ""},
            {"SWAYSOCK", ""},
            {"GDK_BACKEND", "wayland"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"GSETTINGS_BACKEND", "memory"},
            {"XDG_DATA_DIRS", systemDataDirs}};
}

LayerShellNotifications::LayerShellNotifications(std::map<std::string, std::string> env,
                                                 const std::string& busAddress)
    : busAddress_(busAddress) {
    // Large type, well inside the screen, over the windows' text.
    std::ofstream(dir_ / "dunstrc") << "[global]\n    origin = top-left\n    offset = 60x140\n    width = 420\n"
                                       "    font = Noto Sans CJK KR 20\n    layer = overlay\n"
                                       "[urgency_normal]\n    timeout = 0\n";
    env["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    env["HOME"] = dir_.path().string();
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dunst", "-config", (dir_ / "dunstrc").string()}, env, false,
        (dir_ / "dunst.log").string());
    if (!eventually(30, [&] { return displayed() >= 0; }))
        throw std::runtime_error("dunst did not start:\n" + lastLines(dir_ / "dunst.log", 20));
}

LayerShellNotifications::~LayerShellNotifications() { server_.reset(); }

int LayerShellNotifications::displayed() const {
    GDBusConnection* bus = connectToBus(busAddress_);
    if (!bus) return -1;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.dunstproject.cmd0", "displayedLength"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return -1;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const int count = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? static_cast<int>(g_variant_get_uint32(value))
                                                                          : -1;
    g_variant_unref(value);
    g_variant_unref(reply);
    return count;
}

std::uint32_t postNotification(const std::string& busAddress, const std::string& summary, const std::string& body) {
    GDBusConnection* bus = connectToBus(busAddress);
    if (!bus) return 0;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susss@as@a{sv}i)", "test", 0u, "", summary.c_str(), body.c_str(), g_variant_new_strv(nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), 0),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return 0;
    std::uint32_t number = 0;
    g_variant_get(reply, "(u)", &number);
    g_variant_unref(reply);
    return number;
}

void closeNotification(const std::string& busAddress, std::uint32_t number) {
    GDBusConnection* bus = connectToBus(busAddress);
    if (!bus) return;
    if (GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications",
                                                      "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                      "CloseNotification", g_variant_new("(u)", number), nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr))
        g_variant_unref(reply);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

ProgramInSession::ProgramInSession(std::map<std::string, std::string> env, bool firstRunDone) {
    const auto config = home_.path() / ".config";
    data_ = home_.path() / ".local/share";
    std::filesystem::create_directories(config / "Tessaloom");
    std::filesystem::create_directories(data_);
    std::ofstream(config / "Tessaloom/defaults.json")
        << "{" << (firstRunDone ? R"("tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)" : "")
        << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    env["HOME"] = home_.path().string();
    env["XDG_CONFIG_HOME"] = config.string();
    env["XDG_DATA_HOME"] = data_.string();
    env["TESSALOOM_DB"] = "";
    env["TESSALOOM_CODEX_AUTH"] = "";
    env["QT_QPA_PLATFORM"] = "wayland";
    if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    process_ = std::make_unique<Child>(std::vector<std::string>{ombrikPath()}, env);
}

pid_t ProgramInSession::pid() const { return process_->pid(); }

std::string ProgramInSession::log() const {
    std::ifstream in(data_ / "Tessaloom/app.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ProgramInSession::ready() const {
    return eventually(60, [&] { return log().find("단계: ready") != std::string::npos; });
}

std::int64_t ProgramInSession::ownObservations(TLDatabase& db) {
    return db.read([&](Connection& c) {
        auto q = c.prepare("SELECT COUNT(*) FROM observations WHERE app_bundle IN ('com.ombrik.app', 'ombrik') OR "
                           "app_name = 'OMBRIK'");
        return q.step() ? q.int64(0) : -1;
    });
}

TestWindow::TestWindow(const std::string& toolkit, const std::string& appId, const std::string& title,
                       const std::vector<std::string>& lines, std::map<std::string, std::string> env,
                       const std::optional<std::filesystem::path>& document) {
    std::vector<std::string> argv;
    // The shell opens the file and becomes the window's program, which
    // keeps the descriptor.
    if (document) argv = {"/bin/sh", "-c", "exec 3<\"$0\" && exec \"$@\"", document->string()};
    if (toolkit == "qt")
        argv.push_back(TESSALOOM_WAYLAND_QT_WINDOW);
    else
        argv.insert(argv.end(), {"/usr/bin/python3", std::string(TESSALOOM_WAYLAND_TEST_HELPERS) + "/gtk_window.py"});
    argv.push_back(appId);
    argv.push_back(title);
    argv.insert(argv.end(), lines.begin(), lines.end());
    process = std::make_unique<Child>(argv, env, true);
    const auto line = process->readLine(30);
    if (!line || !line->starts_with("ready")) throw std::runtime_error(toolkit + " window did not start");
}

}  // namespace tessaloom::testing
