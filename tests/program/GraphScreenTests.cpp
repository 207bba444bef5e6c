// The running program's graph tab, opened as a screen reader opens it and
// used with the pointer, read from outside the program: what its page runs
// through the web engine's developer tools, what the window shows through
// the X server.
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/DevToolsPage.hpp"
#include "support/FrameCountScript.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;

// The animation frames the graph page has asked for and the pictures its
// renderer has drawn since the count began.
struct PageCounts {
    long frames = -1, pictures = -1;
    bool operator==(const PageCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageCounts& c) {
    return out << c.frames << " frames asked for, " << c.pictures << " pictures";
}

PageCounts counts(DevToolsPage& page) {
    const auto read = page.evaluate("[window.webFrames, window.pictures]");
    if (!read || !read->is_array() || read->size() != 2 || !(*read)[0].is_number() || !(*read)[1].is_number()) return {};
    return {(*read)[0].get<long>(), (*read)[1].get<long>()};
}

// Whether the page's counts come to stand still over a second. Rest is
// nothing happening, which can only be seen over a stretch of real time: the
// span is bounded by two reads of the counts, each a round trip through the
// page, and a busy machine only makes it longer.
bool comesToRest(DevToolsPage& page) {
    PageCounts before = counts(page);
    return eventually(30, [&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const PageCounts now = counts(page);
        return std::exchange(before, now) == now && now.frames >= 0;
    });
}

// A store with a graph the program draws at once: a theme with its tasks.
void writeGraph(const Home& home) {
    TLDatabase db = home.openDatabase();
    db.write([](Connection& c) {
        GraphTx tx(c);
        const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 1);
        for (int i = 0; i < 12; ++i) {
            const auto task = tx.upsertNode("Task", "task-" + std::to_string(i), std::nullopt,
                                            "업무 " + std::to_string(i), {}, 1);
            tx.upsertEdge(task, theme, "PART_OF", {}, 0, 1, false);
        }
    });
}

// Opened and drawn, the graph rests: its page asks for no frame while nothing
// changes. A pan with the pointer draws at once, and the page rests again.
TEST(GraphScreen, theDrawnGraphRestsAndAPanWithThePointerDrawsIt) {
    AccessibilityBus a11y;
    Home home;
    writeGraph(home);
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json")
        << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
        << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    home.showWindowToAssistiveTools();
    home.extra["TESSALOOM_TAB"] = "settings";
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    home.extra["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(port);
    Program program(home);

    std::optional<Node> app;
    ASSERT_TRUE(eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "그래프"));
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("graph page: drew 13 of") != std::string::npos; }))
        << home.report();
    std::optional<DevToolsPage> page;
    ASSERT_TRUE(eventually(30, [&] { return (page = DevToolsPage::open(port, "ombrik-graph://page/")).has_value(); }))
        << "the graph page is not among the web engine's pages";
    ASSERT_TRUE(page->evaluate(kFrameCountScript));
    ASSERT_TRUE(page->evaluate("window.pictures = 0;"
                               "document.getElementById('graph')._cyreg.cy.on('render', () => pictures++); true"));
    ASSERT_TRUE(comesToRest(*page)) << "drawn and left alone, the graph still asks for frames: " << counts(*page);

    // A drag from the graph's lower left corner, which the fitted graph
    // leaves empty: the view pans with it.
    std::optional<Node> graph;
    ASSERT_TRUE(eventually(20, [&] { return (graph = a11y.find(*app, "작업 그래프", {})).has_value(); }));
    const auto box = a11y.extents(*graph);
    ASSERT_TRUE(box && (*box)[2] > 100 && (*box)[3] > 100);
    const auto pan = [&] { return page->evaluate("JSON.stringify(document.getElementById('graph')._cyreg.cy.pan())"); };
    const auto panned = pan();
    Screen screen;
    const Rect area{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
    const std::string shown = screen.pixelsIn(area);
    const PageCounts before = counts(*page);
    const int x = (*box)[0] + 20, y = (*box)[1] + (*box)[3] - 20;
    screen.drag(x, y, x + 90, y - 60, [&] { return pan() != panned; });
    EXPECT_TRUE(eventually(20, [&] { return pan() != panned; })) << "the drag did not pan the graph";
    EXPECT_TRUE(eventually(20, [&] {
        const PageCounts now = counts(*page);
        return now.frames > before.frames && now.pictures > before.pictures;
    })) << "the pan was not drawn: " << counts(*page);
    EXPECT_TRUE(eventually(20, [&] { return screen.pixelsIn(area) != shown; })) << "the screen shows the graph unmoved";
    EXPECT_TRUE(comesToRest(*page)) << "after the pan the graph still asks for frames: " << counts(*page);

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
