// The real program in a Wayland session, as a user starts it there: a
// native window in front is recorded with its application and title.
#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr const char* kTitle = "분기 보고서 검토";

std::string text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProgramOnWayland : public ::testing::TestWithParam<std::string> {};

TEST_P(ProgramOnWayland, recordsTheNativeWindowInFrontWithItsApplicationAndTitle) {
    SessionBus bus;
    auto compositor = TestCompositor::start(GetParam(), bus);
    TestWindow notes("gtk", "org.example.Notes", kTitle,
                     {"분기 보고서 초안을 검토하고 의견을 정리합니다.", "Quarterly report draft, review notes."},
                     compositor->clientEnvironment());

    // A home whose first run is done, organizing through a server that is
    // never reached (nothing is organized here).
    TempDir home;
    const auto config = home.path() / ".config";
    const auto data = home.path() / ".local/share";
    std::filesystem::create_directories(config / "Tessaloom");
    std::filesystem::create_directories(data);
    std::ofstream(config / "Tessaloom/defaults.json")
        << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
           R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    auto env = compositor->clientEnvironment();
    env["HOME"] = home.path().string();
    env["XDG_CONFIG_HOME"] = config.string();
    env["XDG_DATA_HOME"] = data.string();
    env["TESSALOOM_DB"] = "";
    env["TESSALOOM_CODEX_AUTH"] = "";
    // The program's own windows are Wayland clients of the compositor too.
    env["QT_QPA_PLATFORM"] = "wayland";
    if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    Child program({ombrikPath()}, env);

    const auto database = data / "Tessaloom/tessaloom.sqlite";
    const auto log = data / "Tessaloom/app.log";
    ASSERT_TRUE(eventually(60, [&] { return text(log).find("단계: ready") != std::string::npos; })) << text(log);
    TLDatabase db(database.string());
    const auto seen = [&] {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT COUNT(*) FROM observations WHERE app_bundle = ? AND window_title = ?");
            q.bind(1, std::string("org.example.Notes"));
            q.bind(2, std::string(kTitle));
            return q.step() ? q.int64(0) : 0;
        });
    };
    // The program's window may have taken the front as it opened: the
    // user brings the document back.
    EXPECT_TRUE(eventually(90, [&] {
        compositor->focus(kTitle);
        return seen() > 0;
    })) << text(log);
    // Nothing of the program itself is recorded, whichever window was in front.
    const auto own = db.read([&](Connection& c) {
        auto q = c.prepare("SELECT COUNT(*) FROM observations WHERE app_bundle IN ('com.ombrik.app', 'ombrik') OR "
                           "app_name = 'OMBRIK'");
        return q.step() ? q.int64(0) : -1;
    });
    EXPECT_EQ(own, 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, ProgramOnWayland, ::testing::Values("sway", "kwin", "gnome"),
                         [](const auto& info) { return info.param; });

}  // namespace
