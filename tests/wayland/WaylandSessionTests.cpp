#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"
#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;
using Wayland::Compositor;

namespace {

struct SessionCase {
    const char* waylandDisplay;
    const char* sessionType;
    const char* currentDesktop;
    const char* swaySocket;
    const char* hyprland;
    bool wayland;
    Compositor compositor;
};

TEST(WaylandSession, isToldByTheEnvironment) {
    const SessionCase cases[] = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, false, Compositor::none},
        {nullptr, "x11", "GNOME", nullptr, nullptr, false, Compositor::none},
        {"wayland-0", nullptr, "ubuntu:GNOME", nullptr, nullptr, true, Compositor::gnome},
        {nullptr, "wayland", "KDE", nullptr, nullptr, true, Compositor::kwin},
        {"wayland-1", "wayland", "sway", nullptr, nullptr, true, Compositor::wlroots},
        {"wayland-1", nullptr, nullptr, nullptr, "v0.40_1700000000", true, Compositor::wlroots},
        {"wayland-1", nullptr, "", "/run/user/1000/sway-ipc.sock", nullptr, true, Compositor::wlroots},
        {"wayland-0", "wayland", "XFCE", nullptr, nullptr, true, Compositor::unknown},
        // An empty variable is no Wayland display.
        {"", "tty", nullptr, nullptr, nullptr, false, Compositor::none},
    };
    for (const auto& c : cases) {
        ScopedEnv display("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv type("XDG_SESSION_TYPE", c.sessionType);
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.currentDesktop);
        ScopedEnv sway("SWAYSOCK", c.swaySocket);
        ScopedEnv hyprland("HYPRLAND_INSTANCE_SIGNATURE", c.hyprland);
        const auto session = Wayland::detectSession();
        EXPECT_EQ(session.wayland, c.wayland) << (c.currentDesktop ? c.currentDesktop : "-");
        EXPECT_EQ(session.compositor, c.compositor) << (c.currentDesktop ? c.currentDesktop : "-");
    }
}

// Where no window adapter answers, the notice says what is not recorded and
// why, for the desktop the user is on: a Plasma whose KWin runs no script is
// not told that Plasma is recorded in full.
TEST(WaylandSession, theNoticeSaysWhatIsNotSeenOnTheDesktopAtHand) {
    struct Case {
        const char* desktop;
        std::vector<const char*> says;
        std::vector<const char*> never;
    };
    const Case cases[] = {
        {"KDE", {"KWin", "스크립트", "창 제목", "다운로드"}, {"KDE Plasma, sway", "모두 기록"}},
        {"sway", {"(sway)", "wlr-foreign-toplevel-management", "창 제목"}, {"모두 기록"}},
        {"Weston", {"(Weston)", "Wayland", "창 제목", "다운로드", "X11 세션"}, {}},
    };
    for (const auto& c : cases) {
        SessionBus bus;
        TempDir dir;
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
        ScopedEnv display("WAYLAND_DISPLAY", (dir.path() / "wayland-9").c_str());
        ScopedEnv type("XDG_SESSION_TYPE", "wayland");
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
        ScopedEnv sway("SWAYSOCK", nullptr);
        TestCollector collector(TestCollector::Pace::still, dir.path());
        collector.coordinator.tick();
        const auto notice = collector.coordinator.currentStatus().displayProblem;
        ASSERT_TRUE(notice) << c.desktop;
        for (const char* part : c.says) EXPECT_NE(notice->find(part), std::string::npos) << c.desktop << ": " << *notice;
        for (const char* part : c.never) EXPECT_EQ(notice->find(part), std::string::npos) << c.desktop << ": " << *notice;
    }
}

TEST(WaylandSession, aCompositorWithoutAnAdapterLeavesTheDisplayWithItsReason) {
    // A socket nobody listens on: whatever the compositor is, nothing is seen
    // and the reason is the Wayland session's.
    TempDir dir;
    ScopedEnv display("WAYLAND_DISPLAY", (dir.path() / "wayland-9").c_str());
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    X11Display x(":0");
    EXPECT_FALSE(x.ensureConnected());
    EXPECT_EQ(x.problem(), X11Display::Problem::wayland);
    EXPECT_FALSE(x.activeWindow());
}

TEST(SwayTree, listsEveryWindowWithItsOutputAndStacking) {
    const std::string tree = R"({"id":1,"type":"root","pid":1,"nodes":[
      {"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[]},
      {"type":"output","name":"DP-2","rect":{"x":1280,"y":0,"width":1920,"height":1080},"nodes":[
        {"type":"workspace","name":"1","nodes":[
          {"type":"con","layout":"splith","nodes":[
            {"type":"con","pid":10,"app_id":"org.example.Notes","name":"회의록","focused":true,"visible":true,
             "shell":"xdg_shell","rect":{"x":1280,"y":0,"width":960,"height":1080},"nodes":[]},
            {"type":"con","pid":"12","app_id":"bad.pid","name":"x","nodes":[]}
          ]}],
         "floating_nodes":[
            {"type":"floating_con","pid":11,"app_id":null,"name":"예전 창","visible":true,"shell":"xwayland",
             "window_properties":{"class":"XTerm","instance":"xterm","title":"예전 창"},
             "rect":{"x":"wide","y":40,"width":300,"height":200},"nodes":[]}
         ]}]}]})";
    const auto nodes = Wayland::SwayIPC::parseTree(tree);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].pid, 10);
    EXPECT_EQ(nodes[0].appId, "org.example.Notes");
    EXPECT_EQ(nodes[0].title, "회의록");
    EXPECT_TRUE(nodes[0].focused);
    EXPECT_FALSE(nodes[0].floating);
    EXPECT_EQ(nodes[0].outputName, "DP-2");
    EXPECT_EQ(nodes[0].outputFrame, (Rect{1280, 0, 1920, 1080}));
    EXPECT_EQ(nodes[0].frame, (Rect{1280, 0, 960, 1080}));
    EXPECT_EQ(nodes[1].pid, 11);
    EXPECT_FALSE(nodes[1].appId);
    EXPECT_TRUE(nodes[1].xwayland);
    EXPECT_TRUE(nodes[1].floating);
    EXPECT_EQ(nodes[1].wmClass, "XTerm");
    EXPECT_EQ(nodes[1].wmInstance, "xterm");
    // A value of the wrong type is taken as absent.
    EXPECT_EQ(nodes[1].frame, (Rect{0, 40, 300, 200}));

    EXPECT_TRUE(Wayland::SwayIPC::parseTree("not json").empty());
    EXPECT_TRUE(Wayland::SwayIPC::parseTree("[1,2,3]").empty());
}

}  // namespace
