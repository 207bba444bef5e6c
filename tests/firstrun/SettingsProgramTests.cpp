// A user of the running program opens the settings tab through the
// accessibility tree, switches automatic organizing off, and finds the
// choice kept in the settings file.
#include "support/AccessibilityBus.hpp"
#include "support/ProgramSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

json storedSettings(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, false).value("tessaloom.settings.v1", json::object());
}

TEST(SettingsProgram, aSwitchFlippedInTheSettingsTabLandsInTheSettingsFile) {
    AccessibilityBus a11y;
    Home home;
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    fs::create_directories(home.config / "Tessaloom");
    const fs::path defaults = home.config / "Tessaloom/defaults.json";
    std::ofstream(defaults) << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
                            << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; })) << home.logText();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    std::optional<Node> tab;
    ASSERT_TRUE(eventually(20, [&] { return (tab = a11y.find(*app, "설정", {"push button", "page tab"})).has_value(); }));
    ASSERT_TRUE(a11y.press(*tab));

    const std::string title = "5분마다 자동으로 정리";
    std::optional<Node> batching;
    ASSERT_TRUE(eventually(20, [&] { return (batching = a11y.find(*app, title, {"check box", "toggle button", "push button"})) &&
               a11y.enabled(*batching); }))
        << "the settings tab did not show its switches";
    EXPECT_TRUE(a11y.checked(*batching));
    ASSERT_TRUE(a11y.press(*batching));
    EXPECT_TRUE(eventually(10, [&] { return storedSettings(defaults).value("batchEnabled", true) == false; }))
        << storedSettings(defaults).dump();
    EXPECT_TRUE(eventually(5, [&] { return !a11y.checked(*batching); }));

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
