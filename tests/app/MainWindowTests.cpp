#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/Shell/WindowPlacement.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <fstream>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::TempDir;
namespace fs = std::filesystem;

// An app state over its own database and defaults in a temporary folder.
struct StateFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    StateFixture() {
        AppStateOptions options = testing::stateOptions(dir, defaults);
        state = std::make_unique<AppState>(std::move(options));
    }
};

TEST(MainWindow, routesEachPhaseAndKeepsARenderingOfIt) {
    StateFixture f;
    AppState& s = *f.state;
    ASSERT_FALSE(s.startupError);
    MainWindow window(s);
    struct Case { const char* name; std::function<void()> set; MainWindow::Route route; };
    const Case cases[] = {
        {"main-window-splash", [] {}, MainWindow::Route::loading},
        {"main-window-login-blocked", [&] {
             s.bootstrapped = true;
             s.phase = AppPhase::login;
             s.connection().loginBlocked = true;
         }, MainWindow::Route::loginBlocked},
        {"main-window-first-run", [&] {
             s.connection().loginBlocked = false;
             s.onboardingStep = OnboardingStep::login;
         }, MainWindow::Route::workspace},
        {"main-window-workspace", [&] {
             s.phase = AppPhase::ready;
             s.onboardingStep.reset();
             s.pendingCount = 12;
             s.connection().codexStatus = {true, "kim@example.com", "plus", std::nullopt};
         }, MainWindow::Route::workspace},
        {"main-window-error", [&] {
             s.startupError = QStringLiteral("OMBRIK이 이미 실행 중이에요. 메뉴 막대의 아이콘을 확인해 주세요.");
         }, MainWindow::Route::startupError},
    };
    for (const auto& c : cases) {
        c.set();
        emit s.changed();
        EXPECT_EQ(window.route(), c.route) << c.name;
        testing::keep(testing::render(window, QSize(1180, 760)), c.name);
    }
}

// The first-run sheet keeps the window at the sheet's size, which tiling
// desktops float; once it is done the window can be sized again.
TEST(MainWindow, theFirstRunSheetHoldsTheWindowAtItsSizeUntilItIsDone) {
    StateFixture f;
    AppState& s = *f.state;
    MainWindow window(s);
    s.bootstrapped = true;
    s.phase = AppPhase::permissions;
    s.onboardingStep = OnboardingStep::permissions;
    emit s.changed();
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.size(), MainWindow::kDefaultSize.boundedTo(window.screen()->availableGeometry().size()));
    s.phase = AppPhase::ready;
    s.onboardingStep.reset();
    emit s.changed();
    EXPECT_EQ(window.minimumSize(), MainWindow::kMinimumSize);
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST(MainWindow, switchingTabsOnTheRailSelectsTheTab) {
    StateFixture f;
    AppState& s = *f.state;
    s.bootstrapped = true;
    s.phase = AppPhase::ready;
    MainWindow window(s);
    emit s.changed();
    s.selectTab(MainTab::settings);
    EXPECT_EQ(s.selectedTab, MainTab::settings);
    EXPECT_EQ(s.screenName(), QStringLiteral("설정 > 일반"));
    s.recordsSection = RecordsSection::history;
    s.selectTab(MainTab::records);
    EXPECT_EQ(s.screenName(), QStringLiteral("정리 > 지난 기록"));
}

// The blocked sign-in card keeps its size: a short window scrolls to it, a
// tall one shows it whole.
// Where a stored frame opens on the screens there are now: whole on the
// screen it covers most, never off every screen, shrunk only to fit.
TEST(WindowPlacement, aStoredFrameOpensWholeOnTheScreensThereAreNow) {
    const QSize minimum(1064, 560);
    const QRect left(0, 0, 1920, 1040), right(1920, 0, 2560, 1400);
    struct Case {
        const char* name;
        QRect stored;
        std::vector<QRect> screens;
        QRect placed;
    };
    const Case cases[] = {
        {"fits: unchanged", {200, 100, 1180, 760}, {left}, {200, 100, 1180, 760}},
        {"on the second screen", {2100, 300, 1180, 760}, {left, right}, {2100, 300, 1180, 760}},
        {"the second screen is gone: centred on the first", {2100, 300, 1180, 760}, {left}, {370, 140, 1180, 760}},
        {"half off the right edge: moved in", {1500, 100, 1180, 760}, {left}, {740, 100, 1180, 760}},
        {"above the top: moved down", {100, -400, 1180, 760}, {left}, {100, 0, 1180, 760}},
        {"across two screens: onto the one it covers most", {1800, 100, 1180, 760}, {left, right}, {1920, 100, 1180, 760}},
        {"taller than a small screen: as tall as it", {0, 0, 1180, 900}, {{0, 0, 1280, 720}}, {0, 0, 1180, 720}},
        {"smaller than the minimum screen: the screen", {0, 0, 1180, 760}, {{0, 0, 1024, 500}}, {0, 0, 1024, 500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowPlacement::onScreens(c.stored, minimum, c.screens, c.screens.front()), c.placed) << c.name;
}

TEST(WindowPlacement, theFrameIsKeptInTheDefaultsFileAndANonFrameReadsAsNone) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    EXPECT_FALSE(WindowPlacement::read(defaults));
    const WindowPlacement::Frame frame{{120, 80, 1300, 820}, true};
    WindowPlacement::write(defaults, frame);
    EXPECT_EQ(WindowPlacement::read(UserDefaults(dir / "defaults.json")), frame);
    for (const char* stored : {R"("1 2 3 4")", R"({"x":1,"y":2,"width":0,"height":5})", R"({"x":1,"y":2,"width":"9","height":5})",
                               R"({"x":1,"y":2})"}) {
        defaults.setJSON(WindowPlacement::kKey, stored);
        EXPECT_FALSE(WindowPlacement::read(defaults)) << stored;
    }
}

TEST(LoginBlockedView, aShortWindowScrollsTheCard) {
    StateFixture f;
    LoginBlockedView view(*f.state);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    view.resize(1180, 560);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    view.resize(1180, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    testing::keep(testing::render(view, QSize(1180, 560)), "login-blocked-short-window");
}

// Each tab draws its own icon, and the records tab shows its dot while a
// filing suggestion waits.
TEST(NavRail, eachTabHasItsIconAndRecordsShowWaitingSuggestions) {
    StateFixture f;
    AppState& s = *f.state;
    s.selectedTab = MainTab::settings;
    NavRail rail(s);
    rail.resize(72, 600);
    rail.apply();
    std::map<QString, QImage> drawn;
    auto button = [&](const QString& name) -> QAbstractButton* {
        for (auto* b : rail.findChildren<QAbstractButton*>())
            if (b->accessibleName() == name) return b;
        return nullptr;
    };
    for (const char* name : {"그래프", "채팅", "정리", "커넥터"}) {
        QAbstractButton* b = button(QString::fromUtf8(name));
        ASSERT_NE(b, nullptr) << name;
        drawn[QString::fromUtf8(name)] = testing::render(*b, b->size());
    }
    for (auto a = drawn.begin(); a != drawn.end(); ++a)
        for (auto b = std::next(a); b != drawn.end(); ++b)
            EXPECT_NE(a->second, b->second) << a->first.toStdString() << " and " << b->first.toStdString();

    const QPoint dotCentre(60 - 17 - 4, 10 + 3);
    auto hasDot = [&] {
        const QImage image = testing::render(*button(QStringLiteral("정리")), QSize(60, 56));
        return QColor(image.pixel(dotCentre)) == Brand::sky;
    };
    EXPECT_FALSE(hasDot());
    FileSuggestion waiting;
    waiting.status = "pending";
    s.files().fileSuggestions.push_back(waiting);
    rail.apply();
    EXPECT_TRUE(hasDot());
    testing::keep(testing::render(rail, QSize(72, 600)), "nav_rail_records_waiting");
}

// The organize button says what waits in words: the activity recorded
// since the last run, counted, before the action.
TEST(TitleBar, theOrganizeButtonSaysWhatWaits) {
    const struct {
        bool running;
        std::optional<bool> result;
        std::int64_t pending;
        const char* text;
    } cases[] = {
        {false, std::nullopt, 0, "지금 정리"},          {false, std::nullopt, 3, "기록 3개 · 지금 정리"},
        {false, std::nullopt, 1200, "기록 1200개 · 지금 정리"}, {true, std::nullopt, 3, "정리하는 중"},
        {false, true, 3, "✓ 지금 정리"},                {false, false, 3, "✕ 지금 정리"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleBar::organizeText(c.running, c.result, c.pending), QString::fromUtf8(c.text)) << c.text;
}

TEST(TitleBar, modelNamesReadAsPeopleWriteThem) {
    struct Case { const char* model; const char* title; };
    const Case cases[] = {{"gpt-5.6-luna", "GPT-5.6 Luna"}, {"gpt-5.4-mini", "GPT-5.4 Mini"},
                          {"gpt-5-codex", "GPT-5 Codex"},   {"claude-3-5-sonnet", "Claude 3.5 Sonnet"},
                          {"4o-mini", "4o Mini"},           {"o3-mini", "O3 Mini"},
                          {"GPT", "GPT"},                   {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(TitleBar::modelTitle(c.model), QString::fromUtf8(c.title)) << c.model;
}

// The dot once tested the chat's own address even while the chat used the
// organizing one; it now tests the address the chat really calls.
TEST(TitleBar, theConnectionFollowsTheAddressTheChatUses) {
    StateFixture f;
    AppState& s = *f.state;
    EXPECT_EQ(TitleBar::connectionLabel(s), "ChatGPT");
    EXPECT_FALSE(TitleBar::connected(s));
    s.connection().codexStatus = {true, std::nullopt, "pro", std::nullopt};
    EXPECT_EQ(TitleBar::connectionLabel(s), "ChatGPT Pro");
    EXPECT_TRUE(TitleBar::connected(s));

    s.settings.llmProvider = "openai";
    s.settings.llmBaseURL = "https://API.Anthropic.com/v1";
    s.settings.chatBaseURL = "";
    EXPECT_EQ(TitleBar::connectionLabel(s), "Claude API");
    EXPECT_TRUE(TitleBar::connected(s));
    s.settings.llmBaseURL = "not a url";
    EXPECT_EQ(TitleBar::connectionLabel(s), "API");
    EXPECT_FALSE(TitleBar::connected(s));
}

TEST(TrayItem, marksShowWhatTheProgramDoes) {
    const QImage idle = TrayItem::icon(false, false, false);
    const QImage tidying = TrayItem::icon(false, false, true);
    const QImage paused = TrayItem::icon(true, false, true);
    EXPECT_NE(idle, tidying);
    EXPECT_NE(tidying, paused);
    EXPECT_EQ(paused, TrayItem::icon(true, true, false));
    testing::keep(idle, "tray-idle");
    testing::keep(tidying, "tray-tidying");
}

// A panel may be black (swaybar, many dark themes) or light: the mark in
// each of its states stands out from both, the eyes cut through it.
TEST(TrayItem, theMarkShowsOnDarkAndLightPanelsAlike) {
    struct Case {
        const char* name;
        bool paused, recording, tidying;
    };
    const Case cases[] = {{"idle", false, false, false},
                          {"recording", false, true, false},
                          {"tidying", false, false, true},
                          {"paused", true, false, false}};
    const auto seen = [](const QImage& icon, QColor panel) {
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(panel);
        QPainter(&shown).drawImage(0, 0, icon);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) >= 80) ++count;
        return count;
    };
    // Each state four times its size, on a black and on a white panel.
    QImage panels(4 * 44 * 4, 2 * 44 * 4, QImage::Format_RGB32);
    QPainter sheet(&panels);
    sheet.fillRect(0, 0, panels.width(), panels.height() / 2, Qt::black);
    sheet.fillRect(0, panels.height() / 2, panels.width(), panels.height() / 2, Qt::white);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QImage icon = TrayItem::icon(c.paused, c.recording, c.tidying);
        EXPECT_GE(seen(icon, Qt::black), 150) << c.name << " on a black panel";
        EXPECT_GE(seen(icon, Qt::white), 150) << c.name << " on a white panel";
        for (int row = 0; row < 2; ++row) sheet.drawImage(QRect(int(i) * 176, row * 176, 176, 176), icon);
    }
    sheet.end();
    testing::keep(panels, QStringLiteral("tray-on-dark-and-light"));
}

TEST(AppState, aSecondStateOnTheSameDatabaseStopsWithTheRunningMessage) {
    StateFixture f;
    AppStateOptions options = testing::stateOptions(f.dir, f.defaults);
    AppState second(std::move(options));
    EXPECT_TRUE(second.lockHeldElsewhere());
    EXPECT_EQ(second.startupError, QStringLiteral("OMBRIK이 이미 실행 중이에요. 메뉴 막대의 아이콘을 확인해 주세요."));
    EXPECT_FALSE(second.hasServices());
    EXPECT_EQ(second.database(), nullptr);
}

TEST(AppState, anUnreadableDatabaseStopsWithTheReasonAndKeepsTheLock) {
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    fs::create_directories(dir / "data");
    { std::ofstream(dir / "data/tessaloom.sqlite") << "this is not a database, but long enough to be read as one....."; }
    AppStateOptions options = testing::stateOptions(dir, defaults);
    AppState state(std::move(options));
    ASSERT_TRUE(state.startupError);
    EXPECT_TRUE(state.startupError->startsWith(QStringLiteral("데이터베이스를 열 수 없습니다: ")));
    EXPECT_FALSE(state.hasServices());
    InstanceLock other = InstanceLock::forDatabase((dir / "data/tessaloom.sqlite").string());
    EXPECT_EQ(other.acquire(), InstanceLock::Result::heldElsewhere);
}

}  // namespace
}  // namespace tessaloom
