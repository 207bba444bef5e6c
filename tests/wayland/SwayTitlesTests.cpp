// Window titles on sway as programs set them: sway passes on the bytes of an
// X window's title as they are, and an X terminal's title is in the bytes
// of the terminal's locale, not always UTF-8.
#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// An X terminal through XWayland, titled in the given locale's bytes.
pid_t startTerminal(Sway& sway, const std::string& title, const std::string& locale = "C") {
    return sway.startXProgram({"/usr/bin/xterm", "-T", title, "-e", "/bin/sleep", "infinity"}, locale);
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

// An X terminal through XWayland is seen with its title, as a native window
// is, also where sway passes on none: xterm writes a title outside Latin-1
// as COMPOUND_TEXT, which sway leaves unread.
TEST(SwayTitles, anXWaylandTerminalKeepsItsTitle) {
    SessionBus bus;
    Sway sway(bus);
    // The collectors read XWayland's display as the session's programs can.
    sway.admitTestProgram();
    ScopedEnv x11("DISPLAY", sway.xwaylandDisplay().c_str());
    X11Display display;
    ContextSampler sampler(display);
    const Wayland::SwayIPC ipc(sway.ipcSocket());
    for (const std::string title : {"make build - xterm", "빌드 로그 — make"}) {
        const pid_t terminal = startTerminal(sway, title, "C.UTF-8");
        std::vector<Wayland::SwayIPC::Node> windows;
        ASSERT_TRUE(eventually(60, [&] {
            windows = ipc.windows();
            return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return w.pid == terminal; });
        })) << title << ": " << described(windows);
        ASSERT_TRUE(sway.command("[pid=" + std::to_string(terminal) + "] focus"));
        const auto snapshot = sampleOf(sampler, terminal);
        ASSERT_TRUE(snapshot) << title;
        EXPECT_EQ(snapshot->pid, terminal) << title;
        EXPECT_EQ(snapshot->windowTitle, title) << described(windows);
    }
}

}  // namespace
