// A user of the running program opens the settings tab through the
// accessibility tree, switches automatic organizing off, and finds the
// choice kept in the settings file.
#include "support/AccessibilityBus.hpp"
#include "support/ProgramSupport.hpp"
#include "support/SilentKeyring.hpp"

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

// The running program's switch of automatic organizing, on the settings tab
// opened through the accessibility tree as a screen reader opens it; `app`
// receives the program's node.
std::optional<Node> batchingSwitch(AccessibilityBus& a11y, std::optional<Node>& app) {
    std::optional<Node> tab, batching;
    if (!eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); }) ||
        !eventually(30, [&] { return (tab = a11y.find(*app, "설정", {"push button", "page tab"})).has_value(); }) ||
        !a11y.press(*tab))
        return std::nullopt;
    const bool shown = eventually(30, [&] {
        return (batching = a11y.find(*app, "5분마다 자동으로 정리", {"check box", "toggle button", "push button"})) &&
               a11y.enabled(*batching);
    });
    return shown ? batching : std::nullopt;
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
    const std::optional<Node> batching = batchingSwitch(a11y, app);
    ASSERT_TRUE(batching) << "the settings tab did not show its switches";
    EXPECT_TRUE(a11y.checked(*batching));
    ASSERT_TRUE(a11y.press(*batching));
    EXPECT_TRUE(eventually(10, [&] { return storedSettings(defaults).value("batchEnabled", true) == false; }))
        << storedSettings(defaults).dump();
    EXPECT_TRUE(eventually(5, [&] { return !a11y.checked(*batching); }));

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// A keyring that owns its name and never answers, the settings naming a key
// it keeps: the window stays the user's while the keyring is asked (the
// switch flips and reads back through the accessibility tree, and the
// program reports no wait of its screen), and once the keyring's time is up
// the settings screen says that it does not answer.
TEST(SettingsProgram, aKeyringThatNeverAnswersHoldsNeitherTheWindowNorASettingsChange) {
    // A session of its own, so that no keyring another test started answers.
    SessionBus bus;
    SilentKeyring keyring(bus.address());
    ASSERT_TRUE(keyring.owned);
    bus.startAccessibility(TestDesktop::get().display());
    AccessibilityBus a11y(bus.address());
    Home home;
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    home.extra["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    fs::create_directories(home.config / "Tessaloom");
    const fs::path defaults = home.config / "Tessaloom/defaults.json";
    std::ofstream(defaults) << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
                            << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1",)"
                            << R"("apiKeysSet":["llmAPIKey"]}})";
    Program program(home);
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: ready") != std::string::npos; })) << home.report();

    std::optional<Node> app;
    const std::optional<Node> batching = batchingSwitch(a11y, app);
    ASSERT_TRUE(batching) << "the settings tab did not show its switches\n" << home.report();
    EXPECT_GT(keyring.calls(), 0) << "the program never asked the keyring";

    ASSERT_TRUE(a11y.press(*batching));
    EXPECT_TRUE(eventually(60, [&] { return !a11y.checked(*batching); })) << "the window did not answer";
    EXPECT_TRUE(eventually(60, [&] { return storedSettings(defaults).value("batchEnabled", true) == false; }))
        << storedSettings(defaults).dump();
    EXPECT_EQ(storedSettings(defaults)["apiKeysSet"], json::array({"llmAPIKey"})) << "a key not read is not forgotten";

    std::optional<Node> told;
    EXPECT_TRUE(eventually(150, [&] {
        return (told = a11y.findWhere(*app, [](const std::string& name) { return name.find("키링이 응답하지 않아") != std::string::npos; },
                                      {"label"})).has_value();
    })) << "the settings screen does not say the keyring does not answer\n" << home.report();

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(120), 0);
}

}  // namespace
}  // namespace tessaloom
