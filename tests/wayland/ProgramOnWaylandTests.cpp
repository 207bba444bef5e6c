// The real program in a Wayland session, as a user starts it there.
#include "WaylandTestSupport.hpp"
#include "support/RecordingScreens.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

class ProgramOnWayland : public ::testing::TestWithParam<std::string> {};

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The document in front is recorded with its application and title; with
// the program's own window in front, nothing of it is: the program sees its
// window there and keeps that time as time away from the work.
TEST_P(ProgramOnWayland, recordsTheNativeWindowInFrontAndNeverItsOwn) {
    SessionBus bus;
    auto compositor = TestCompositor::start(GetParam(), bus);
    TestWindow notes("gtk", "org.example.Notes", kReviewTitle,
                     {"분기 보고서 초안을 검토하고 의견을 정리합니다.", "Quarterly report draft, review notes."},
                     compositor->clientEnvironment());

    ProgramInSession program(compositor->clientEnvironment());
    ASSERT_TRUE(program.ready()) << program.log();
    TLDatabase db(program.database().string());
    // The document's rows, and the spans away from the work (with those
    // that have ended), from the given time on.
    auto documentRows = [&](double since) {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT COUNT(*) FROM observations WHERE app_bundle = ? AND window_title = ? AND ts >= ?");
            q.bind(1, "org.example.Notes");
            q.bind(2, kReviewTitle);
            q.bind(3, since);
            return q.step() ? q.int64(0) : 0;
        });
    };
    auto spansAway = [&](double since, bool ended) {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT COUNT(*) FROM idle_spans WHERE start_ts >= ? AND (? = 0 OR end_ts IS NOT NULL)");
            q.bind(1, since);
            q.bind(2, ended);
            return q.step() ? q.int64(0) : 0;
        });
    };
    // A user clicks once; the click is repeated now and then only in case
    // the compositor refused it, never in a storm that keeps the compositor
    // and the program busy with nothing but focus changes.
    auto clicks = [&](const std::string& title) {
        return [&compositor, title, last = std::chrono::steady_clock::time_point{}]() mutable {
            if (std::chrono::steady_clock::now() - last < std::chrono::seconds(2)) return;
            last = std::chrono::steady_clock::now();
            compositor->focus(title);
        };
    };
    // The program's window may take the front as it opens, before or after
    // the document was first recorded: the user brings the document back,
    // until it is recorded and no time away is open.
    EXPECT_TRUE(eventually(90, [&, click = clicks(kReviewTitle)]() mutable {
        click();
        return documentRows(0) > 0 && spansAway(0, false) == spansAway(0, true);
    })) << program.log();

    // The user goes to the program's window: the program sees it in front
    // (its time is kept apart from the work), then the document again.
    const double own = now();
    EXPECT_TRUE(eventually(60, [&, click = clicks("OMBRIK")]() mutable {
        click();
        return spansAway(own, false) > 0;
    })) << program.log();
    const double back = now();
    ASSERT_TRUE(compositor->focus(kReviewTitle));
    EXPECT_TRUE(eventually(60, [&] {
        return spansAway(own, true) > 0 && documentRows(back) > 0;
    })) << program.log();
    EXPECT_EQ(ProgramInSession::ownObservations(db), 0);
}

// sway's container of the window that process `pid` shows, from its tree:
// whether it floats, and its size with its borders; none while it has none.
struct SwayWindow {
    bool floating = false;
    int width = 0, height = 0;
};
std::optional<SwayWindow> swayWindowOf(const Sway& sway, pid_t pid) {
    Child query({"/usr/bin/swaymsg", "-s", sway.ipcSocket(), "-r", "-t", "get_tree"}, {}, true);
    std::string tree;
    while (const auto line = query.readLine(20)) tree += *line;
    std::optional<SwayWindow> found;
    const std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& node, bool floating) {
        if (!node.is_object() || found) return;
        if (node.value("pid", 0) == pid && node.contains("rect"))
            found = SwayWindow{floating, node["rect"].value("width", 0), node["rect"].value("height", 0)};
        for (const auto& child : node.value("nodes", nlohmann::json::array())) walk(child, false);
        for (const auto& child : node.value("floating_nodes", nlohmann::json::array())) walk(child, true);
    };
    walk(nlohmann::json::parse(tree, nullptr, false), false);
    return found;
}

// On a tiling desktop the first-run sheet is not squeezed into a column of
// the layout beside the user's window: the window that holds it floats, as
// large as the sheet is drawn for.
TEST(ProgramOnSway, theFirstRunSheetFloatsAtItsOwnSize) {
    SessionBus bus;
    auto compositor = TestCompositor::start("sway", bus);
    const auto& sway = dynamic_cast<const Sway&>(*compositor);
    TestWindow notes("gtk", "org.example.Notes", kReviewTitle, {"분기 보고서 초안"}, compositor->clientEnvironment());
    // Side by side, as a tiling desktop lays out by default.
    ASSERT_TRUE(sway.command("layout splith"));

    ProgramInSession program(compositor->clientEnvironment(), false);
    std::optional<SwayWindow> window;
    ASSERT_TRUE(eventually(60, [&] { return (window = swayWindowOf(sway, program.pid())).has_value(); })) << program.log();
    EXPECT_TRUE(window->floating);
    EXPECT_GE(window->width, 1180) << "squeezed beside the other window";
    EXPECT_GE(window->height, 760);
}

// Started after the windows were titled, as after a restart, the program
// stores each window's own title: KWin numbered the second of two windows
// titled alike " <2>" and keeps the number after the first has closed, and
// a window's own title may end so beside a window titled without it.
TEST(ProgramOnKWin, storesEachWindowsOwnTitleWhenStartedAfterTheyWereTitled) {
    SessionBus bus;
    KWin kwin(bus);
    const auto env = kwin.clientEnvironment();
    const std::vector<std::string> lines = {"이번 주 할 일을 정리합니다."};
    auto first = std::make_unique<TestWindow>("gtk", "org.example.Plan", "주간 계획", lines, env);
    const TestWindow plan("gtk", "org.example.PlanCopy", "주간 계획", lines, env);
    first.reset();
    const TestWindow report("gtk", "org.example.Report", "보고서", lines, env);
    const TestWindow ownNumber("gtk", "org.example.ReportCopy", "보고서 <2>", lines, env);

    ProgramInSession program(env);
    ASSERT_TRUE(program.ready()) << program.log();
    TLDatabase db(program.database().string());
    const auto storedTitle = [&](const std::string& app) {
        return db.read([&](Connection& c) -> std::optional<std::string> {
            auto q = c.prepare("SELECT window_title FROM observations WHERE app_bundle = ? ORDER BY id DESC LIMIT 1");
            q.bind(1, app);
            if (!q.step()) return std::nullopt;
            return q.text(0);
        });
    };
    const struct {
        const TestWindow& window;
        const char* app;
        const char* title;
    } expected[] = {
        {plan, "org.example.PlanCopy", "주간 계획"},
        {report, "org.example.Report", "보고서"},
        {ownNumber, "org.example.ReportCopy", "보고서 <2>"},
    };
    for (const auto& e : expected) {
        // The user brings the window to the front; asked again now and then
        // in case the program's own window took the front as it opened.
        std::optional<std::string> stored;
        EXPECT_TRUE(eventually(90, [&, last = std::chrono::steady_clock::time_point{}]() mutable {
            if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(2)) {
                last = std::chrono::steady_clock::now();
                kwin.focusProcess(e.window.process->pid());
            }
            return (stored = storedTitle(e.app)).has_value();
        })) << e.app << "\n" << program.log();
        EXPECT_EQ(stored, e.title) << e.app;
    }
}

// On sway with accessibility off, as most desktops leave it, the compositor
// names the window in front and its process, and pictures no window alone:
// a document's window is stored with its title and its file, and with no
// address, text or picture. The settings' tiles and the activity log's
// notice, read as a screen reader reads them, say just that: each thing
// they say is kept is in the rows, nothing they say is not kept is, and
// they say the title and the document are kept.
TEST(ProgramOnSway, withAccessibilityOffThePermissionsAndTheLogSayWhatTheRowsHold) {
    SessionBus bus;
    auto compositor = TestCompositor::start("sway", bus);
    // The accessibility bus runs, switched off: the program is read
    // through it all the same, as a screen reader would.
    bus.startAccessibility("");
    AccessibilityBus a11y(bus.address());
    auto env = compositor->clientEnvironment();
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    env["TESSALOOM_SHOW_WINDOW"] = "1";
    ProgramInSession program(env);
    ASSERT_TRUE(program.ready()) << program.log();
    const auto document = program.home() / "문서/회의록.txt";
    std::filesystem::create_directories(document.parent_path());
    std::ofstream(document) << "3분기 회의록";
    const std::string title = "회의록.txt - 메모";
    TestWindow notes("gtk", "org.example.Notes", title, {"3분기 회의록"}, compositor->clientEnvironment(), document);

    TLDatabase db(program.database().string());
    using Item = RecordingReach::Item;
    // The program's window may take the front as it opens: the user brings
    // the document back, now and then, until it is recorded.
    EXPECT_TRUE(eventually(90, [&, last = std::chrono::steady_clock::time_point{}]() mutable {
        if (std::chrono::steady_clock::now() - last > std::chrono::seconds(2)) {
            last = std::chrono::steady_clock::now();
            compositor->focus(title);
        }
        const auto stored = storedItems(db);
        return stored.contains(Item::title) && stored.contains(Item::document);
    })) << program.log();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << program.log();
    expectWordsMatchRows(a11y, *app, db,
                         {{Item::title, Claim::kept}, {Item::document, Claim::kept}, {Item::address, Claim::lost}});
}

INSTANTIATE_TEST_SUITE_P(Compositors, ProgramOnWayland, ::testing::Values("sway", "kwin", "gnome"),
                         [](const auto& info) { return info.param; });

}  // namespace
