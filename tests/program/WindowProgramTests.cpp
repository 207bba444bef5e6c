// The running program's main window on the private X server: it opens where
// the user left it, maximized if it was, never off the screens there are
// now; and the settings' task bar switch keeps it out of the task bar. Under
// a window manager that maximizes (openbox, on an X server of its own) the
// window comes back maximized and out of the task bar at every start, and
// keeps both when the graph is opened after another tab; where the window
// manager first puts the window is not saved as the user's placement.
#include "support/AccessibilityBus.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

// A home whose first run is done, organizing through a server that is never
// reached; `settings` and `more` join the defaults.
fs::path readyHome(const Home& home, const std::string& settings = {}, const std::string& more = {}) {
    fs::create_directories(home.config / "Tessaloom");
    const fs::path defaults = home.config / "Tessaloom/defaults.json";
    std::ofstream(defaults) << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)" << more
                            << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1")"
                            << settings << "}}";
    return defaults;
}

json storedFrame(const fs::path& defaults) {
    std::ifstream in(defaults);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, false).value("mainWindowFrame", json());
}

// The program's main window once it is on the screen; 0 when it never came.
xcb_window_t mainWindow(Screen& screen) {
    xcb_window_t window = 0;
    eventually(30, [&] { return (window = screen.mappedWindow("OMBRIK")) != 0; });
    return window;
}

TEST(WindowProgram, theWindowOpensWhereItWasLeftAndMaximizedIfItWas) {
    Home home;
    const fs::path defaults = readyHome(home);
    Screen screen;
    const Rect left{300, 200, 1250, 800};
    {
        Program program(home);
        const xcb_window_t window = mainWindow(screen);
        ASSERT_TRUE(window) << home.report();
        screen.configure(window, left);
        ASSERT_TRUE(eventually(20, [&] {
            return storedFrame(defaults) == json{{"x", 300}, {"y", 200}, {"width", 1250}, {"height", 800}, {"maximized", false}};
        })) << storedFrame(defaults).dump();
        program.signal(SIGTERM);
        ASSERT_EQ(program.waitExit(15), 0);
    }
    {
        Program program(home);
        const xcb_window_t window = mainWindow(screen);
        ASSERT_TRUE(window) << home.report();
        EXPECT_EQ(screen.geometryOf(window), left) << "the window opens where it was left";
        // The user maximizes it; the window manager says so in its states.
        screen.setStates(window, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
        ASSERT_TRUE(eventually(20, [&] { return storedFrame(defaults).value("maximized", false); }))
            << storedFrame(defaults).dump();
        EXPECT_EQ(storedFrame(defaults).value("width", 0), 1250) << "the frame to go back to stays";
        program.signal(SIGTERM);
        ASSERT_EQ(program.waitExit(15), 0);
    }
    Program program(home);
    const xcb_window_t window = mainWindow(screen);
    ASSERT_TRUE(window) << home.report();
    const auto states = screen.states(window);
    EXPECT_TRUE(states.contains("_NET_WM_STATE_MAXIMIZED_VERT") && states.contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
        << "the window asks to open maximized";
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// An X server of its own with openbox managing it: a desktop whose window
// manager frames, places and maximizes the windows. Openbox finds its
// themes in the machine's data folders, which the test program's own hide.
// `rules`, when given, are openbox's rules for windows as they first appear
// (its configuration's <applications>), in place of the machine's.
struct ManagedDesktop {
    explicit ManagedDesktop(const std::string& rules = {}) {
        std::vector<std::string> argv{"/usr/bin/openbox", "--sm-disable"};
        if (!rules.empty()) {
            std::ofstream(config / "rc.xml") << R"(<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc">)"
                                             << "<applications>" << rules << "</applications></openbox_config>";
            argv.insert(argv.end(), {"--config-file", (config / "rc.xml").string()});
        }
        windowManager = std::make_unique<Child>(
            argv, std::map<std::string, std::string>{{"DISPLAY", server.name()}, {"XDG_DATA_DIRS", systemDataDirs}});
    }
    Xvfb server{std::nullopt, 1920, 1080};
    TempDir config;
    std::unique_ptr<Child> windowManager;
};

// Left maximized, the window comes back maximized, out of the task bar as
// the switch says, start after start; the saved placement stays as the
// user left it: the start used to map a second window without the states
// of the first, and wrote the screen-sized frame as a normal one.
TEST(WindowProgram, underAWindowManagerAMaximizedWindowComesBackMaximized) {
    ManagedDesktop desktop;
    Screen screen(desktop.server.name());
    ASSERT_TRUE(eventually(20, [&] { return screen.managed(); })) << "openbox did not take the screen";
    Home home;
    home.extra["DISPLAY"] = desktop.server.name();
    const json left{{"x", 300}, {"y", 200}, {"width", 1250}, {"height", 800}, {"maximized", true}};
    const fs::path defaults = readyHome(home, R"(,"showDockIcon":false)", R"("mainWindowFrame":)" + left.dump() + ",");
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Program program(home);
        xcb_window_t window = 0;
        ASSERT_TRUE(eventually(30, [&] { return (window = screen.managedWindow("OMBRIK")) != 0; })) << home.report();
        const std::set<std::string> wanted{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                           "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
        // Until the graph's page has drawn: its web view is what made the
        // window anew.
        EXPECT_TRUE(eventually(60, [&] {
            window = screen.managedWindow("OMBRIK");
            const auto states = window ? screen.states(window) : std::set<std::string>();
            return std::ranges::includes(states, wanted) && home.logText().find("graph page: drew") != std::string::npos;
        })) << "states of the window: " << [&] {
            std::string all;
            for (const auto& s : screen.states(screen.managedWindow("OMBRIK"))) all += s + " ";
            return all;
        }() << "\n" << home.report();
        const auto at = screen.geometryOf(screen.managedWindow("OMBRIK"));
        ASSERT_TRUE(at);
        EXPECT_EQ(at->width, 1920) << "the window manager maximized it";
        EXPECT_EQ(storedFrame(defaults), left) << "the start wrote over the saved placement";
        program.signal(SIGTERM);
        ASSERT_EQ(program.waitExit(30), 0);
        EXPECT_EQ(storedFrame(defaults), left) << "the quit wrote over the saved placement";
    }
}

// Started on another tab, maximized and out of the task bar, the window
// stays the same window when the graph is first opened: the graph's web
// view used to have the window made anew, which vanished, came back neither
// maximized nor out of the task bar, and wrote the screen-sized frame over
// the user's own.
TEST(WindowProgram, theGraphOpenedAfterAnotherTabKeepsTheWindow) {
    ManagedDesktop desktop;
    Screen screen(desktop.server.name());
    ASSERT_TRUE(eventually(20, [&] { return screen.managed(); })) << "openbox did not take the screen";
    AccessibilityBus a11y;
    Home home;
    home.extra["DISPLAY"] = desktop.server.name();
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    home.extra["TESSALOOM_TAB"] = "chat";
    const json left{{"x", 300}, {"y", 200}, {"width", 1180}, {"height", 760}, {"maximized", true}};
    const fs::path defaults = readyHome(home, R"(,"showDockIcon":false)", R"("mainWindowFrame":)" + left.dump() + ",");
    Program program(home);
    const std::set<std::string> wanted{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                       "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    const auto statesOf = [&](xcb_window_t window) {
        std::string all;
        for (const auto& s : screen.states(window)) all += s + " ";
        return all;
    };
    xcb_window_t window = 0;
    ASSERT_TRUE(eventually(30, [&] {
        window = screen.managedWindow("OMBRIK");
        return window && std::ranges::includes(screen.states(window), wanted);
    })) << statesOf(window) << "\n" << home.report();
    screen.watchUnmapping(window);

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    std::optional<Node> tab;
    std::optional<std::array<int, 4>> box;
    ASSERT_TRUE(eventually(20, [&] {
        return (tab = a11y.find(*app, "그래프", {"push button", "page tab"})) && a11y.enabled(*tab) &&
               (box = a11y.extents(*tab)) && (*box)[2] > 0;
    }));
    screen.click((*box)[0] + (*box)[2] / 2, (*box)[1] + (*box)[3] / 2);
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("graph page: drew") != std::string::npos; }))
        << home.report();

    EXPECT_FALSE(screen.unmapped(window)) << "the window vanished as the graph came";
    EXPECT_EQ(screen.managedWindow("OMBRIK"), window) << "the graph made the window anew";
    EXPECT_TRUE(std::ranges::includes(screen.states(screen.managedWindow("OMBRIK")), wanted))
        << statesOf(screen.managedWindow("OMBRIK"));
    EXPECT_EQ(storedFrame(defaults), left) << "the graph wrote over the saved placement";
    program.signal(SIGTERM);
    ASSERT_EQ(program.waitExit(30), 0);
    EXPECT_EQ(storedFrame(defaults), left) << "the quit wrote over the saved placement";
}

// A window manager that places a new window as it likes, centred and at a
// size of its own, before the window is first seen: that placement is the
// window manager's, and the user's own frame stays saved.
TEST(WindowProgram, whereTheWindowManagerFirstPutsTheWindowIsNotSavedAsTheUsers) {
    ManagedDesktop desktop(R"(<application title="OMBRIK"><position force="yes"><x>center</x><y>center</y></position>)"
                           R"(<size><width>1100</width><height>640</height></size></application>)");
    Screen screen(desktop.server.name());
    ASSERT_TRUE(eventually(20, [&] { return screen.managed(); })) << "openbox did not take the screen";
    Home home;
    home.extra["DISPLAY"] = desktop.server.name();
    const json left{{"x", 40}, {"y", 30}, {"width", 1250}, {"height", 800}, {"maximized", false}};
    const fs::path defaults = readyHome(home, {}, R"("mainWindowFrame":)" + left.dump() + ",");
    Program program(home);
    std::optional<Rect> at;
    // Until the graph's page has drawn: the window has long been shown.
    ASSERT_TRUE(eventually(60, [&] {
        const xcb_window_t window = screen.managedWindow("OMBRIK");
        at = window ? screen.geometryOf(window) : std::nullopt;
        return at && home.logText().find("graph page: drew") != std::string::npos;
    })) << home.report();
    ASSERT_EQ(at->width, 1100) << "the window manager sized the window";
    ASSERT_EQ(at->height, 640);
    program.signal(SIGTERM);
    ASSERT_EQ(program.waitExit(30), 0);
    EXPECT_EQ(storedFrame(defaults), left) << "the window manager's placement was saved as the user's";
}

// A frame left on a screen that is gone opens whole on the one there is.
TEST(WindowProgram, aFrameOffTheScreensOpensOnTheScreen) {
    Home home;
    readyHome(home, {}, R"("mainWindowFrame":{"x":6000,"y":4000,"width":1300,"height":820,"maximized":false},)");
    Screen screen;
    Program program(home);
    const xcb_window_t window = mainWindow(screen);
    ASSERT_TRUE(window) << home.report();
    const auto at = screen.geometryOf(window);
    ASSERT_TRUE(at);
    const auto root = screen.geometryOf(screen.root());
    ASSERT_TRUE(root);
    EXPECT_EQ(at->width, 1300);
    EXPECT_EQ(at->height, 820);
    EXPECT_GE(at->x, 0);
    EXPECT_GE(at->y, 0);
    EXPECT_LE(at->x + at->width, root->width);
    EXPECT_LE(at->y + at->height, root->height);
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// With "작업 표시줄에 표시" off the window opens out of the task bar and the
// pager; switching it on and off in the settings asks the window manager.
TEST(WindowProgram, theTaskBarSwitchKeepsTheWindowOutOfTheTaskBar) {
    AccessibilityBus a11y;
    Home home;
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    const fs::path defaults = readyHome(home, R"(,"showDockIcon":false)");
    Screen screen;
    screen.listenToRoot();
    Program program(home);
    const xcb_window_t window = mainWindow(screen);
    ASSERT_TRUE(window) << home.report();
    const auto states = screen.states(window);
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << "out of the task bar from its first mapping";
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER"));

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    std::optional<Node> tab;
    ASSERT_TRUE(eventually(20, [&] { return (tab = a11y.find(*app, "설정", {"push button", "page tab"})).has_value(); }));
    ASSERT_TRUE(a11y.press(*tab));
    std::optional<Node> taskbar;
    ASSERT_TRUE(eventually(20, [&] {
        return (taskbar = a11y.find(*app, "작업 표시줄에 표시", {"check box", "toggle button", "push button"})) &&
               a11y.enabled(*taskbar);
    }));
    EXPECT_FALSE(a11y.checked(*taskbar));
    ASSERT_TRUE(a11y.press(*taskbar));
    EXPECT_TRUE(eventually(10, [&] {
        return screen.stateRequests(window) ==
               std::vector<std::string>{"- _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER"};
    }));
    ASSERT_TRUE(a11y.press(*taskbar));
    EXPECT_TRUE(eventually(10, [&] { return screen.stateRequests(window).size() == 2; }));
    EXPECT_EQ(screen.stateRequests(window).back(), "+ _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER");

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
