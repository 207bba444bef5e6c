// X programs' windows through XWayland as the compositors pass them on: an X
// window's title and class are the bytes the program set (an X terminal's
// title is in the bytes of the terminal's locale, not always UTF-8), and a
// title written as COMPOUND_TEXT is not passed on at all.
#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// An X terminal through XWayland, titled in the given locale's bytes.
template <class Compositor>
pid_t startTerminal(Compositor& compositor, const std::string& title, const std::string& locale = "C") {
    return compositor.startXProgram({"/usr/bin/xterm", "-T", title, "-e", "/bin/sleep", "infinity"}, locale);
}

std::string described(const std::vector<Wayland::SwayIPC::Node>& windows) {
    std::string out = std::to_string(windows.size()) + " windows:";
    for (const auto& w : windows) out += " [" + w.title.value_or("") + " " + std::to_string(w.pid) + "]";
    return out;
}

// The sampler's view of the window in front once it is the given process's,
// else its last view.
std::optional<ContextSnapshot> sampleOf(ContextSampler& sampler, pid_t pid) {
    std::optional<ContextSnapshot> last;
    eventually(30, [&] {
        last = sampler.sample(false, false);
        return last && last->pid == pid;
    });
    return last;
}

// A title byte that is not UTF-8 (a Latin-1 file name in a terminal's title
// is enough) costs no window: sway's list keeps every window with its
// process, the odd byte read as U+FFFD, and the windows in front are seen
// with their processes.
TEST(SwayTitles, aTitleThatIsNotUTF8CostsNoWindow) {
    SessionBus bus;
    Sway sway(bus);
    TestWindow notes("qt", "org.example.Notes", kNotesTitle, {"분기 보고서 초안을 검토합니다."}, sway.clientEnvironment());
    const pid_t terminal = startTerminal(sway, "bad\xff" "name");
    const std::string read = "bad\uFFFDname";
    const Wayland::SwayIPC ipc(sway.ipcSocket());
    std::vector<Wayland::SwayIPC::Node> windows;
    auto pidOf = [&](const std::string& title) {
        for (const auto& w : windows)
            if (w.title == title) return w.pid;
        return 0;
    };
    ASSERT_TRUE(eventually(60, [&] {
        windows = ipc.windows();
        return pidOf(read) != 0;
    })) << described(windows);
    EXPECT_EQ(pidOf(read), terminal) << described(windows);
    EXPECT_EQ(pidOf(kNotesTitle), notes.process->pid()) << described(windows);

    X11Display display;
    ContextSampler sampler(display);
    ASSERT_TRUE(sway.command("[pid=" + std::to_string(terminal) + "] focus"));
    auto snapshot = sampleOf(sampler, terminal);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pid, terminal);
    EXPECT_EQ(snapshot->windowTitle, read);
    EXPECT_TRUE(snapshot->windowFrame);
    ASSERT_TRUE(sway.focus(kNotesTitle));
    snapshot = sampleOf(sampler, notes.process->pid());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pid, notes.process->pid());
    EXPECT_EQ(snapshot->windowTitle, kNotesTitle);
}

// An X window's class is the program's bytes too, which sway passes on as
// they are both in its tree and as the window's application id: a window
// whose class is Latin-1 ("Café") is still found in sway's tree, with its
// process, its frame and so the document its terminal holds open.
TEST(SwayTitles, anXWaylandWindowWithALatin1ClassKeepsItsProcessAndDocument) {
    SessionBus bus;
    Sway sway(bus);
    // The test's folder stands for the user's home; the terminal, which runs
    // as sway's user, reads the document there.
    TempDir home;
    const auto document = home / "plan.txt";
    std::ofstream(document) << "분기 계획\n";
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    const std::string title = "plan.txt - xterm";
    const pid_t terminal = sway.startXProgram({"/usr/bin/xterm", "-class", "Caf\xe9", "-T", title, "-e", "/bin/sh",
                                               "-c", "exec 3<\"$1\"; exec /bin/sleep infinity", "sh",
                                               document.string()});
    X11Display display;
    ContextSampler sampler(display, {}, {home.path(), home / "recently-used.xbel", "/proc", {}});
    std::optional<ContextSnapshot> snapshot;
    ASSERT_TRUE(eventually(60, [&] {
        if (!sway.focusProcess(terminal)) return false;
        snapshot = sampler.sample(false, false);
        return snapshot && snapshot->windowTitle == title;
    }));
    ASSERT_EQ(snapshot->pid, terminal) << described(Wayland::SwayIPC(sway.ipcSocket()).windows());
    EXPECT_TRUE(snapshot->windowFrame);
    // The terminal's shell may open the document only after the window shows.
    eventually(20, [&] {
        snapshot = sampler.sample(false, false);
        return snapshot && snapshot->docPath;
    });
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->docPath, document.string());
}

struct CompositorName {
    template <class Compositor>
    static std::string GetName(int) {
        return std::is_same_v<Compositor, Sway> ? "sway" : "kwin";
    }
};
using Compositors = ::testing::Types<Sway, KWin>;

// A compositor with XWayland, whose display the collectors read as the
// session's programs can, and the program's sampler that reads the window in
// front, which may be quit and started again.
template <class Compositor>
class XWaylandDesk : public ::testing::Test {
protected:
    SessionBus bus;
    Compositor compositor{bus};
    // Admitted to XWayland's display before the program opens it.
    bool admitted = (compositor.admitTestProgram(), true);
    ScopedEnv x11{"DISPLAY", compositor.xwaylandDisplay().c_str()};
    struct Program {
        X11Display display;
        ContextSampler sampler{display};
    };
    std::unique_ptr<Program> program = std::make_unique<Program>();

    // Starts the program anew, quitting the one that runs; it connects to
    // the desktop at its first look.
    void startProgram() {
        program.reset();
        program = std::make_unique<Program>();
        program->sampler.sample(false, false);
    }

    // The title of the process's window, asked to the front until it is
    // there and in front.
    std::string inFront(pid_t pid) {
        std::optional<ContextSnapshot> snapshot;
        eventually(60, [&] {
            if (!compositor.focusProcess(pid)) return false;
            snapshot = program->sampler.sample(false, false);
            return snapshot && snapshot->pid == pid;
        });
        return snapshot && snapshot->pid == pid ? snapshot->windowTitle.value_or("(no title)") : "(never in front)";
    }
};

template <class Compositor>
class XWaylandTerminal : public XWaylandDesk<Compositor> {};
TYPED_TEST_SUITE(XWaylandTerminal, Compositors, CompositorName);

// An X terminal through XWayland is seen with its title, as a native window
// is, also where the compositor passes on none: xterm writes a title outside
// Latin-1 as COMPOUND_TEXT, which sway leaves unread and KWin reads as an
// empty caption.
TYPED_TEST(XWaylandTerminal, keepsItsTitle) {
    for (const std::string title : {"make build - xterm", "빌드 로그 — make"})
        EXPECT_EQ(this->inFront(startTerminal(this->compositor, title, "C.UTF-8")), title);
}

template <class Compositor>
class WindowsTitledAlike : public XWaylandDesk<Compositor> {};
TYPED_TEST_SUITE(WindowsTitledAlike, Compositors, CompositorName);

// Every window is seen with its own title when in front, whether the program
// ran as the windows were opened and titled or started after, also where the
// compositor numbers the captions of windows titled alike. KWin gives the
// later ones " <2>", " <3>"… as their titles are set, keeps the number when
// the window titled alike closes or takes another title, and numbers a
// title that itself ends so like any other. The windows: X terminals titled
// alike, outside Latin-1 (KWin reads those titles as empty, so alike too)
// and inside; two native windows of one title, the first closed; two more,
// the first then titled as a third kind's; and of that kind one window, one
// whose title itself ends in " <2>", and one KWin numbers " <2>".
TYPED_TEST(WindowsTitledAlike, eachKeepsItsOwnTitleWhetherTheProgramStartedBeforeOrAfter) {
    auto& compositor = this->compositor;
    this->startProgram();
    struct Shown {
        pid_t pid;
        std::string title;
    };
    std::vector<Shown> shown;
    for (const std::string title : {"서버 로그 확인", "빌드 로그 — make", "ビルドログ — テスト", "make build - xterm",
                                    "make build - xterm"})
        shown.push_back({startTerminal(compositor, title, "C.UTF-8"), title});
    std::vector<std::unique_ptr<TestWindow>> natives;
    const auto open = [&](const std::string& title) {
        natives.push_back(std::make_unique<TestWindow>("qt", "org.example.Notes", title, std::vector<std::string>{title},
                                                       compositor.clientEnvironment()));
        return natives.back()->process->pid();
    };
    open("주간 계획");
    shown.push_back({open("주간 계획"), "주간 계획"});
    natives.front().reset();
    for (const std::string title : {"보고서", "보고서 <2>", "보고서"}) shown.push_back({open(title), title});
    open("회의록 정리");
    TestWindow& retitled = *natives.back();
    shown.push_back({open("회의록 정리"), "회의록 정리"});
    retitled.process->writeLine("title 보고서");
    ASSERT_EQ(retitled.process->readLine(10), "ok");
    shown.push_back({retitled.process->pid(), "보고서"});

    for (const bool restarted : {false, true}) {
        if (restarted) this->startProgram();
        for (const auto& window : shown)
            EXPECT_EQ(this->inFront(window.pid), window.title) << (restarted ? "started after" : "started before");
    }
}

}  // namespace
