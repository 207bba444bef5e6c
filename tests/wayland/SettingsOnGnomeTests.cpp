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

// What the Shell says of the extension now is what the extension's row and
// the screen tile say, with accessibility off (as most users have it, where
// the collectors wait for the extension's return) as with it on: on,
// running without answering, switched off in GNOME's Extensions, and
// removed there, which is offered for installing again. One Shell session a
// setting of accessibility, the extension taken through each state in turn;
// removal comes last, for the Shell loads an extension installed again only
// at the next login.
TEST(SettingsOnGnome, theRowAndTheTileSayWhatTheShellSaysOfTheExtensionWithAccessibilityOnAndOff) {
    struct Step {
        const char* name;
        std::function<bool(GnomeShell&)> change;
        bool switchOn;
        const char* sentence;  // how the sentence under the switch begins
        const char* tile;      // how the screen tile's sentence begins
        bool offersInstalling;
        bool missing;  // both say what is not kept without the extension
    };
    const Step steps[] = {
        {"on", nullptr, true, "OMBRIK 확장이 맨 앞의 창을 이 컴퓨터 안에서 OMBRIK에만 알려 줘요.", nullptr, false, false},
        {"running without answering", [](GnomeShell& s) { return s.silenceWindowExtension(); }, true,
         "OMBRIK 확장이 켜져 있지만 답하지 않아요.", "OMBRIK 확장이 켜져 있지만 답하지 않아요.", false, true},
        {"switched off in Extensions", [](GnomeShell& s) { return s.setWindowExtension(false); }, false,
         "OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요.", "OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요.", false,
         true},
        {"removed in Extensions", [](GnomeShell& s) { return s.removeWindowExtension(); }, false,
         "GNOME은 맨 앞의 창을 다른 프로그램에 알려 주지 않아요.", "설치하면 GNOME이 다음 로그인부터 확장을 켜요.", true,
         true},
    };
    for (const bool accessibility : {false, true}) {
        SCOPED_TRACE(accessibility ? "accessibility on" : "accessibility off");
        SessionBus bus;
        GnomeShell shell(bus);
        // The bus is there for the screen reader the test reads with; the
        // desktop's accessibility is on or off.
        bus.startAccessibility("");
        if (accessibility) {
            ASSERT_TRUE(Atspi::enable());
        }
        const std::string missing = accessibility ? "스크린샷과 화면 글자가 남지 않아요. 앱, 창 제목과 창의 글자는 "
                                                    "접근성으로 읽고, 자리 비움은 GNOME이 알려 줘요."
                                                  : "앱, 창 제목, 스크린샷이 남지 않아요.";
        // Windows pictured: what the tile says depends on accessibility.
        const std::string pictured = accessibility ? "스크린샷을 남기고, 글자를 읽을 수 없는 화면은 OCR로 읽어요."
                                                   : "맨 앞 창을 찍고 글자를 OCR로 읽어요.";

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

        // What the page says of the extension, for a failure's message.
        const auto said = [&] {
            std::string out;
            const auto toggle = a11y.find(*app, "GNOME Shell 확장", {"check box", "toggle button", "push button"});
            out += std::string("switch ") + (toggle && a11y.checked(*toggle) ? "on" : "off") + "\n";
            a11y.findWhere(*app, [&](const std::string& n) {
                if (n.find("확장") != std::string::npos || n.find("OCR") != std::string::npos) out += n + "\n";
                return false;
            }, {"label"});
            return out;
        };
        const auto says = [&](const Node& root, const std::string& start, bool withMissing) {
            return a11y
                .findWhere(root, [&](const std::string& n) {
                    return n.starts_with(start) && (!withMissing || n.find(missing) != std::string::npos);
                }, {"label"})
                .has_value();
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.change) {
                ASSERT_TRUE(step.change(shell));
            }
            // Past the time a restart of the extension takes, where it
            // does not answer.
            EXPECT_TRUE(eventually(120, [&] {
                const auto toggle = a11y.find(*app, "GNOME Shell 확장", {"check box", "toggle button", "push button"});
                const auto tile = a11y.find(*app, "화면 기록", {});
                return toggle && tile && a11y.checked(*toggle) == step.switchOn &&
                       says(*app, step.sentence, step.missing) &&
                       says(*tile, step.tile ? step.tile : pictured, step.missing) &&
                       a11y.find(*tile, "허용하기", {"push button"}).has_value() == step.offersInstalling;
            })) << said() << fileText(log);
        }
    }
}

}  // namespace
