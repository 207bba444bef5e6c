// The real program, started as a user would start it, on a private X server
// and session bus with a temporary home.
#include "TessaloomCore/Storage/InstanceLock.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::eventually;

// A private home for one test: every folder the program writes to lies in it.
struct Home {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path config = dir / "home/.config";
    fs::path data = dir / "home/.local/share";
    fs::path runtime = dir / "run";

    Home() {
        fs::create_directories(config);
        fs::create_directories(data);
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
    }
    fs::path database() const { return data / "Tessaloom/tessaloom.sqlite"; }
    fs::path log() const { return data / "Tessaloom/app.log"; }
    std::string logText() const {
        std::ifstream in(log());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::map<std::string, std::string> extra;
    std::map<std::string, std::string> environment() const {
        auto& desktop = testing::TestDesktop::get();
        std::map<std::string, std::string> env{{"HOME", home.string()},
                {"XDG_CONFIG_HOME", config.string()},
                {"XDG_DATA_HOME", data.string()},
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"DISPLAY", desktop.display()},
                {"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"TESSALOOM_DB", ""},
                {"TESSALOOM_CODEX_AUTH", ""}};
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }
    // Organizing through a server of the user's own, first run finished:
    // the program starts straight into the ready phase.
    void readyToRecord() {
        fs::create_directories(config / "Tessaloom");
        std::ofstream(config / "Tessaloom/defaults.json")
            << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
            << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    }
};

// The program as a child process whose exit the test waits for.
class Program {
public:
    explicit Program(const Home& home, std::vector<std::string> arguments = {}) {
        // The home's folders replace the test program's own.
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (const auto eq = entry.find('='); eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : home.environment()) merged[k] = v;
        std::vector<std::string> env;
        for (const auto& [k, v] : merged) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv{OMBRIK_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& s : argv) args.push_back(s.data());
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int s) { ::kill(pid_, s); }
    // The exit status once the program has ended within the time; none
    // while it still runs.
    std::optional<int> waitExit(double seconds) {
        std::optional<int> code;
        eventually(seconds, [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            pid_ = -1;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        });
        return code;
    }
    bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

private:
    pid_t pid_ = -1;
};

// Reads the X server's top-level windows as a window manager would.
class Screen {
public:
    Screen() : conn_(xcb_connect(testing::TestDesktop::get().display().c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    ~Screen() { xcb_disconnect(conn_); }

    bool mappedWindowTitled(const std::string& title) {
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
        if (!tree) return false;
        bool found = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!mapped) continue;
            auto* name = xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (name) {
                found = std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    xcb_get_property_value_length(name)) == title;
                free(name);
            }
        }
        free(tree);
        return found;
    }

    // Takes the tray selection, as a panel's notification area does, so that
    // the program finds a tray to dock in.
    void ownTraySelection() {
        window_ = xcb_generate_id(conn_);
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(conn_, window_, selection, XCB_CURRENT_TIME);
        // Clients learn of a new tray through a MANAGER message on the root.
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root_;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window_;
        xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(conn_);
        dockOpcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
    }
    // True once a client asked the tray to dock its icon.
    bool dockRequested() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == dockOpcode_ && message->data.data32[1] == 0) docked_ = true;
            }
            free(event);
        }
        return docked_;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        free(reply);
        return a;
    }
    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t dockOpcode_ = 0;
    bool docked_ = false;
};

TEST(Program, startsOnceHandsLaterStartsOverAndQuitsCleanlyOnSigterm) {
    Home home;
    Screen screen;
    screen.ownTraySelection();
    Program first(home);
    ASSERT_TRUE(eventually(20, [&] { return fs::exists(home.database()); })) << "no database";
    EXPECT_TRUE(eventually(20, [&] { return screen.mappedWindowTitled("OMBRIK"); })) << "no main window";
    EXPECT_TRUE(eventually(10, [&] { return screen.dockRequested(); })) << "no tray icon";
    struct stat info {};
    ASSERT_EQ(::stat(home.database().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(home.data / "applications/ombrik.desktop"));
    EXPECT_TRUE(fs::exists(home.config / "autostart/ombrik.desktop"));
    EXPECT_TRUE(eventually(10, [&] { return home.logText().find("단계: login") != std::string::npos; }));

    Program second(home);
    EXPECT_EQ(second.waitExit(15), 0);
    EXPECT_TRUE(first.running());

    Program withAddress(home, {"ombrik://oauth/slack?code=x"});
    EXPECT_EQ(withAddress.waitExit(15), 0);

    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(15), 0);
    EXPECT_NE(home.logText().find("앱 종료"), std::string::npos);

    // Starting again keeps everything and finds no stale lock or socket.
    Program again(home);
    EXPECT_TRUE(eventually(20, [&] { return home.logText().rfind("단계: login") > home.logText().find("앱 종료"); }));
    again.signal(SIGINT);
    EXPECT_EQ(again.waitExit(15), 0);
}

// A copy that holds the lock but never answers (hung, or another user's
// session sharing the home) leaves the new start with the reason shown.
TEST(Program, aLockedDatabaseWithNoAnsweringCopyShowsWhy) {
    Home home;
    Screen screen;
    fs::create_directories(home.database().parent_path());
    InstanceLock holder = InstanceLock::forDatabase(home.database().string());
    ASSERT_EQ(holder.acquire(), InstanceLock::Result::acquired);
    Program program(home);
    EXPECT_TRUE(eventually(20, [&] { return screen.mappedWindowTitled("OMBRIK"); }));
    EXPECT_TRUE(eventually(10, [&] { return home.logText().find("이미 실행 중인 Ombrik 이 있어 시작하지 않음") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(home.database()));
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// At login the program stays in the tray when there is one and all is set
// up; with no tray its window is the only way in, so it shows.
TEST(Program, aLoginStartStaysInTheTrayOnlyWhereThereIsOne) {
    for (const bool tray : {true, false}) {
        Home home;
        home.readyToRecord();
        home.extra["TESSALOOM_LOGIN_ITEM"] = "1";
        Screen screen;
        if (tray) screen.ownTraySelection();
        Program program(home);
        ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; })) << tray;
        if (tray) {
            EXPECT_TRUE(eventually(10, [&] { return screen.dockRequested(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(screen.mappedWindowTitled("OMBRIK"));
            // Starting it again from the desktop brings the window.
            Program again(home);
            EXPECT_EQ(again.waitExit(15), 0);
        }
        EXPECT_TRUE(eventually(10, [&] { return screen.mappedWindowTitled("OMBRIK"); })) << tray;
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitExit(15), 0);
    }
}

}  // namespace
}  // namespace tessaloom
