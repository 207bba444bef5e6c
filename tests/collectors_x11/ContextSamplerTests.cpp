#include "X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

class SamplerTest : public ::testing::Test {
protected:
    XClient x{TestDesktop::get().display()};
    X11Display display;
    ContextSampler sampler{display};
};

TEST_F(SamplerTest, theActiveWindowNamesItsApplicationTitleProcessAndFrame) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "회의록 — 2분기", .wmInstance = "examplenotes",
                                        .wmClass = "ExampleNotes", .pid = owner->pid(), .x = 40, .y = 60,
                                        .width = 640, .height = 480});
    x.activate(window);

    const auto snapshot = sampler.sample(true, true);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->appBundle, "org.example.Notes");  // found through StartupWMClass
    EXPECT_EQ(snapshot->appName, "예제 노트");
    EXPECT_EQ(snapshot->windowTitle, "회의록 — 2분기");
    EXPECT_EQ(snapshot->pid, owner->pid());
    EXPECT_EQ(snapshot->windowFrame, (Rect{40, 60, 640, 480}));
    EXPECT_EQ(snapshot->screenWindowID, window);
    EXPECT_FALSE(snapshot->url);

    // Without a reason to capture, the window's number stays out.
    EXPECT_FALSE(sampler.sample(true, false)->screenWindowID);

    x.setTitle(window, "회의록 — 3분기");
    EXPECT_EQ(sampler.sample(true, true)->windowTitle, "회의록 — 3분기");
    // What a program printed into a terminal's title comes as one line.
    x.setTitle(window, "빌드 \x1b[32m완료\x07\n다음");
    EXPECT_EQ(sampler.sample(true, true)->windowTitle, "빌드 [32m완료 다음");
}

// An editor that names its file only in its title: the file is the
// window's document when it exists in the home folder; a browser's title
// never names one.
TEST_F(SamplerTest, aTitleThatNamesAnExistingFileGivesTheDocument) {
    TempDir dir;
    ContextSampler sampler(display, {}, {dir.path(), dir / "recently-used.xbel", "/proc", {}});
    const auto file = dir / "회의록.txt";
    std::ofstream(file) << "메모";
    auto owner = sleeper();
    struct Case {
        std::string title;
        const char* wmClass;
        std::optional<std::string> docPath;
    };
    const Case cases[] = {
        {file.string() + " - Mousepad", "Mousepad", file.string()},
        {"회의록.txt (" + dir.path().string() + ") - VIM", "XTerm", file.string()},
        {(dir / "없는 파일.txt").string() + " - Mousepad", "Mousepad", std::nullopt},
        {file.string() + " - Mozilla Firefox", "firefox", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto window = x.createWindow({.title = c.title, .wmClass = c.wmClass, .pid = owner->pid()});
        x.activate(window);
        const auto snapshot = sampler.sample(true, false);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->docPath, c.docPath) << c.title;
        x.destroy(window);
    }
}

TEST_F(SamplerTest, anOlderProgramsTitleIsDecodedByItsType) {
    struct Case {
        const char* type;
        std::string bytes;
        const char* title;
    };
    const Case cases[] = {
        {"COMPOUND_TEXT",
         "\x1b$(C:P1b\x1b(B \x1b$(C:80m<-\x1b(B \x1b$(CCJ>H\x1b(B - \x1b$(C8^8p",
         "분기 보고서 초안 - 메모"},
        {"STRING", "Caf\xe9 \xbb Men\xfc", "Café » Menü"},
        {"UTF8_STRING", "회의록 — 메모", "회의록 — 메모"},
    };
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "창", .wmClass = "xterm", .pid = owner->pid()});
    x.activate(window);
    for (const auto& c : cases) {
        x.setLegacyTitle(window, c.type, c.bytes);
        const auto snapshot = sampler.sample(true, true);
        ASSERT_TRUE(snapshot) << c.type;
        EXPECT_EQ(snapshot->windowTitle, c.title) << c.type;
    }
}

TEST_F(SamplerTest, identityFallsBackFromSandboxToClassToUnknown) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> wmClass;
        const char* bundle;
        const char* name;
    };
    const Case cases[] = {
        {{{"FLATPAK_ID", "org.example.Web"}}, "Whatever", "org.example.Web", "Example Web"},
        {{}, "SomeTool", "sometool", "SomeTool"},
        {{}, std::nullopt, "unknown.sleep", "sleep"},
    };
    for (const auto& c : cases) {
        auto owner = sleeper(c.env);
        const auto window = x.createWindow({.title = "창", .wmInstance = c.wmClass, .wmClass = c.wmClass,
                                            .pid = owner->pid()});
        x.activate(window);
        const auto snapshot = sampler.sample(true, true);
        ASSERT_TRUE(snapshot) << c.bundle;
        EXPECT_EQ(snapshot->appBundle, c.bundle);
        EXPECT_EQ(snapshot->appName, c.name) << c.bundle;
        x.destroy(window);
    }
}

TEST_F(SamplerTest, noActiveWindowGivesNoSnapshotAndOwnWindowsGiveOnlyTheApplication) {
    x.activate(std::nullopt);
    EXPECT_FALSE(sampler.sample(true, true));

    // A window of this very process: only who it is, nothing of the window.
    const auto own = x.createWindow({.title = "설정", .wmClass = "ombrik", .pid = ::getpid()});
    x.activate(own);
    const auto snapshot = sampler.sample(true, true);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->appBundle, PrivacyFilter::selfBundle());
    EXPECT_FALSE(snapshot->windowTitle);
    EXPECT_FALSE(snapshot->windowFrame);
    EXPECT_FALSE(snapshot->screenWindowID);
}

TEST_F(SamplerTest, anExcludedApplicationIsNamedAndNothingElseIsAsked) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "Vault — bank", .wmInstance = "keepassxc", .wmClass = "KeePassXC",
                                        .pid = owner->pid()});
    x.activate(window);
    const PrivacyFilter filter;
    const auto snapshot = sampler.sample(true, true, &filter);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->appBundle, "keepassxc");
    EXPECT_FALSE(snapshot->windowTitle);
    EXPECT_FALSE(snapshot->windowFrame);
    EXPECT_FALSE(snapshot->screenWindowID);
}

TEST_F(SamplerTest, idleTimeGrowsWithoutInputAndRestartsWithIt) {
    x.fakeInput();
    ASSERT_TRUE(display.ensureConnected());
    ::usleep(600'000);
    const double before = IdleMonitor::secondsSinceLastInput(display);
    EXPECT_GE(before, 0.5);
    x.fakeInput();
    EXPECT_LT(IdleMonitor::secondsSinceLastInput(display), before);
}

// --- capture

class CaptureTest : public SamplerTest {};

TEST_F(CaptureTest, capturesTheWindowItselfEvenWhereAnotherLiesOverIt) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "Report", .wmClass = "Editor", .pid = owner->pid(), .x = 0, .y = 0,
                                        .width = 300, .height = 200, .color = 0xff0000});
    ScreenCapturer capturer(display);
    ContextSnapshot snapshot{.appBundle = "editor", .appName = "Editor", .windowTitle = "Report", .pid = owner->pid(),
                             .screenWindowID = window};
    const PrivacyFilter filter;
    ASSERT_TRUE(capturer.capture(snapshot, filter, 1600));  // the window is now kept off screen too
    x.fill(window, 0xff0000);

    // An excluded application's window now covers half of it.
    auto secret = sleeper();
    const auto cover = x.createWindow({.title = "Vault", .wmClass = "KeePassXC", .pid = secret->pid(), .x = 150, .y = 0,
                                       .width = 300, .height = 200, .color = 0x0000ff});
    x.raise(cover);

    const auto image = capturer.capture(snapshot, filter, 1600);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 300);
    ASSERT_EQ(image->height, 200);
    for (int y = 0; y < image->height; y += 20) {
        for (int x0 = 0; x0 < image->width; x0 += 20) {
            const std::uint8_t* p = image->row(y) + x0 * 4;
            ASSERT_EQ(p[0], 0) << x0 << "," << y;    // no blue
            ASSERT_EQ(p[2], 255) << x0 << "," << y;  // all red
        }
    }

    // The covering window itself is never captured.
    ContextSnapshot vault{.appBundle = "keepassxc", .appName = "KeePassXC", .windowTitle = "Vault",
                          .pid = secret->pid(), .screenWindowID = cover};
    EXPECT_FALSE(capturer.capture(vault, filter, 1600));
}

TEST_F(CaptureTest, aCoveredWindowNeverShowsWhatLiesOverIt) {
    // Without a compositing manager a window is kept off screen from its
    // first capture on, starting from what the screen showed; this one (no
    // background, an idle client) never paints over that copy.
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "Notes", .wmClass = "Editor", .pid = owner->pid(), .x = 0, .y = 0,
                                        .width = 200, .height = 100, .color = 0xff0000, .noBackground = true});
    auto secret = sleeper();
    const auto cover = x.createWindow({.title = "Vault", .wmClass = "KeePassXC", .pid = secret->pid(), .x = 100, .y = 0,
                                       .width = 200, .height = 100, .color = 0x0000ff});
    x.raise(cover);
    ScreenCapturer capturer(display);
    const ContextSnapshot snapshot{.appBundle = "editor", .appName = "Editor", .windowTitle = "Notes",
                                   .pid = owner->pid(), .screenWindowID = window};
    const PrivacyFilter filter;
    auto expectNoBlue = [](const std::optional<Image>& image) {
        if (!image) return;  // no picture at all is allowed; a wrong one is not
        for (int y = 0; y < image->height; y += 10)
            for (int x0 = 0; x0 < image->width; x0 += 10) ASSERT_EQ(image->row(y)[x0 * 4], 0) << x0 << "," << y;
    };
    for (int attempt = 0; attempt < 3; ++attempt) expectNoBlue(capturer.capture(snapshot, filter, 1600));

    // In front and drawn, it is captured, and stays its own once covered
    // again, also after being hidden and shown again under the cover.
    x.raise(window);
    x.fill(window, 0xff0000);
    ASSERT_TRUE(capturer.capture(snapshot, filter, 1600));
    x.raise(cover);
    const auto covered = capturer.capture(snapshot, filter, 1600);
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->row(50)[150 * 4 + 2], 255);
    expectNoBlue(covered);
    x.unmap(window);
    x.map(window);
    x.raise(cover);
    for (int attempt = 0; attempt < 2; ++attempt) expectNoBlue(capturer.capture(snapshot, filter, 1600));
}

TEST(CaptureWithoutComposite, aCoveredWindowIsNotCapturedAndAnUncoveredOneIs) {
    Xvfb server(std::nullopt, 800, 600, {"-extension", "Composite"});
    XClient x(server.name());
    X11Display display(server.name());
    ScreenCapturer capturer(display);
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "Notes", .wmClass = "Editor", .pid = owner->pid(), .x = 0, .y = 0,
                                        .width = 200, .height = 100, .color = 0xff0000});
    auto secret = sleeper();
    const auto cover = x.createWindow({.title = "Vault", .wmClass = "KeePassXC", .pid = secret->pid(), .x = 100, .y = 50,
                                       .width = 200, .height = 100, .color = 0x0000ff});
    const ContextSnapshot snapshot{.appBundle = "editor", .appName = "Editor", .windowTitle = "Notes",
                                   .pid = owner->pid(), .screenWindowID = window};
    EXPECT_FALSE(capturer.capture(snapshot, PrivacyFilter{}, 1600));
    x.raise(window);
    x.fill(window, 0xff0000);
    const auto image = capturer.capture(snapshot, PrivacyFilter{}, 1600);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->row(75)[150 * 4 + 2], 255);
    EXPECT_EQ(image->row(75)[150 * 4], 0);
    (void)cover;
}

TEST_F(CaptureTest, wideWindowsAreScaledDownAndNarrowOnesKeptWhole) {
    auto owner = sleeper();
    ScreenCapturer capturer(display);
    const PrivacyFilter filter;
    auto shot = [&](std::uint32_t id, const char* title) {
        return capturer.capture({.appBundle = "editor", .appName = "Editor", .windowTitle = title, .pid = owner->pid(),
                                 .screenWindowID = id},
                                filter, 1600);
    };
    const auto wide = x.createWindow({.title = "Wide", .wmClass = "Editor", .pid = owner->pid(), .x = 0, .y = 0,
                                      .width = 2400, .height = 1000});
    const auto w = shot(wide, "Wide");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->width, 1600);
    EXPECT_EQ(w->height, 666);
    const auto narrow = x.createWindow({.title = "Narrow", .wmClass = "Editor", .pid = owner->pid(), .x = 0, .y = 0,
                                        .width = 1000, .height = 700});
    const auto n = shot(narrow, "Narrow");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->width, 1000);
    EXPECT_EQ(n->height, 700);
}

TEST_F(CaptureTest, theHashOfACapturedGradientIsAllOnesAndChangesWithTheScreen) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "Chart", .wmClass = "Editor", .pid = owner->pid(), .x = 0, .y = 0,
                                        .width = 360, .height = 240});
    ScreenCapturer capturer(display);
    const PrivacyFilter filter;
    const ContextSnapshot snapshot{.appBundle = "editor", .appName = "Editor", .windowTitle = "Chart",
                                   .pid = owner->pid(), .screenWindowID = window};
    ASSERT_TRUE(capturer.capture(snapshot, filter, 1600));
    x.fillGradient(window, 360, 240);
    const auto gradient = capturer.capture(snapshot, filter, 1600);
    ASSERT_TRUE(gradient);
    EXPECT_EQ(ScreenCapturer::differenceHash(*gradient), ~std::uint64_t{0});
    x.fill(window, 0x808080);
    const auto flat = capturer.capture(snapshot, filter, 1600);
    ASSERT_TRUE(flat);
    EXPECT_EQ(ScreenCapturer::differenceHash(*flat), 0u);
}

TEST_F(CaptureTest, aWindowThatIsGoneIsNotCaptured) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "Temp", .wmClass = "Editor", .pid = owner->pid()});
    x.destroy(window);
    ScreenCapturer capturer(display);
    EXPECT_FALSE(capturer.capture({.appBundle = "editor", .appName = "Editor", .windowTitle = "Temp",
                                   .pid = owner->pid(), .screenWindowID = window},
                                  PrivacyFilter{}, 1600));
}

}  // namespace
