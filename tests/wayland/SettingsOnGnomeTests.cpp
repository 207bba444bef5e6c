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
#include <iterator>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {
namespace fs = std::filesystem;

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SettingsOnGnome, theExtensionsRowFollowsTheShellWhileThePageIsOpen) {
    SessionBus bus;
    GnomeShell shell(bus);
    bus.startAccessibility("");
    ASSERT_TRUE(Atspi::enable());

    // The session user's home, where the Shell has the extension installed
    // and enabled for this program; the first run done.
    auto env = shell.programEnvironment();
    env["TESSALOOM_SHOW_WINDOW"] = "1";
    fs::create_directories(shell.configHome() / "Tessaloom");
    std::ofstream(shell.configHome() / "Tessaloom/defaults.json")
        << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
        << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    Child program({ombrikPath()}, env);
    const fs::path log = shell.dataHome() / "Tessaloom/app.log";

    AccessibilityBus a11y(bus.address());
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus\n" << fileText(log);
    std::optional<Node> tab;
    ASSERT_TRUE(eventually(30, [&] { return (tab = a11y.find(*app, "설정", {"push button", "page tab"})).has_value(); }))
        << fileText(log);
    ASSERT_TRUE(a11y.press(*tab));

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

}  // namespace
