// The real program's settings in a GNOME Shell session, read as a screen
// reader reads them, while the user switches the program's Shell extension
// off and on again in GNOME's Extensions (which asks the Shell, as here):
// the extension's row follows the Shell with the page left open, says where
// the extension was switched off, and never offers to install again what is
// only off.
#include "WaylandTestSupport.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {
namespace fs = std::filesystem;

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program in the Shell's session, in the session user's home (where the
// Shell has the extension installed and enabled for this program), its first
// run done and its settings tab opened through the accessibility bus.
struct SettingsPage {
    SessionBus bus;
    GnomeShell shell{bus};
    fs::path log = shell.dataHome() / "Tessaloom/app.log";
    std::optional<Child> program;
    std::optional<AccessibilityBus> a11y;
    std::optional<Node> app;

    void open() {
        bus.startAccessibility("");
        ASSERT_TRUE(Atspi::enable());
        auto env = shell.programEnvironment();
        env["TESSALOOM_SHOW_WINDOW"] = "1";
        fs::create_directories(shell.configHome() / "Tessaloom");
        std::ofstream(shell.configHome() / "Tessaloom/defaults.json")
            << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
            << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
        program.emplace(std::vector<std::string>{ombrikPath()}, env);
        a11y.emplace(bus.address());
        ASSERT_TRUE(eventually(60, [&] { return (app = a11y->application("OMBRIK")).has_value(); }))
            << "not on the accessibility bus\n" << fileText(log);
        std::optional<Node> tab;
        ASSERT_TRUE(eventually(30, [&] { return (tab = a11y->find(*app, "설정", {"push button", "page tab"})).has_value(); }))
            << fileText(log);
        ASSERT_TRUE(a11y->press(*tab));
    }
};

TEST(SettingsOnGnome, theExtensionsRowFollowsTheShellWhileThePageIsOpen) {
    SettingsPage page;
    ASSERT_NO_FATAL_FAILURE(page.open());
    GnomeShell& shell = page.shell;
    AccessibilityBus& a11y = *page.a11y;
    const std::optional<Node>& app = page.app;
    const fs::path& log = page.log;

    // What the row says: its switch, and the sentence under it.
    std::optional<Node> toggle;
    const auto row = [&](bool on, const std::string& start) {
        toggle = a11y.find(*app, "GNOME Shell 확장", {"check box", "toggle button", "push button"});
        return toggle && a11y.checked(*toggle) == on &&
               a11y.findWhere(*app, [&](const std::string& n) { return n.starts_with(start); }, {"label"});
    };
    // What the page says of the extension, for a failure's message.
    const auto said = [&] {
        std::string out;
        a11y.findWhere(*app, [&](const std::string& n) {
            if (n.find("확장") != std::string::npos) out += n + "\n";
            return false;
        }, {"label"});
        return out;
    };
    const auto advisesInstalling = [&] {
        return a11y
            .findWhere(*app, [](const std::string& n) { return n.find("설치하") != std::string::npos; }, {"label"})
            .has_value();
    };
    ASSERT_TRUE(eventually(60, [&] { return row(true, "OMBRIK 확장이 맨 앞의 창을 이 컴퓨터 안에서 OMBRIK에만 알려 줘요."); }))
        << said() << fileText(log);

    ASSERT_TRUE(shell.setWindowExtension(false));
    EXPECT_TRUE(eventually(60, [&] { return row(false, "OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요."); }))
        << "switch " << (toggle && a11y.checked(*toggle) ? "on" : "off") << "\n" << said();
    EXPECT_FALSE(advisesInstalling()) << said();

    // Switched on again: on its way back to the collectors it is not
    // offered again either.
    ASSERT_TRUE(shell.setWindowExtension(true));
    std::string advised;
    EXPECT_TRUE(eventually(60, [&] {
        if (advised.empty() && advisesInstalling()) advised = said();
        return row(true, "OMBRIK 확장이 맨 앞의 창을 이 컴퓨터 안에서 OMBRIK에만 알려 줘요.");
    })) << said() << fileText(log);
    EXPECT_EQ(advised, "");
}

// Switches the desktop's accessibility on or off, as its settings do.
bool setAccessibility(const std::string& busAddress, bool on) {
    GDBusConnection* bus = connectToBus(busAddress);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(on)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    return reply != nullptr && Atspi::isTrusted() == on;
}

// What the Shell says of the extension now is what the extension's row and
// the screen tile say, with accessibility on and off (as most users have
// it, where the collectors wait for the extension's return): on, running
// without answering, switched off in GNOME's Extensions, and removed there,
// which is offered for installing again. One Shell session takes the
// extension through each state in turn, accessibility switched between
// them; removal comes last, for the Shell loads an extension installed
// again only at the next login.
TEST(SettingsOnGnome, theRowAndTheTileSayWhatTheShellSaysOfTheExtensionWithAccessibilityOnAndOff) {
    struct Step {
        bool accessibility;
        const char* name;
        std::function<bool(GnomeShell&)> change;  // what brings the extension there
        bool switchOn;
        const char* sentence;  // how the sentence under the switch begins
        const char* tile;      // how the screen tile's sentence begins; none: windows are pictured
        bool offersInstalling;
        bool missing;  // both say what is not kept without the extension
    };
    const auto silence = [](GnomeShell& s) { return s.silenceWindowExtension(); };
    const auto switchOff = [](GnomeShell& s) { return s.setWindowExtension(false); };
    const auto switchOn = [](GnomeShell& s) { return s.setWindowExtension(true); };
    const auto remove = [](GnomeShell& s) { return s.removeWindowExtension(); };
    const char* const working = "OMBRIK 확장이 맨 앞의 창을 이 컴퓨터 안에서 OMBRIK에만 알려 줘요.";
    const char* const silent = "OMBRIK 확장이 켜져 있지만 답하지 않아요.";
    const char* const off = "OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요.";
    const char* const absent = "GNOME은 맨 앞의 창을 다른 프로그램에 알려 주지 않아요.";
    const char* const install = "설치하면 GNOME이 다음 로그인부터 확장을 켜요.";
    const Step steps[] = {
        {true, "on", nullptr, true, working, nullptr, false, false},
        {true, "running without answering", silence, true, silent, silent, false, true},
        {true, "switched off in Extensions", switchOff, false, off, off, false, true},
        {false, "switched off in Extensions", nullptr, false, off, off, false, true},
        {false, "on", switchOn, true, working, nullptr, false, false},
        {false, "running without answering", silence, true, silent, silent, false, true},
        {false, "removed in Extensions", remove, false, absent, install, true, true},
        {true, "removed in Extensions", nullptr, false, absent, install, true, true},
    };

    SettingsPage page;
    ASSERT_NO_FATAL_FAILURE(page.open());
    SessionBus& bus = page.bus;
    GnomeShell& shell = page.shell;
    AccessibilityBus& a11y = *page.a11y;
    const std::optional<Node>& app = page.app;
    const fs::path& log = page.log;

    // What the page says of the extension, for a failure's message.
    const auto said = [&] {
        const auto toggle = a11y.find(*app, "GNOME Shell 확장", {"check box", "toggle button", "push button"});
        std::string out = std::string("switch ") + (toggle && a11y.checked(*toggle) ? "on" : "off") + "\n";
        a11y.findWhere(*app, [&](const std::string& n) {
            if (n.find("확장") != std::string::npos || n.find("OCR") != std::string::npos) out += n + "\n";
            return false;
        }, {"label"});
        return out;
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.name) + (step.accessibility ? ", accessibility on" : ", accessibility off"));
        ASSERT_TRUE(setAccessibility(bus.address(), step.accessibility));
        if (step.change) {
            ASSERT_TRUE(step.change(shell));
        }
        // What is not kept without the extension, and what the tile says
        // while windows are pictured.
        const std::string missing = step.accessibility ? "스크린샷과 화면 글자가 남지 않아요. 앱, 창 제목, 창의 글자는 "
                                                         "접근성으로 읽고, 자리 비움은 GNOME이 알려 줘요."
                                                       : "앱, 창 제목, 스크린샷이 남지 않아요.";
        const std::string pictured = step.accessibility ? "스크린샷을 남기고, 글자를 읽을 수 없는 화면은 OCR로 읽어요."
                                                        : "맨 앞 창을 찍어 스크린샷을 남기고, 화면 글자는 OCR로 읽어요.";
        const auto says = [&](const Node& root, const std::string& start) {
            return a11y
                .findWhere(root, [&](const std::string& n) {
                    return n.starts_with(start) && (!step.missing || n.find(missing) != std::string::npos);
                }, {"label"})
                .has_value();
        };
        // Past the time a restart of the extension takes, where it does
        // not answer.
        EXPECT_TRUE(eventually(120, [&] {
            const auto toggle = a11y.find(*app, "GNOME Shell 확장", {"check box", "toggle button", "push button"});
            const auto tile = a11y.find(*app, "화면 기록", {});
            return toggle && tile && a11y.checked(*toggle) == step.switchOn && says(*app, step.sentence) &&
                   says(*tile, step.tile ? step.tile : pictured) &&
                   a11y.find(*tile, "허용하기", {"push button"}).has_value() == step.offersInstalling;
        })) << said() << fileText(log);
    }
}

}  // namespace
