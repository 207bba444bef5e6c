// sway pictures regions of the screen, never a window alone: whatever another
// layer draws over the window in front (a notification, a launcher) lies in
// that region, and sway names no such surface. The program takes no window
// pictures there and keeps the window's title and accessible text.
#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCollectors/Wayland/WaylandConnection.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include "wlr-screencopy-client.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// The whole output as the compositor shows it, as a screenshot tool takes it.
std::optional<Image> wholeScreen() {
    auto connection = Wayland::Connection::open();
    if (!connection || connection->outputs().empty()) return std::nullopt;
    auto* manager = connection->bind<zwlr_screencopy_manager_v1>(&zwlr_screencopy_manager_v1_interface, 3);
    if (!manager) return std::nullopt;
    auto image = connection->copyFrame(
        zwlr_screencopy_manager_v1_capture_output(manager, 0, connection->outputs().front().output), 10);
    zwlr_screencopy_manager_v1_destroy(manager);
    return image;
}

std::int64_t count(TLDatabase& db, const char* sql) {
    return db.read([&](Connection& c) {
        auto q = c.prepare(sql);
        return q.step() ? q.int64(0) : -1;
    });
}

TEST(WlrootsPictures, aNotificationOverTheWindowInFrontNeverEndsInAStoredPictureOrItsText) {
    SessionBus bus;
    auto compositor = TestCompositor::start("sway", bus);
    bus.startAccessibility("");
    ASSERT_TRUE(Atspi::enable());
    // Qt takes its activation from the compositor (GTK 3 waits for a
    // keyboard, which a headless sway has not). Its one line is short: the
    // collectors would read the picture for more text.
    auto env = compositor->clientEnvironment();
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    TestWindow notes("qt", "org.example.Notes", kNotesTitle, {"분기 보고서 초안을 검토합니다."}, env);
    LayerShellNotifications notifications(compositor->clientEnvironment(), bus.address());
    ASSERT_TRUE(compositor->focus(kNotesTitle));
    ASSERT_NE(postNotification(bus.address(), "SECRET PIN 4921", ""), 0u);
    // The notification lies over the window in front, the window's text
    // beside it: the screen shows both.
    OCRReader reader;
    std::string screen;
    ASSERT_TRUE(eventually(20, [&] {
        const auto image = wholeScreen();
        screen = image ? reader.recognize(*image) : std::string();
        return screen.contains("4921") && screen.contains("보고서");
    })) << screen;

    TestCollector collector(TestCollector::Pace::sampling);
    auto& coordinator = collector.coordinator;
    coordinator.start();
    const auto row = collector.settled(kNotesTitle);
    ASSERT_TRUE(row);
    coordinator.stop();
    EXPECT_EQ(row->appBundle, "org.example.Notes");
    EXPECT_FALSE(row->screenshotPath);
    const std::string text = collector.text(*row->textId);
    EXPECT_TRUE(text.contains("보고서")) << text;
    auto& db = collector.db.get();
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM text_snapshots WHERE text LIKE '%4921%'"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM observations WHERE screenshot_path IS NOT NULL"), 0);
    EXPECT_FALSE(std::filesystem::exists(collector.db.folder() / "captures"));
    // The notice and the settings say what is not taken, why, and what is.
    const auto status = coordinator.currentStatus();
    EXPECT_FALSE(status.screenRecording);
    EXPECT_EQ(status.windowsNamedBy, RecordingReach::Namer::desktop);
    EXPECT_TRUE(status.idleTold);
    ASSERT_TRUE(status.displayProblem);
    for (const char* part : {"스크린샷", "알림", "창 제목", "접근성"})
        EXPECT_TRUE(status.displayProblem->contains(part)) << *status.displayProblem;
    // The first-run page and the settings read the grant as the status does.
    EXPECT_FALSE(Permissions::screenRecording());
}

}  // namespace
