#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/Wayland/Accessibility/AccessibilityDesktop.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr const char* kPlanTitle = "주간 계획";

// sway with two native Qt windows that speak to the session's accessibility
// bus. Qt takes a window's activation from the compositor's activated
// state; GTK 3 waits for keyboard focus, which a headless sway without a
// keyboard never gives.
struct AccessibleDesktop {
    AccessibleDesktop() : compositor(TestCompositor::start("sway", bus)) {
        bus.startAccessibility("");
        if (!Atspi::enable()) throw std::runtime_error("accessibility did not switch on");
        auto env = compositor->clientEnvironment();
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        notes = std::make_unique<TestWindow>("qt", "org.example.Notes", kNotesTitle,
                                             std::vector<std::string>{"분기 보고서 초안을 검토합니다."}, env);
        plan = std::make_unique<TestWindow>("qt", "org.example.Plan", kPlanTitle,
                                            std::vector<std::string>{"다음 주 일정을 정리합니다."}, env);
    }

    // One for the tests of the suite, gone with its last test: a later test
    // of the same program must not meet its buses.
    static AccessibleDesktop& get() {
        auto& desktop = held();
        if (!desktop) desktop = std::make_unique<AccessibleDesktop>();
        return *desktop;
    }
    static void release() { held().reset(); }
    static std::unique_ptr<AccessibleDesktop>& held() {
        static std::unique_ptr<AccessibleDesktop> desktop;
        return desktop;
    }

    SessionBus bus;
    std::unique_ptr<TestCompositor> compositor;
    std::unique_ptr<TestWindow> notes, plan;
};

class AccessibilityDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { desktop = &AccessibleDesktop::get(); }
    static void TearDownTestSuite() { AccessibleDesktop::release(); }
    void focus(const char* title) { ASSERT_TRUE(desktop->compositor->focus(title)) << title; }

    AccessibleDesktop* desktop = nullptr;
};

std::optional<X11Display::Window> activeOf(Wayland::Desktop& d) {
    const auto id = d.activeWindow();
    return id ? d.window(*id) : std::nullopt;
}

TEST_F(AccessibilityDesktopTest, namesTheActiveWindowAndWakesWhenAnotherTakesFocus) {
    auto adapter = Wayland::connectAccessibility();
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(adapter->alive());
    std::optional<X11Display::Window> active;
    focus(kNotesTitle);
    ASSERT_TRUE(eventually(20, [&] { return (active = activeOf(*adapter)) && active->title == kNotesTitle; }))
        << (active && active->title ? *active->title : "(none)");
    EXPECT_EQ(active->pid, desktop->notes->process->pid());
    // Neither the time since the last input nor pictures come this way.
    EXPECT_FALSE(adapter->idleSeconds());
    EXPECT_FALSE(adapter->capture(active->id, 800));

    auto watched = Wayland::connectAccessibility();
    ASSERT_TRUE(watched);
    std::atomic<int> changes{0};
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(wake, 0);
    std::atomic<bool> ended{false};
    std::jthread thread([&](std::stop_token stop) {
        watched->watch(stop, wake, [&] { ++changes; });
        ended = true;
    });
    // The watch listens once its registration is through: the focus moves
    // until it has woken once.
    ASSERT_TRUE(eventually(30, [&] {
        focus(kPlanTitle);
        focus(kNotesTitle);
        return eventually(2, [&] { return changes > 0; });
    }));
    ASSERT_TRUE(eventually(20, [&] { return (active = activeOf(*adapter)) && active->title == kNotesTitle; }));
    const std::uint32_t notesId = active->id;
    changes = 0;
    focus(kPlanTitle);
    EXPECT_TRUE(eventually(20, [&] { return changes > 0; }));
    ASSERT_TRUE(eventually(20, [&] { return (active = activeOf(*adapter)) && active->title == kPlanTitle; }));
    EXPECT_EQ(active->pid, desktop->plan->process->pid());
    EXPECT_NE(active->id, notesId);

    // The wake descriptor ends the watch.
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_TRUE(eventually(20, [&] { return ended.load(); }));
    thread.join();
    ::close(wake);
}

TEST_F(AccessibilityDesktopTest, theCoordinatorRecordsTitleAndTextWhereNoAdapterReachesTheCompositor) {
    focus(kNotesTitle);
    // A compositor no adapter can ask: its socket answers nobody, and
    // nothing names its family.
    TempDir socketDir;
    ScopedEnv display("WAYLAND_DISPLAY", (socketDir.path() / "wayland-9").c_str());
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    ScopedEnv named("XDG_CURRENT_DESKTOP", "Example");
    ::unsetenv("SWAYSOCK");

    TestCollector collector(TestCollector::Pace::sampling);
    auto& coordinator = collector.coordinator;
    coordinator.start();
    const auto row = collector.settled(kNotesTitle);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->screenshotPath);
    const std::string text = collector.text(*row->textId);
    EXPECT_NE(text.find("보고서"), std::string::npos) << text;
    // The notice tells what this way of seeing leaves out, and what it keeps.
    const auto status = coordinator.currentStatus();
    EXPECT_EQ(status.windowsNamedBy, RecordingReach::Namer::accessibility);
    EXPECT_FALSE(status.idleTold);
    EXPECT_FALSE(status.screenRecording);
    ASSERT_TRUE(status.displayProblem);
    for (const char* part : {"스크린샷", "자리 비움", "창 제목", "접근성"})
        EXPECT_NE(status.displayProblem->find(part), std::string::npos) << *status.displayProblem;
    coordinator.stop();
}

}  // namespace
