#include "WaylandTestSupport.hpp"
#include "support/FakeKWin.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"
#include "TessaloomCollectors/X11/ActiveWindowWatch.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// A Plasma session on the private bus, with a Wayland socket nobody serves
// (no idle time then, which these tests leave alone).
struct PlasmaSession {
    SessionBus bus;
    TempDir runtime;
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedEnv display{"WAYLAND_DISPLAY", (runtime.path() / "wayland-9").c_str()};
    ScopedEnv type{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "KDE"};

    bool scriptFilesLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(runtime.path()))
            if (entry.path().extension() == ".js") return true;
        return false;
    }
};

TEST(KWinAdapter, windowsCountAsSeenOnlyOnceTheScriptHasReported) {
    struct Case {
        const char* name;
        std::optional<std::string> report;
        bool connected;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"silent", std::nullopt, false, std::nullopt},
        {"unreadable", "not json", false, std::nullopt},
        {"nothing in front", "{}", true, std::nullopt},
        {"a window", R"({"id":"{5c1e}","caption":"회의록 정리","resourceClass":"org.example.notes",
                        "resourceName":"notes","desktopFileName":"org.example.Notes","pid":4321,
                        "x":10,"y":20.5,"width":640,"height":480})",
         true, "회의록 정리"},
    };
    for (const auto& c : cases) {
        PlasmaSession session;
        FakeKWin kwin(session.bus.address(), c.report);
        std::string plugin;
        {
            X11Display display(":0");
            EXPECT_EQ(display.ensureConnected(), c.connected) << c.name;
            const auto calls = kwin.calls();
            ASSERT_GE(calls.size(), 2u) << c.name;
            plugin = calls[0].substr(std::string("loadScript ").size());
            EXPECT_EQ(calls[1], "start") << c.name;
            if (!c.connected) {
                // The notice that windows are not seen stays, and the script
                // that told nothing is taken away again.
                EXPECT_EQ(display.problem(), X11Display::Problem::wayland) << c.name;
                EXPECT_EQ(calls.back(), "unloadScript " + plugin) << c.name;
                EXPECT_FALSE(session.scriptFilesLeft()) << c.name;
                continue;
            }
            EXPECT_EQ(display.problem(), X11Display::Problem::none) << c.name;
            const auto active = display.activeWindow();
            ASSERT_EQ(active.has_value(), c.title.has_value()) << c.name;
            if (active) {
                const auto window = display.window(*active);
                ASSERT_TRUE(window) << c.name;
                EXPECT_EQ(window->title, c.title);
                EXPECT_EQ(window->pid, 4321);
                EXPECT_EQ(window->wmClass, "org.example.notes");
                EXPECT_EQ(window->gtkApplicationId, "org.example.Notes");
                EXPECT_EQ(window->frame, (Rect{10, 20.5, 640, 480}));
            }
        }
        // Gone with the display that loaded it.
        EXPECT_EQ(kwin.calls().back(), "unloadScript " + plugin) << c.name;
        EXPECT_FALSE(session.scriptFilesLeft()) << c.name;
    }
}

TEST(KWinAdapter, reportsFromAnyoneButKWinAreRefused) {
    PlasmaSession session;
    FakeKWin kwin(session.bus.address(), R"({"id":"{5c1e}","caption":"회의록 정리","pid":4321})");
    X11Display display(":0");
    ASSERT_TRUE(display.ensureConnected());

    GDBusConnection* other = connectToBus(session.bus.address());
    ASSERT_TRUE(other);
    // Answered like any call, so that once the answer is in the adapter has
    // taken the report or refused it.
    GVariant* answer = g_dbus_connection_call_sync(
        other, kwin.listener().c_str(), kReportPath, kReportInterface, "Activated",
        g_variant_new("(s)", R"({"id":"{bad}","caption":"가짜 창","pid":1})"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    ASSERT_TRUE(answer);
    g_variant_unref(answer);
    g_object_unref(other);

    ASSERT_TRUE(display.ensureConnected());
    const auto active = display.activeWindow();
    ASSERT_TRUE(active);
    const auto window = display.window(*active);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "회의록 정리");
    EXPECT_EQ(window->pid, 4321);
}

constexpr const char* kNotesReport = R"({"id":"{5c1e}","caption":"회의록 정리","pid":4321,
    "x":10,"y":20,"width":640,"height":480})";

// A picture's size comes from KWin's answer: it is read only when its rows
// hold its pixels and the whole fits, counted without wrapping.
TEST(KWinAdapter, aPictureIsReadOnlyWhenItsSizeAddsUp) {
    // Blue, green, red and alpha, KWin's order; the alpha is not kept.
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9};
    struct Case {
        const char* name;
        FakeKWin::Picture picture;
        bool read;
    };
    const Case cases[] = {
        {"two by two", {2, 2, 8, 5, pixels}, true},
        // Four bytes a pixel make a row of 2^32 + 4 bytes, 4 in 32 bits.
        {"a width whose row wraps in 32 bits", {0x40000001, 1, 4, 5, std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4)}, false},
        {"a height past any screen", {1, 0x40000001, 4, 5, pixels}, false},
        {"rows narrower than the width", {2, 2, 4, 5, pixels}, false},
        {"a format of another layout", {2, 2, 8, 13, pixels}, false},
    };
    for (const auto& c : cases) {
        PlasmaSession session;
        FakeKWin kwin(session.bus.address(), kNotesReport, c.picture);
        X11Display display(":0");
        ASSERT_TRUE(display.ensureConnected()) << c.name;
        const auto active = display.activeWindow();
        ASSERT_TRUE(active) << c.name;
        const auto image = display.capture(*active, 1600);
        ASSERT_EQ(image.has_value(), c.read) << c.name;
        if (!image) continue;
        ASSERT_EQ(image->width, 2);
        ASSERT_EQ(image->height, 2);
        EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    }
}

TEST(KWinAdapter, aWindowsFrameIsKeptOnlyWhenItIsOne) {
    for (const auto& c : kReportedFrames) {
        PlasmaSession session;
        FakeKWin kwin(session.bus.address(), reportWithFrame(R"("id":"{5c1e}","caption":"회의록 정리",)", c));
        X11Display display(":0");
        expectFrameKept(display, c);
    }
}

// A window's title is KWin's own, without what KWin adds to its caption,
// asked once a report (KWin reports every change of the title). Where KWin
// does not tell it, the caption, without the number KWin gives an X window
// titled like another, which ends in U+200E, a mark KWin takes out of X
// titles: a native window's number has none and may be its title's own.
TEST(KWinAdapter, aTitleIsKWinsOwnElseTheCaptionWithoutWhatIsSurelyKWins) {
    struct Case {
        const char* name;
        std::string caption;
        std::optional<std::string> told;
        std::string title;
    };
    const Case cases[] = {
        {"told, numbered by KWin", "주간 계획 <2>", "주간 계획", "주간 계획"},
        {"told, numbered by the user", "보고서 <2>", "보고서 <2>", "보고서 <2>"},
        {"told, with a shortcut", "보고서 {Meta+F1}", "보고서", "보고서"},
        {"not told, an X window numbered", "make build <12>\u200e", std::nullopt, "make build"},
        {"not told, a native window numbered", "보고서 <2>", std::nullopt, "보고서 <2>"},
    };
    for (const auto& c : cases) {
        PlasmaSession session;
        const std::string report =
            R"({"id":"{5c1e}","caption":)" + nlohmann::json(c.caption).dump() + R"(,"pid":4321})";
        FakeKWin kwin(session.bus.address(), report);
        if (c.told) kwin.tellTitle("{5c1e}", *c.told);
        X11Display display(":0");
        ASSERT_TRUE(display.ensureConnected()) << c.name;
        const auto active = display.activeWindow();
        ASSERT_TRUE(active) << c.name;
        for (int look = 0; look < 2; ++look) {
            const auto window = display.window(*active);
            ASSERT_TRUE(window) << c.name;
            EXPECT_EQ(window->title, c.title) << c.name;
        }
        if (!c.told) continue;
        EXPECT_EQ(kwin.titleAsks(), 1) << c.name;
        // A title set anew: KWin reports it, and is asked again.
        kwin.tellTitle("{5c1e}", "새 제목");
        kwin.report(report);
        ASSERT_TRUE(display.ensureConnected()) << c.name;
        const auto window = display.window(*active);
        ASSERT_TRUE(window) << c.name;
        EXPECT_EQ(window->title, "새 제목") << c.name;
        EXPECT_EQ(kwin.titleAsks(), 2) << c.name;
    }
}

// The sampler, the watch and every probe of one run share one script; a
// run that ended without unloading its own (a crash, a kill) left it in
// KWin and its file in the folder, and the next run takes both away.
TEST(KWinAdapter, oneScriptServesTheRunAndWhatAnEarlierRunLeftIsTakenAway) {
    PlasmaSession session;
    const std::string thisRun =
        std::to_string(::getpid()) + "-" + Wayland::processStatField(::getpid(), 22).value_or("");
    // This program's number with another start time: an earlier process
    // that had the same number.
    const std::string earlier = "ombrik-kwin-" + std::to_string(::getpid()) + "-1-Ab12Cd";
    // A run still going (this program), which keeps its own.
    const std::string going = "ombrik-kwin-" + thisRun + "-Ef34Gh";
    for (const auto& name : {earlier, going}) std::ofstream(session.runtime.path() / (name + ".js")) << "// a script\n";

    FakeKWin kwin(session.bus.address(), kNotesReport);
    std::string plugin;
    {
        X11Display sampler(":0"), probe(":0");
        ASSERT_TRUE(sampler.ensureConnected());
        ASSERT_TRUE(probe.ensureConnected());
        std::atomic<int> changes = 0;
        ActiveWindowWatch watch(std::nullopt, [&] { ++changes; });
        // The watch connects on a thread of its own: it listens once a
        // report reaches it.
        EXPECT_TRUE(eventually(30, [&] {
            kwin.report(kNotesReport);
            return changes > 0;
        }));
        const auto calls = kwin.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "unloadScript " + earlier);
        const auto loads = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.starts_with("loadScript ");
        });
        EXPECT_EQ(loads, 1);
        const auto load = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.starts_with("loadScript ");
        });
        ASSERT_NE(load, calls.end());
        plugin = load->substr(std::string("loadScript ").size());
        EXPECT_TRUE(plugin.starts_with("ombrik-kwin-" + thisRun + "-")) << plugin;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "unloadScript " + going), 0);
        EXPECT_FALSE(std::filesystem::exists(session.runtime.path() / (earlier + ".js")));
        EXPECT_TRUE(std::filesystem::exists(session.runtime.path() / (going + ".js")));
    }
    // Unloaded, and its file gone, with the last desktop that used it.
    EXPECT_EQ(kwin.calls().back(), "unloadScript " + plugin);
    EXPECT_FALSE(std::filesystem::exists(session.runtime.path() / (plugin + ".js")));
}

// On a desktop that names no family, KWin's name on the bus counts only when
// the compositor that serves the display owns it: any program may own it.
TEST(KWinAdapter, onAnUnnamedDesktopOnlyTheCompositorStandsForKWin) {
    {
        SessionBus bus;
        KWin compositor(bus);
        ScopedEnv unnamed("XDG_CURRENT_DESKTOP", nullptr);
        X11Display display;
        EXPECT_TRUE(display.ensureConnected());
        EXPECT_EQ(display.problem(), X11Display::Problem::none);
    }
    // weston serves the display; a program of the test owns KWin's name.
    SessionBus bus;
    Weston compositor(bus);
    FakeKWin kwin(bus.address(), kNotesReport);
    {
        X11Display display;
        EXPECT_FALSE(display.ensureConnected());
        EXPECT_TRUE(kwin.calls().empty());
    }
    // The same owner, on a session that says it is Plasma's.
    ScopedEnv plasma("XDG_CURRENT_DESKTOP", "KDE");
    X11Display display;
    EXPECT_TRUE(display.ensureConnected());
}

}  // namespace
