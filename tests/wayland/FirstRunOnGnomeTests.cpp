// A new user's first run of the real program in a GNOME Shell session, as
// the user takes it: the first-run sheet is walked through its
// accessibility tree to the permissions page, which asks for the program's
// Shell extension. The user's yes installs it into the user's own folder and
// enables it beside the extensions already there, and the page then says
// that GNOME loads it at the next login; the user's no (finishing without
// it, "모두 허용" pressed on the way) leaves the desktop as it was.
#include "WaylandTestSupport.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/ChatGPTServer.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {
namespace fs = std::filesystem;
namespace Extension = tessaloom::Wayland::GnomeExtension;

// The extension the Shell's user has enabled already (the test's own).
constexpr const char* kUsersExtension = "gnome-test-helper@tests.ombrik.com";

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The enabled extensions of the user's GNOME settings, as the Shell reads
// them from the key file under `config`.
std::vector<std::string> enabledExtensions(const fs::path& config) {
    std::vector<std::string> out;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_file(file, (config / "glib-2.0/settings/keyfile").c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (gchar* text = g_key_file_get_value(file, "org/gnome/shell", "enabled-extensions", nullptr)) {
            if (GVariant* list = g_variant_parse(G_VARIANT_TYPE_STRING_ARRAY, text, nullptr, nullptr, nullptr)) {
                gsize count = 0;
                const gchar** values = g_variant_get_strv(list, &count);
                out.assign(values, values + count);
                g_free(values);
                g_variant_unref(list);
            }
            g_free(text);
        }
    }
    g_key_file_free(file);
    return out;
}

enum class Answer { yes, no };
// The user's answer, and whether accessibility is on before the program
// starts (as a screen reader leaves it): its windows are then named through
// accessibility, and still nothing pictures them without the extension.
struct Case {
    Answer answer;
    bool accessibility;
};
std::string nameOf(const Case& c) {
    return std::string(c.answer == Answer::yes ? "yes" : "no") + (c.accessibility ? "WithAccessibilityOn" : "");
}
void PrintTo(const Case& c, std::ostream* out) { *out << nameOf(c); }

class FirstRunOnGnome : public ::testing::TestWithParam<Case> {};

TEST_P(FirstRunOnGnome, installsTheShellExtensionOnTheUsersYesAlone) {
    SessionBus bus;
    // A session whose user has an extension of their own enabled, and not
    // the program's.
    GnomeShell shell(bus, false);
    bus.startAccessibility("");
    const Answer answer = GetParam().answer;
    if (GetParam().accessibility) {
        ASSERT_TRUE(Atspi::enable());
    }
    const std::vector<std::string> before{kUsersExtension};
    ASSERT_EQ(enabledExtensions(shell.configHome()), before);
    const fs::path installed = shell.dataHome() / "gnome-shell/extensions" / std::string(Extension::uuid);
    ASSERT_FALSE(fs::exists(installed));

    // A fresh home: the session user's own folders and GNOME settings, no
    // first run done, the ChatGPT sign-in served on this machine.
    ChatGPTServer chatgpt;
    auto env = shell.programEnvironment();
    env["TESSALOOM_CHATGPT_LOOPBACK"] = chatgpt.server.url();
    // The verification page opens in no browser.
    env["BROWSER"] = "/bin/true";
    Child program({ombrikPath()}, env);
    const fs::path log = shell.dataHome() / "Tessaloom/app.log";

    AccessibilityBus a11y(bus.address());
    std::optional<Node> app;
    ASSERT_TRUE(eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus\n" << fileText(log);
    auto press = [&](const std::string& name) { return a11y.pressWhenEnabled(*app, name); };

    // Signed in with the account, the judge model skipped: the permissions.
    ASSERT_TRUE(press("ChatGPT 계정"));
    ASSERT_TRUE(eventually(20, [&] { return a11y.find(*app, ChatGPTServer::kUserCode, {}).has_value(); }))
        << "the device code is not on screen\n" << fileText(log);
    chatgpt.approved = true;
    ASSERT_TRUE(press("건너뛰기")) << fileText(log);

    // The screen-recording tile asks for the extension, and says before the
    // user's word what it changes and when.
    const auto tileSays = [&](const std::string& start, const std::vector<std::string>& roles) {
        const auto tile = a11y.find(*app, "화면 기록", {});
        return tile && a11y.findWhere(*tile, [&](const std::string& n) { return n.starts_with(start); }, roles);
    };
    std::optional<Node> consent;
    ASSERT_TRUE(eventually(30, [&] {
        const auto tile = a11y.find(*app, "화면 기록", {});
        return tile && (consent = a11y.find(*tile, "화면 기록 확장 설치하기", {"push button"}));
    })) << "the permissions page offers no extension\n" << fileText(log);
    EXPECT_TRUE(eventually(30, [&] { return tileSays("설치하면 GNOME이 다음 로그인부터 확장을 켜요.", {"label"}); }));
    // What is kept without it: with accessibility on, the windows' names
    // and text, and idle time from the Shell, but never a picture.
    if (GetParam().accessibility) {
        EXPECT_TRUE(eventually(30, [&] {
            return tileSays("설치하면 GNOME이 다음 로그인부터 확장을 켜요. 설치하지 않으면 스크린샷과 화면 글자가 남지 "
                            "않아요. 앱, 창 제목, 창의 글자는 접근성으로 읽고, 자리 비움은 GNOME이 알려 줘요.",
                            {"label"});
        }));
    }

    if (answer == Answer::yes) {
        ASSERT_TRUE(a11y.press(*consent));
        // The badge and the sentence under it reach the accessibility bus
        // each in its own time.
        EXPECT_TRUE(eventually(30, [&] {
            return tileSays("설치됨 · 다음 로그인부터 켜져요", {"label"}) &&
                   tileSays("설치했어요. GNOME은 다음 로그인부터 확장을 켜요.", {"label"});
        })) << fileText(log);

        // In the user's own folder, in the form of the Shell that runs,
        // answering this program alone.
        const auto version = Extension::shellVersion();
        ASSERT_TRUE(version);
        TempDir expected;
        ASSERT_TRUE(Extension::assemble(TESSALOOM_GNOME_EXTENSION, *version, expected.path()));
        for (const char* name : {"metadata.json", "extension.js", "watch.js"})
            EXPECT_EQ(fileText(installed / name), fileText(expected.path() / name)) << name;
        EXPECT_EQ(fileText(installed / "allowed-programs"), fs::weakly_canonical(ombrikPath()).string() + "\n");
        // Enabled after what the user had.
        const std::vector<std::string> after{kUsersExtension, std::string(Extension::uuid)};
        EXPECT_EQ(enabledExtensions(shell.configHome()), after);
    } else {
        ASSERT_TRUE(press("모두 허용"));
    }

    ASSERT_TRUE(press("시작"));
    ASSERT_TRUE(eventually(30, [&] { return fileText(log).find("단계: ready") != std::string::npos; }))
        << fileText(log);
    if (answer == Answer::no) {
        EXPECT_FALSE(fs::exists(installed));
        EXPECT_EQ(enabledExtensions(shell.configHome()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FirstRunOnGnome,
                         ::testing::Values(Case{Answer::yes, false}, Case{Answer::no, false}, Case{Answer::yes, true}),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
