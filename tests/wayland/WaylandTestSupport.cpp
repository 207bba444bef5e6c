#include "WaylandTestSupport.hpp"

#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tessaloom::testing {
namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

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

Sway::Sway(const SessionBus& bus) : busAddress_(bus.address()) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody");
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

    const auto config = home_.path() / "config";
    std::ofstream(config) << "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                             "default_border none\n"
                             "workspace_layout tabbed\n"
                             "xwayland enable\n";
    ipcSocket_ = (runtime_ / "sway-ipc.sock").string();
    sway_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 "/usr/bin/sway", "-c", config.string()},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                           {"HOME", home_.path().string()},
                                           {"SWAYSOCK", ipcSocket_},
                                           {"WLR_BACKENDS", "headless"},
                                           {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                           {"WLR_RENDERER", "pixman"},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"DISPLAY", ""},
                                           {"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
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
    // sway's own children are told XWayland's display; one of them writes it
    // down. Running as nobody, it writes into nobody's folder.
    const auto file = home_.path() / "display";
    if (!command("exec echo $DISPLAY > " + file.string())) throw std::runtime_error("sway exec failed");
    std::string name;
    eventually(20, [&] {
        std::ifstream in(file);
        return std::getline(in, name) && !name.empty();
    });
    if (name.empty()) throw std::runtime_error("XWayland has no display");
    xwayland_ = name;
    return name;
}

std::unique_ptr<TestCompositor> TestCompositor::start(const std::string& kind, const SessionBus& bus) {
    if (kind == "sway") return std::make_unique<Sway>(bus);
    throw std::runtime_error("no compositor " + kind);
}

static std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

pid_t Sway::startXWaylandWindow(const std::vector<std::string>& arguments) {
    std::string line = "exec env GDK_BACKEND=x11 WAYLAND_DISPLAY= NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory /usr/bin/python3 " +
                       shellQuoted(std::string(TESSALOOM_WAYLAND_TEST_HELPERS) + "/gtk_window.py");
    for (const auto& a : arguments) line += " " + shellQuoted(a);
    if (!command(line)) throw std::runtime_error("sway exec failed");
    pid_t pid = 0;
    eventually(30, [&] {
        for (const auto& node : Wayland::SwayIPC(ipcSocket_).windows())
            if (node.xwayland && arguments.size() > 1 && node.title == arguments[1]) pid = node.pid;
        return pid > 0;
    });
    if (pid <= 0) throw std::runtime_error("the XWayland window did not appear");
    return pid;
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
