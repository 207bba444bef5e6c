#include "AccessibleWindow.hpp"
#include "X11TestSupport.hpp"
#include "support/AccessibilitySwitch.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace tessaloom::testing {
void enableAccessibilityForTests() {
    TestDesktop::get().enableAccessibility();
    if (!Atspi::isTrusted()) Atspi::enable();
}
}  // namespace tessaloom::testing

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Permissions, accessibilityMeansTheBusAnswersAndIsSwitchedOn) {
    TestDesktop::get().enableAccessibility();
    AccessibilitySwitch::set(false);
    TempDir dir;
    ScopedEnv db("TESSALOOM_DB", (dir / "tessaloom.sqlite").c_str());
    AppLog::setTesting(false);

    EXPECT_FALSE(Permissions::accessibility(false));
    AppLog::flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "app.log"));  // asking without prompt logs nothing

    EXPECT_TRUE(Permissions::accessibility(true));  // the request switches it on
    EXPECT_TRUE(Permissions::accessibility(false));
    AppLog::flush();
    AppLog::setTesting(true);
    const std::string log = slurp(dir / "app.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_NE(log.find("접근성 요청 -> 허용됨"), std::string::npos) << log;
}

// Whether the session has an accessibility bus to switch on: none on a
// session bus that cannot start one; one where the session bus would start
// it when asked, which the question itself does not do; one that runs.
TEST(Permissions, anAccessibilityBusIsOneThatRunsOrThatTheSessionWouldStart) {
    const auto running = [](const std::string& address) {
        GDBusConnection* bus = connectToBus(address);
        if (!bus) return false;
        const bool has = nameHasOwner(bus, "org.a11y.Bus", 5000);
        g_object_unref(bus);
        return has;
    };
    {
        PrivateBus bare;
        ASSERT_FALSE(bare.address.empty());
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bare.address.c_str());
        EXPECT_FALSE(Permissions::accessibilityBus());
    }
    {
        // The machine's service files, at-spi2-core's among them.
        SessionBus installed;
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", installed.address().c_str());
        EXPECT_TRUE(Permissions::accessibilityBus());
        EXPECT_FALSE(running(installed.address())) << "asking started the accessibility bus";
    }
    TestDesktop::get().enableAccessibility();
    EXPECT_TRUE(Permissions::accessibilityBus());
}

TEST(Permissions, screenCaptureMeansAReachableXDisplayOutsideWayland) {
    TestDesktop::get();
    EXPECT_TRUE(Permissions::screenRecording());
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_FALSE(Permissions::screenRecording());
    }
    {
        ScopedEnv none("DISPLAY", nullptr);
        EXPECT_FALSE(Permissions::screenRecording());
    }
    EXPECT_EQ(Permissions::paneFromRaw("Privacy_Microphone"), Permissions::Pane::microphone);
    EXPECT_FALSE(Permissions::paneFromRaw("Privacy_Calendars"));
    EXPECT_FALSE(Permissions::paneFromRaw("privacy_microphone"));
}

class AccessibleText : public ::testing::Test {
protected:
    void SetUp() override { enableAccessibilityForTests(); }
    XClient x{TestDesktop::get().display()};
    X11Display display;
    ContextSampler sampler{display};
};

TEST_F(AccessibleText, readsTheWindowsTextOnceEachAndNeverAPassword) {
    AccessibleWindow window("text", "org.example.Notes", "보고서 편집");
    x.activate(window.xid);
    std::optional<AXTextReader::Result> read;
    ASSERT_TRUE(eventually(60, [&] {
        read = sampler.readText(window.process->pid(), "보고서 편집");
        return read && read->text.find("검토 메모") != std::string::npos;
    })) << (read ? read->text : "no text");
    const std::string& text = read->text;
    for (const char* expected : {"분기 보고서 초안", "Quarterly report draft", "저장하기", "검토 메모"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    const auto first = text.find("반복되는 라벨");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("반복되는 라벨", first + 1), std::string::npos);  // twenty labels, kept once
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("\nx\n"), std::string::npos);
    EXPECT_FALSE(read->truncated);
}

TEST_F(AccessibleText, aBrowsersAddressComesFromItsAddressBar) {
    struct Case {
        const char* bar;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"example.org/docs/page", "https://example.org/docs/page"},
        {"  HTTP://Example.org/A  ", "HTTP://Example.org/A"},
        {"how to cook rice", std::nullopt},
    };
    for (const auto& c : cases) {
        AccessibleWindow window("browser", "org.gnome.Epiphany", "Example page", c.bar);
        x.activate(window.xid);
        std::optional<ContextSnapshot> snapshot;
        const bool found = eventually(60, [&] {
            snapshot = sampler.sample(true, true);
            return snapshot && snapshot->pid == window.process->pid() && (snapshot->url || !c.url);
        });
        ASSERT_TRUE(found) << c.bar << " " << (snapshot ? snapshot->appBundle + " " + std::to_string(snapshot->pid) : "none")
                           << " helper " << window.process->pid();
        EXPECT_EQ(snapshot->appBundle, "org.gnome.Epiphany");
        EXPECT_EQ(snapshot->url, c.url) << c.bar;
        EXPECT_EQ(snapshot->windowTitle, "Example page");
    }
}

TEST_F(AccessibleText, anotherApplicationsAddressBarIsNeverSearched) {
    AccessibleWindow window("browser", "org.example.Notes", "Notes", "example.org/page");
    x.activate(window.xid);
    ASSERT_TRUE(eventually(60, [&] { return sampler.readText(window.process->pid()).has_value(); }));
    const auto snapshot = sampler.sample(true, true);
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->url);
}

TEST_F(AccessibleText, withoutAccessibilityOnlyTheWindowManagersFactsRemain) {
    AccessibleWindow window("browser", "org.gnome.Epiphany", "Example page", "example.org/page");
    x.activate(window.xid);
    AccessibilitySwitch::set(false);
    const auto snapshot = sampler.sample(true, true);
    const auto text = sampler.readText(window.process->pid());
    AccessibilitySwitch::set(true);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->windowTitle, "Example page");
    EXPECT_FALSE(snapshot->url);
    EXPECT_FALSE(text);
}

}  // namespace
