// A user of the running program opens the settings tab through the
// accessibility tree, switches automatic organizing off, and finds the
// choice kept in the settings file; with the desktop's accessibility off,
// the permissions and the activity log say what the rows hold.
#include "collectors_x11/AccessibleWindow.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilitySwitch.hpp"
#include "support/ProgramSupport.hpp"
#include "support/RecordingScreens.hpp"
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

// On X with accessibility off, as most desktops leave it, the X server
// names the window in front and its process: a document's window is stored
// with its title, its file and its picture, and the text read from the
// picture; no address, no text of the window's own. The settings' tiles
// and the activity log's notice, read as a screen reader reads them, say
// just that: each thing they say is kept is in the rows, nothing they say
// is not kept is, and they say the title and the document are kept.
TEST(SettingsProgram, withAccessibilityOffThePermissionsAndTheLogSayWhatTheRowsHold) {
    AccessibilityBus a11y;
    AccessibilitySwitch off(false);
    ASSERT_FALSE(Atspi::isTrusted());
    Home home;
    home.showWindowToAssistiveTools();
    const fs::path document = home.home / "회의록.txt";
    std::ofstream(document) << "3분기 회의록";
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json")
        << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)"
        << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
    // A window that shows large text, titled with the file it shows, in front.
    AccessibleWindow notes("ocr", "org.example.Notes", document.string() + " — 메모");
    XClient x(TestDesktop::get().display());
    x.activate(notes.xid);
    Program program(home);
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: ready") != std::string::npos; })) << home.report();
    TLDatabase db(home.database().string());
    using Item = RecordingReach::Item;
    // The program's own window opens over the document's, which the user
    // brings back to the top (with no compositor, a covered window has no
    // picture).
    ASSERT_TRUE(eventually(90, [&] {
        x.raise(notes.xid);
        x.sync();
        const auto stored = storedItems(db);
        return stored.contains(Item::title) && stored.contains(Item::document) && stored.contains(Item::screenshots);
    })) << home.report();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    expectWordsMatchRows(a11y, *app, db,
                         {{Item::title, Claim::kept}, {Item::document, Claim::kept}, {Item::address, Claim::lost}});

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(30), 0);
}

}  // namespace
}  // namespace tessaloom
