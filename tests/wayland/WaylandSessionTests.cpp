#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"
#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

// Bytes this program's threads ask of the heap while their count is open:
// the parser's memory is measured in bytes, not in the time a busy machine
// takes. The standard operator delete frees what malloc gave.
namespace {
thread_local std::size_t* heapCount = nullptr;
}  // namespace

void* operator new(std::size_t size) {
    if (heapCount) *heapCount += size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

using namespace tessaloom;
using namespace tessaloom::testing;
using Wayland::Compositor;

namespace {

// The bytes `work` asks of the heap on this thread.
template <class Work>
std::size_t heapBytes(Work&& work) {
    std::size_t count = 0;
    heapCount = &count;
    work();
    heapCount = nullptr;
    return count;
}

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

TEST(SwayTree, listsEveryWindowWithItsProcessAndFrame) {
    const std::string tree = R"({"id":1,"type":"root","pid":1,"nodes":[
      {"type":"output","name":"__i3","rect":{"x":0,"y":0,"width":0,"height":0},"nodes":[]},
      {"type":"output","name":"DP-2","rect":{"x":1280,"y":0,"width":1920,"height":1080},"nodes":[
        {"type":"workspace","name":"1","nodes":[
          {"type":"con","layout":"splith","nodes":[
            {"type":"con","pid":10,"app_id":"org.example.Notes","name":"회의록","focused":true,"visible":true,
             "shell":"xdg_shell","rect":{"x":1280,"y":0,"width":960,"height":1080},
             "deco_rect":{"x":5,"y":6,"width":7,"height":8},"nodes":[]},
            {"type":"con","pid":"12","app_id":"bad.pid","name":"x","nodes":[]},
            {"type":"con","pid":4294967296,"app_id":"huge.pid","name":"y","nodes":[]}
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
    EXPECT_FALSE(nodes[0].xwayland);
    EXPECT_EQ(nodes[0].frame, (Rect{1280, 0, 960, 1080}));
    EXPECT_EQ(nodes[1].pid, 11);
    EXPECT_FALSE(nodes[1].appId);
    EXPECT_FALSE(nodes[1].focused);
    EXPECT_TRUE(nodes[1].xwayland);
    EXPECT_EQ(nodes[1].wmClass, "XTerm");
    EXPECT_EQ(nodes[1].wmInstance, "xterm");
    // A value of the wrong type is taken as absent.
    EXPECT_EQ(nodes[1].frame, (Rect{0, 40, 300, 200}));

    EXPECT_TRUE(Wayland::SwayIPC::parseTree("not json").empty());
    EXPECT_TRUE(Wayland::SwayIPC::parseTree("[1,2,3]").empty());
    EXPECT_TRUE(Wayland::SwayIPC::parseTree(R"({"type":"root","nodes":[{"pid":10,"name":"cut)").empty());
}

// A reply nested far deeper than any tree sway writes, up to the longest
// reply taken, is not read past the depth limit: it gives no window and
// costs the reader nothing per level beyond the limit. Trees nested as deep
// as a real one could be are read whole.
TEST(SwayTree, nestingPastTheDepthLimitCostsNothingPerLevel) {
    constexpr std::size_t kReply = 2 << 20;
    const std::string window = R"({"type":"con","pid":10,"app_id":"org.example.Notes","name":"회의록","nodes":[]})";
    auto nodesWithin = [](std::size_t levels, const std::string& inner) {
        std::string out = R"({"type":"root","nodes":[)";
        for (std::size_t i = 0; i < levels; ++i) out += R"({"type":"con","pid":20,"name":"x","nodes":[)";
        out += inner;
        for (std::size_t i = 0; i < levels; ++i) out += "]}";
        return out + "]}";
    };
    const std::string brackets(kReply / 2 - 256, '[');
    struct Case {
        const char* name;
        std::string reply;
        std::size_t windows;
    };
    const Case cases[] = {
        {"brackets never closed", std::string(kReply, '['), 0},
        {"brackets beside a window",
         R"({"type":"root","nodes":[)" + window + R"(,{"type":"con","marks":)" + brackets +
             std::string(brackets.size(), ']') + "}]}",
         0},
        {"windows within windows", nodesWithin(kReply / 64, window), 0},
        {"twenty levels of windows", nodesWithin(20, window), 21},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.reply.size(), kReply) << c.name;
        std::vector<Wayland::SwayIPC::Node> windows;
        const std::size_t bytes = heapBytes([&] { windows = Wayland::SwayIPC::parseTree(c.reply); });
        EXPECT_EQ(windows.size(), c.windows) << c.name;
        // What the reader keeps of the few levels it reads, whatever the
        // length of the reply.
        EXPECT_LT(bytes, 256u << 10) << c.name;
    }
}

// A window as sway 1.7 describes it, about a kilobyte of the tree.
std::string swayWindow(int pid) {
    const std::string rect = R"({"x":0,"y":23,"width":1280,"height":777})";
    return R"({"id":)" + std::to_string(pid) + R"(,"type":"con","orientation":"none","percent":1.0,"urgent":false,)"
           R"("marks":[],"focused":false,"layout":"none","border":"none","current_border_width":0,"rect":)" + rect +
           R"(,"deco_rect":{"x":0,"y":0,"width":1280,"height":23},"window_rect":)" + rect + R"(,"geometry":)" + rect +
           R"(,"name":"분기 보고서 초안 )" + std::to_string(pid) +
           R"( — 문서 편집기","window":null,"nodes":[],"floating_nodes":[],"focus":[],"fullscreen_mode":0,)"
           R"("sticky":false,"pid":)" + std::to_string(pid) +
           R"(,"app_id":"org.example.Writer","visible":false,"max_render_time":0,"shell":"xdg_shell",)"
           R"("inhibit_idle":false,"idle_inhibitors":{"user":"none","application":"none"}})";
}

std::string swayTree(int windows) {
    std::string tree = R"({"id":1,"type":"root","name":"root","nodes":[{"type":"output","name":"DP-1","nodes":[)"
                       R"({"type":"workspace","name":"1","layout":"tabbed","nodes":[)";
    for (int i = 0; i < windows; ++i) tree += (i ? "," : "") + swayWindow(100 + i);
    return tree + "]}]}]}";
}

// A stand-in for sway's IPC socket: it answers one get_tree request with
// the given tree, cut into pieces of `piece` bytes with a pause after each.
class FakeSwaySocket {
public:
    FakeSwaySocket(std::string tree, std::size_t piece, std::chrono::milliseconds pause)
        : path_((dir_ / "sway-ipc.sock").string()) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size());
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        server_ = std::thread([this, tree = std::move(tree), piece, pause] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            char request[14];
            std::size_t got = 0;
            while (got < sizeof request) {
                const ssize_t n = ::recv(peer, request + got, sizeof request - got, 0);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            const std::uint32_t header[2] = {static_cast<std::uint32_t>(tree.size()), 4};
            std::string reply = "i3-ipc";
            reply.append(reinterpret_cast<const char*>(header), sizeof header);
            reply += tree;
            for (std::size_t at = 0; at < reply.size(); at += piece) {
                const std::size_t size = std::min(piece, reply.size() - at);
                if (::send(peer, reply.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) break;
                sent_ = at + size;
                if (sent_ < reply.size()) std::this_thread::sleep_for(pause);
            }
            whole_ = sent_ == reply.size();
            ::close(peer);
        });
    }
    ~FakeSwaySocket() {
        ::shutdown(listener_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        ::close(listener_);
    }
    const std::string& path() const { return path_; }
    // Whether the whole answer went out before the caller hung up; known
    // once the exchange is over.
    bool sentWhole() {
        if (server_.joinable()) server_.join();
        return whole_;
    }

private:
    TempDir dir_;
    std::string path_;
    int listener_ = -1;
    std::thread server_;
    std::size_t sent_ = 0;
    bool whole_ = false;
};

// One deadline holds for the whole call, however the answer is cut up, and
// an answer longer than any window list is refused: the collectors ask at
// every window lookup.
TEST(SwayIPC, aCallEndsAtItsDeadlineAndTakesAWindowListAtMost) {
    using namespace std::chrono_literals;
    const std::string small = swayTree(1);
    struct Case {
        const char* name;
        std::string tree;
        std::size_t piece;
        std::chrono::milliseconds pause;
        std::size_t windows;  // as the caller reads them
        bool whole;           // the whole answer was taken
    };
    const Case cases[] = {
        {"at once", small, 1 << 20, 0ms, 1, true},
        {"in a few pieces", small, 400, 50ms, 1, true},
        {"four hundred windows", swayTree(400), 1 << 16, 0ms, 400, true},
        // Each byte comes well within any sensible wait for the next one,
        // and the whole answer takes twenty seconds.
        {"a byte at a time", R"({"type":"root","nodes":[{"pid":10,"name":"x"}]})", 1, 300ms, 0, false},
        {"four thousand windows", swayTree(4000), 1 << 16, 0ms, 0, false},
    };
    for (const auto& c : cases) {
        FakeSwaySocket sway(c.tree, c.piece, c.pause);
        const auto windows = Wayland::SwayIPC(sway.path()).windows();
        EXPECT_EQ(windows.size(), c.windows) << c.name;
        EXPECT_EQ(sway.sentWhole(), c.whole) << c.name;
    }
}

}  // namespace
