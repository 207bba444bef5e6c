#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCollectors/Wayland/WaylandConnection.hpp"
#include "TessaloomCollectors/X11/ActiveWindowWatch.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"

#include "kde-idle-client.h"
#include "wlr-virtual-pointer-client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr const char* kBoardTitle = "주간 계획 보드";
constexpr const char* kLegacyTitle = "예전 창";

// One compositor for the tests of a suite, with two native windows (GTK and
// Qt) and one XWayland window; the tests move the focus among them. It goes
// with the suite's last test: a later test of the same program must meet
// neither its buses nor its display.
struct CompositorDesktop {
    explicit CompositorDesktop(const std::string& kind) : kind(kind), compositor(TestCompositor::start(kind, bus)) {
        notes = std::make_unique<TestWindow>("gtk", "org.example.Notes", kNotesTitle,
                                             std::vector<std::string>{"분기 보고서 초안을 검토하고 의견을 정리합니다.",
                                                                      "Quarterly report draft, review notes for March.",
                                                                      "안녕하세요 옴브릭, 회의록을 공유합니다."},
                                             compositor->clientEnvironment());
        board = std::make_unique<TestWindow>("qt", "org.example.Board", kBoardTitle,
                                             std::vector<std::string>{"다음 주 일정을 정리하고 담당자를 정합니다.",
                                                                      "Weekly plan 2026: release checklist and owners.",
                                                                      "금요일까지 배포 준비를 마칩니다."},
                                             compositor->clientEnvironment());
        legacyPid = compositor->startXWaylandWindow({"org.example.Legacy", kLegacyTitle, "오래된 창입니다"});
        // The XWayland display is the test program's own X display, as it
        // is for any program in a Wayland session.
        x11 = std::make_unique<ScopedEnv>("DISPLAY", compositor->xwaylandDisplay().c_str());
        // GNOME Shell shows notifications itself; on KWin a server draws
        // them on the layer above the windows, as on a user's desktop.
        if (kind == "kwin")
            notifications = std::make_unique<LayerShellNotifications>(compositor->clientEnvironment(), bus.address());
    }

    // Shows a notification over the windows; its number.
    std::uint32_t notify(const std::string& summary) {
        const std::uint32_t number = postNotification(bus.address(), summary, "");
        if (number == 0) ADD_FAILURE() << "no notification server took " << summary;
        if (notifications && !eventually(20, [&] { return notifications->displayed() > 0; }))
            ADD_FAILURE() << "the notification did not show";
        return number;
    }
    void closeNotification(std::uint32_t number) const { tessaloom::testing::closeNotification(bus.address(), number); }

    // A pointer event that moves nothing, from a virtual pointer made once:
    // sway 1.7 falls over when a pointer device goes while it runs, so the
    // device stays until sway has gone.
    bool pointerActivity() {
        if (!input) {
            input = Wayland::Connection::open();
            if (!input || !input->seat()) return false;
            auto* manager =
                input->bind<zwlr_virtual_pointer_manager_v1>(&zwlr_virtual_pointer_manager_v1_interface, 1);
            if (!manager) return false;
            pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, input->seat());
        }
        if (!pointer) return false;
        zwlr_virtual_pointer_v1_motion(pointer, 0, 0, 0);
        zwlr_virtual_pointer_v1_frame(pointer);
        return input->roundtrip();
    }

    static CompositorDesktop& get(const std::string& kind) {
        auto& desktop = held();
        if (!desktop || desktop->kind != kind) {
            desktop.reset();
            desktop = std::make_unique<CompositorDesktop>(kind);
        }
        return *desktop;
    }
    static void release() { held().reset(); }
    static std::unique_ptr<CompositorDesktop>& held() {
        static std::unique_ptr<CompositorDesktop> desktop;
        return desktop;
    }

    std::string kind;
    SessionBus bus;
    // Declared before the compositor: it goes after the compositor has.
    std::optional<Wayland::Connection> input;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    std::unique_ptr<TestCompositor> compositor;
    std::unique_ptr<TestWindow> notes, board;
    pid_t legacyPid = 0;
    std::unique_ptr<ScopedEnv> x11;
    std::unique_ptr<LayerShellNotifications> notifications;
};

std::string joined(const std::vector<std::string>& titles) {
    std::string out;
    for (const auto& title : titles) out += (out.empty() ? "" : " | ") + title;
    return out;
}

class DesktopTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { desktop = &CompositorDesktop::get(GetParam()); }
    static void TearDownTestSuite() { CompositorDesktop::release(); }

    void focus(const std::string& title) { ASSERT_TRUE(desktop->compositor->focus(title)) << title; }
    // The window's new title, once its compositor has it.
    static void setTitle(TestWindow& window, const std::string& title) {
        window.process->writeLine("title " + title);
        ASSERT_EQ(window.process->readLine(10), "ok") << title;
    }

    // The sampler's view once it names the title, else its last view.
    std::optional<ContextSnapshot> sampleUntil(ContextSampler& sampler, const std::string& title) {
        std::optional<ContextSnapshot> last;
        eventually(20, [&] {
            last = sampler.sample(true, true);
            return last && last->windowTitle == title;
        });
        return last;
    }

    // User activity, as input would make it: the headless compositors have
    // no input devices, so it comes through their own means (a virtual
    // pointer that does not move on sway, KDE's idle protocol on KWin, the
    // Shell's idle monitor on GNOME).
    bool simulateInput() {
        if (GetParam() == "gnome") {
            GDBusConnection* bus = connectToBus(desktop->bus.address());
            if (!bus) return false;
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                "org.gnome.Mutter.IdleMonitor", "ResetIdletime", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                5000, nullptr, nullptr);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
            if (reply) g_variant_unref(reply);
            return reply != nullptr;
        }
        if (GetParam() == "sway") return desktop->pointerActivity();
        auto connection = Wayland::Connection::open();
        if (!connection || !connection->seat()) return false;
        auto* idle = connection->bind<org_kde_kwin_idle>(&org_kde_kwin_idle_interface, 1);
        if (!idle) return false;
        auto* timeout = org_kde_kwin_idle_get_idle_timeout(idle, connection->seat(), 60000);
        org_kde_kwin_idle_timeout_simulate_user_activity(timeout);
        const bool done = connection->roundtrip();
        org_kde_kwin_idle_timeout_release(timeout);
        org_kde_kwin_idle_destroy(idle);
        connection->flush();
        return done;
    }

    CompositorDesktop* desktop = nullptr;
};

TEST_P(DesktopTest, theFocusedNativeWindowIsSeenWithItsApplicationTitleAndProcess) {
    X11Display display;
    ContextSampler sampler(display);
    struct Case {
        const char* title;
        const char* bundle;
        pid_t pid;
    };
    const Case cases[] = {
        {kNotesTitle, "org.example.Notes", desktop->notes->process->pid()},
        {kBoardTitle, "org.example.Board", desktop->board->process->pid()},
        {kNotesTitle, "org.example.Notes", desktop->notes->process->pid()},
    };
    for (const auto& c : cases) {
        focus(c.title);
        const auto snapshot = sampleUntil(sampler, c.title);
        ASSERT_TRUE(snapshot) << c.title;
        EXPECT_EQ(snapshot->windowTitle, c.title);
        EXPECT_EQ(snapshot->appBundle, c.bundle);
        EXPECT_EQ(snapshot->pid, c.pid);
        ASSERT_TRUE(snapshot->windowFrame);
        EXPECT_GT(snapshot->windowFrame->width, 100);
        EXPECT_TRUE(snapshot->screenWindowID);
    }
    EXPECT_EQ(display.problem(), X11Display::Problem::none);
}

TEST_P(DesktopTest, focusChangesComeAsEventsInTheirOrder) {
    focus(kNotesTitle);
    X11Display display;
    ContextSampler sampler(display);
    ASSERT_TRUE(sampleUntil(sampler, kNotesTitle));

    std::mutex mutex;
    std::vector<std::string> seen;
    X11Display watcherView;
    ContextSampler watcherSampler(watcherView);
    ActiveWindowWatch watch(std::nullopt, [&] {
        const auto snapshot = watcherSampler.sample(false, false);
        std::lock_guard lock(mutex);
        seen.push_back(snapshot && snapshot->windowTitle ? *snapshot->windowTitle : "");
    });
    auto seenNow = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };
    auto waitFor = [&](const std::string& title, double seconds = 20) {
        return eventually(seconds, [&] {
            const auto s = seenNow();
            return !s.empty() && s.back() == title;
        });
    };
    // The watch listens once its own connection is up: the focus moves
    // until it has reported once.
    ASSERT_TRUE(eventually(30, [&] {
        focus(kBoardTitle);
        focus(kNotesTitle);
        return waitFor(kNotesTitle, 2);
    }));
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    const std::string renamed = std::string(kNotesTitle) + " (수정)";
    focus(kBoardTitle);
    ASSERT_TRUE(waitFor(kBoardTitle));
    focus(kNotesTitle);
    ASSERT_TRUE(waitFor(kNotesTitle));
    // A new title of the window in front is a change too.
    setTitle(*desktop->notes, renamed);
    ASSERT_TRUE(waitFor(renamed));
    focus(kBoardTitle);
    ASSERT_TRUE(waitFor(kBoardTitle));
    // KWin tells of a new window in front in two steps (none in front, then
    // the window), each a notice: a change may come twice, its second notice
    // late (even the last one before the list was emptied, the notes').
    std::vector<std::string> distinct{kNotesTitle};
    for (const auto& title : seenNow())
        if (distinct.back() != title) distinct.push_back(title);
    distinct.erase(distinct.begin());
    EXPECT_EQ(distinct, (std::vector<std::string>{kBoardTitle, kNotesTitle, renamed, kBoardTitle}))
        << joined(seenNow());

    // A new title of a window behind, and the window in front asked to the
    // front again, are no change: between two title changes of the window in
    // front, which come as a notice each, nothing more comes. The first of
    // them may show before its own notice (a late notice of the step before
    // found its title already), which then comes after: once at most.
    focus(renamed);
    ASSERT_TRUE(waitFor(renamed));
    setTitle(*desktop->notes, kNotesTitle);
    ASSERT_TRUE(waitFor(kNotesTitle));
    const std::size_t before = seenNow().size();
    for (int i = 1; i <= 6; ++i) setTitle(*desktop->board, std::string(kBoardTitle) + " " + std::to_string(i));
    focus(kNotesTitle);
    focus(kNotesTitle);
    setTitle(*desktop->notes, renamed);
    ASSERT_TRUE(waitFor(renamed));
    const auto all = seenNow();
    const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_FALSE(after.empty());
    EXPECT_LE(after.size(), 2u) << joined(after);
    EXPECT_EQ(after.back(), renamed) << joined(after);
    EXPECT_TRUE(watch.alive());
    setTitle(*desktop->board, kBoardTitle);
    setTitle(*desktop->notes, kNotesTitle);
}

TEST_P(DesktopTest, anXWaylandWindowIsInFrontOnlyWhenTheCompositorSaysSo) {
    X11Display display;
    ContextSampler sampler(display);
    focus(kLegacyTitle);
    auto snapshot = sampleUntil(sampler, kLegacyTitle);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->windowTitle, kLegacyTitle);
    EXPECT_EQ(snapshot->pid, desktop->legacyPid);

    // The native window takes the focus; XWayland may still name its own
    // window active, but it lies behind.
    focus(kBoardTitle);
    snapshot = sampleUntil(sampler, kBoardTitle);
    ASSERT_TRUE(snapshot);
    for (int i = 0; i < 5; ++i) {
        snapshot = sampler.sample(true, true);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->windowTitle, kBoardTitle);
        EXPECT_EQ(snapshot->appBundle, "org.example.Board");
    }
}

// The desktops that picture a window alone; sway pictures only regions of the
// screen, and there the program takes no window pictures at all.
class PicturingDesktopTest : public DesktopTest {};

// The picture of the window in front holds what the window drew and nothing
// else: neither the other window's text nor a notification lying over the
// window.
TEST_P(PicturingDesktopTest, thePictureOfTheFocusedWindowHoldsItsTextAndNothingElse) {
    X11Display display;
    ContextSampler sampler(display);
    ScreenCapturer capturer(display);
    OCRReader reader;
    const PrivacyFilter filter(std::set<std::string>{});
    const auto notice = desktop->notify("SECRET PIN 4921");
    struct Case {
        const char* title;
        const char* text;
        const char* others;  // only the other window shows this
    };
    for (const Case& c : {Case{kNotesTitle, "보고서", "Weekly"}, Case{kBoardTitle, "일정", "Quarterly"}}) {
        focus(c.title);
        const auto snapshot = sampleUntil(sampler, c.title);
        ASSERT_TRUE(snapshot && snapshot->windowTitle == c.title);
        EXPECT_TRUE(display.picturesWindows());
        std::optional<Image> image;
        std::string text;
        // The compositor draws the newly focused window at its next frame.
        ASSERT_TRUE(eventually(20, [&] {
            image = capturer.capture(*snapshot, filter, 1600);
            text = image ? reader.recognize(*image) : std::string();
            return text.find(c.text) != std::string::npos;
        })) << c.title << ": " << (image ? text : std::string("no picture"));
        EXPECT_EQ(image->width, static_cast<int>(snapshot->windowFrame->width)) << c.title;
        EXPECT_EQ(image->height, static_cast<int>(snapshot->windowFrame->height)) << c.title;
        EXPECT_EQ(text.find(c.others), std::string::npos) << c.title << ": " << text;
        EXPECT_EQ(text.find("4921"), std::string::npos) << c.title << ": " << text;
    }
    desktop->closeNotification(notice);
}

// A native editor's window names its file in the title the way editors do;
// the file lies where nothing but the window's open files leads (neither its
// working folder nor a recent file). The sampler gives the file's path, and a
// window whose title names no file gives none.
TEST_P(DesktopTest, aNativeEditorWindowGivesTheFileItShows) {
    TempDir dir;
    struct Case {
        const char* toolkit;
        const char* appId;
        const char* file;
        const char* title;
    };
    const Case cases[] = {
        {"gtk", "org.example.Writer", "분기 보고서.md", "*분기 보고서.md - 글쓰기"},
        {"qt", "org.example.Editor", "release-notes.txt", "● release-notes.txt — Editor"},
    };
    X11Display display;
    // The test's folder stands for the user's home: a document lies there.
    ContextSampler sampler(display, {}, {dir.path(), dir / "recently-used.xbel", "/proc", {}});
    for (const auto& c : cases) {
        const auto file = dir / c.appId / c.file;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "초안\n";
        TestWindow editor(c.toolkit, c.appId, c.title, {"초안"}, desktop->compositor->clientEnvironment(), file);
        focus(c.title);
        const auto snapshot = sampleUntil(sampler, c.title);
        ASSERT_TRUE(snapshot && snapshot->windowTitle == c.title) << c.title;
        EXPECT_EQ(snapshot->pid, editor.process->pid()) << c.title;
        EXPECT_EQ(snapshot->docPath, file.string()) << c.title;
    }
    focus(kNotesTitle);
    const auto notes = sampleUntil(sampler, kNotesTitle);
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->docPath) << *notes->docPath;
}

TEST_P(DesktopTest, idleGrowsWithoutInputAndEndsWithInput) {
    // The headless compositors have no input devices: once the
    // compositor's idle time has passed, the idle time grows.
    X11Display display;
    ASSERT_TRUE(display.ensureConnected());
    double idle = 0;
    ASSERT_TRUE(eventually(60, [&] {
        idle = IdleMonitor::secondsSinceLastInput(display);
        return idle >= 5;
    })) << idle;
    // After input it counts again from the input on: never more than the
    // time since just before it, and more than nothing once the compositor
    // counts again (a compositor gone reads nothing).
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(simulateInput());
    ASSERT_TRUE(eventually(20, [&] {
        idle = IdleMonitor::secondsSinceLastInput(display);
        return idle > 0 &&
               idle < std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() + 0.5;
    })) << idle;
}

TEST_P(PicturingDesktopTest, theCoordinatorRecordsContextsWithTheirTextAndPicture) {
    focus(kNotesTitle);
    TestCollector collector(TestCollector::Pace::sampling);
    auto& coordinator = collector.coordinator;
    coordinator.start();
    auto observations = [&] {
        auto rows = collector.store.recent(100);
        std::reverse(rows.begin(), rows.end());
        return rows;
    };
    // Each context settles (text and picture) before the next comes: a
    // change of window cancels a settle under way.
    ASSERT_TRUE(eventually(60, [&] {
        const auto rows = observations();
        return !rows.empty() && rows[0].textId && rows[0].screenshotPath;
    }));
    focus(kBoardTitle);
    ASSERT_TRUE(eventually(60, [&] {
        const auto rows = observations();
        return rows.size() >= 2 && rows[1].textId;
    }));
    const auto rows = observations();
    EXPECT_EQ(rows[0].appBundle, "org.example.Notes");
    EXPECT_EQ(rows[0].windowTitle, kNotesTitle);
    EXPECT_EQ(rows[0].trigger, "app_activate");
    EXPECT_EQ(rows[1].appBundle, "org.example.Board");
    EXPECT_EQ(rows[1].windowTitle, kBoardTitle);
    EXPECT_NE(collector.text(*rows[0].textId).find("보고서"), std::string::npos) << collector.text(*rows[0].textId);
    EXPECT_NE(collector.text(*rows[1].textId).find("일정"), std::string::npos) << collector.text(*rows[1].textId);
    EXPECT_TRUE(std::filesystem::exists(*rows[0].screenshotPath));
    const auto status = coordinator.currentStatus();
    EXPECT_TRUE(status.screenRecording);
    EXPECT_EQ(status.windowsNamedBy, RecordingReach::Namer::desktop);
    EXPECT_TRUE(status.idleTold);
    EXPECT_FALSE(status.displayProblem);
    coordinator.stop();
}

INSTANTIATE_TEST_SUITE_P(Compositors, DesktopTest, ::testing::Values("sway", "kwin", "gnome"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Compositors, PicturingDesktopTest, ::testing::Values("kwin", "gnome"),
                         [](const auto& info) { return info.param; });

}  // namespace
