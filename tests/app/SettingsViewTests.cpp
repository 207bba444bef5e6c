// The settings page over a real app state on a temporary home: every edit
// lands in the defaults file at once, refused input never does.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Desktop/DesktopIntegration.hpp"
#include "TessaloomApp/State/GnomeExtensionAccess.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Settings/ConnectionSection.hpp"
#include "TessaloomApp/Views/Settings/ConnectionWidgets.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/Settings/ExcludedAppsView.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "WidgetTestSupport.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/PrivateBus.hpp"
#include "app/RecordingDesktops.hpp"
#include "support/ShellSettings.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tessaloom {
namespace {
using namespace tessaloom::testing;
using json = nlohmann::json;

struct Page {
    TempDir dir;
    // Put back before the folder goes: Qt and the sound server's client write
    // into the configuration folder at the end of the process.
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsView> view;

    explicit Page(const std::string& settingsJSON, SettingsSection section = SettingsSection::general) {
        defaults.setBool("tessaloom.onboardingCompleted", true);
        defaults.setJSON("tessaloom.settings.v1", settingsJSON);
        AppStateOptions options = stateOptions(dir, defaults);
        options.collectorEnvironment.displayName = "";
        state = std::make_unique<AppState>(std::move(options));
        state->settingsSection = section;
        view = std::make_unique<SettingsView>(*state);
        view->resize(1100, 800);
        view->show();
        QCoreApplication::processEvents();
    }
    json stored() const {
        std::ifstream in(dir / "defaults.json");
        std::stringstream s;
        s << in.rdbuf();
        return json::parse(s.str(), nullptr, false).value("tessaloom.settings.v1", json::object());
    }
    template <class T>
    T* named(const QString& name) const {
        for (auto* w : view->findChildren<T*>())
            if (w->accessibleName() == name && w->isVisibleTo(view.get())) return w;
        return nullptr;
    }
};

void choose(BrandMenu* menu, const QString& value) {
    QMenu* m = menu->buildMenu();
    for (QAction* a : m->actions())
        if (menu->options()[std::size_t(m->actions().indexOf(a))].first == value) a->trigger();
    delete m;
}

// On GNOME under Wayland the extension has a switch of its own: on installs
// it (GNOME loads it at the next login), off removes it and takes it out of
// the Shell's settings. Outside GNOME, with no copy installed, there is no
// switch.
TEST(SettingsView, theGnomeExtensionSwitchInstallsAndRemovesIt) {
    ShellSettings shell;
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home / "data").c_str());
    const auto folder = home / "data/gnome-shell/extensions" / std::string(Wayland::GnomeExtension::uuid);
    ScopedEnv wayland("WAYLAND_DISPLAY", (home / "wayland-9").c_str());
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    auto desktop = std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME");
    Page page("{}");
    page.view->gnomeExtension().refresh();
    ASSERT_TRUE(settle([&] { return page.view->gnomeBox()->isVisibleTo(page.view.get()); }));
    BrandSwitch* toggle = page.view->gnomeSwitch();
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("GNOME Shell 확장"));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(page.view->gnomeNote()->text().contains(QStringLiteral("다음 로그인부터")));

    toggle->click();
    ASSERT_TRUE(settle([&] { return page.view->gnomeExtension().installed() && !page.view->gnomeExtension().busy(); }));
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(std::filesystem::exists(folder / "extension.js"));
    EXPECT_TRUE(page.view->gnomeNote()->text().contains(QStringLiteral("다음 로그인부터 확장을 켜요")));
    keep(render(*page.view), "settings-gnome-waiting");

    toggle->click();
    ASSERT_TRUE(settle([&] { return !page.view->gnomeExtension().installed() && !page.view->gnomeExtension().busy(); }));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Wayland::GnomeExtension::state(), Wayland::GnomeExtension::State::absent);

    // The GNOME value goes back first: made first, the KDE one would find it
    // and put it back when the test ends, and its going would leave the
    // value before the test.
    desktop.reset();
    desktop = std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "KDE");
    page.view->gnomeExtension().refresh();
    EXPECT_TRUE(settle([&] { return !page.view->gnomeBox()->isVisibleTo(page.view.get()); }));
}

TEST(SettingsView, theAISectionAlignsChatWithOrganizingAndSplittingKeepsItsModels) {
    Page p(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1","llmModel":"org-model",
               "chatProvider":"codex","chatBaseURL":"http://old.example/v1","chatSameAsOrganize":true,
               "chatModel":"old-chat"})",
           SettingsSection::ai);
    // Shown: chat takes the organizing connection, and the file says so.
    EXPECT_EQ(p.state->settings.chatProvider, "openai");
    EXPECT_EQ(p.state->settings.chatBaseURL, "http://127.0.0.1:9/v1");
    EXPECT_EQ(p.stored().value("chatBaseURL", ""), "http://127.0.0.1:9/v1");

    p.named<SettingPill>(QStringLiteral("따로 고르기"))->click();
    EXPECT_FALSE(p.state->settings.chatSameAsOrganize);
    EXPECT_EQ(p.state->settings.chatModel, "org-model") << "chat starts on the organizer's model";
    p.named<SettingPill>(QStringLiteral("정리 모델과 같이"))->click();
    EXPECT_EQ(p.state->settings.chatModel, "org-model");
    EXPECT_TRUE(p.stored().value("chatSameAsOrganize", false));

    // One method for both, saved at once.
    choose(p.view->connection()->providerMenu(), QStringLiteral("codex"));
    EXPECT_EQ(p.state->settings.llmProvider, "codex");
    EXPECT_EQ(p.state->settings.chatProvider, "codex");
    EXPECT_EQ(p.stored().value("llmProvider", ""), "codex");
    keep(render(*p.view), "settings-ai-codex");
}

TEST(SettingsView, refusedAddressesAndKeysAreNeverSaved) {
    Page p(R"({"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"})", SettingsSection::ai);
    auto* section = p.view->connection();
    QLineEdit* address = section->addressField()->field();
    struct Case {
        std::string text;
        const char* message;
    };
    const std::vector<Case> refused = {
        {std::string(1 << 20, 'h'), "주소가 너무 길어요. 2048자 이하로 넣어 주세요."},
        {"ftp://example.com/v1", "http:// 또는 https://로 시작하는 서버 주소를 넣어 주세요."},
        {"http://exa\x01mple.com", "줄바꿈이나 제어 문자는 넣을 수 없어요."},
    };
    for (const auto& c : refused) {
        address->clear();
        address->insert(QString::fromStdString(c.text));
        EXPECT_TRUE(section->problemLine()->isVisibleTo(p.view.get())) << c.message;
        EXPECT_EQ(section->problemLine()->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(p.state->settings.llmBaseURL, "http://127.0.0.1:9/v1");
    }
    const std::string stored = p.stored().value("llmBaseURL", "");
    EXPECT_TRUE(stored.empty() || stored == "http://127.0.0.1:9/v1") << stored.substr(0, 40);

    QLineEdit* key = section->keyField()->field();
    key->insert(QStringLiteral("sk-one\ttwo"));
    emit key->editingFinished();
    EXPECT_TRUE(p.state->settings.llmAPIKey.empty());
    // A key of blanks could never be sent; it used to replace the kept key.
    p.state->settings.llmAPIKey = "sk-kept";
    for (const char* blanks : {" ", "   ", " \t "}) {
        key->clear();
        key->insert(QString::fromUtf8(blanks));
        emit key->editingFinished();
        EXPECT_EQ(p.state->settings.llmAPIKey, "sk-kept") << '"' << blanks << '"';
        EXPECT_TRUE(key->text().isEmpty());
    }

    address->clear();
    address->insert(QStringLiteral(" http://127.0.0.1:9/v2 "));
    EXPECT_FALSE(section->problemLine()->isVisibleTo(p.view.get()));
    EXPECT_EQ(p.state->settings.llmBaseURL, "http://127.0.0.1:9/v2");
    EXPECT_EQ(p.state->settings.chatBaseURL, "http://127.0.0.1:9/v2");
    EXPECT_EQ(p.stored().value("llmBaseURL", ""), "http://127.0.0.1:9/v2");
}

// The accessibility tile, the activity log's notice and the screen tile say
// what the collectors store on this desktop with these switches: each thing
// a sentence names is kept or not as it says, and with accessibility off the
// accessibility tile and the notice name what switching it on would bring
// and what is kept without it (titles and documents, where the desktop
// names the windows), on each desktop as the collectors report it
// (RecordingDesktops). The Shell's word on the program's extension
// is given with the collectors' status, as both reach the page. Starting
// the program again is asked for only where it may help: on KDE, whose
// script a new start may load while accessibility stands in.
TEST(SettingsView, thePermissionTilesAndTheLogsNoticeSayWhatThisDesktopKeeps) {
    using Item = RecordingReach::Item;
    namespace Extension = Wayland::GnomeExtension;
    for (const RecordingDesktop& d : recordingDesktops())
        for (const bool accessibility : {false, true})
            for (const bool screenshots : {true, false}) {
                SCOPED_TRACE(std::string(d.name) + (accessibility ? ", accessibility on" : ", accessibility off") +
                             (screenshots ? ", screenshots on" : ", screenshots off"));
                const std::set<Item> stored = d.stored(accessibility, screenshots), once = d.stored(true, screenshots);
                TempDir runtime;
                ScopedEnv type("XDG_SESSION_TYPE", d.current ? "wayland" : "x11");
                ScopedEnv wayland("WAYLAND_DISPLAY", d.current ? (runtime / "wayland-9").c_str() : nullptr);
                ScopedEnv desktop("XDG_CURRENT_DESKTOP", d.current);
                Page p(screenshots ? R"({"captureScreenshots":true})" : R"({"captureScreenshots":false})");
                // What the Shell says, given as it reaches the page: no read
                // of the desktop's own comes after it.
                p.view->gnomeExtension().setFixed(d.shell.has_value(), d.shell.value_or(Extension::Status{}));
                // What the collectors found, taken as the screens take it.
                CollectorStatus& status = p.state->status;
                status.running = true;
                status.accessibility = accessibility;
                status.windowsNamedBy = d.namer(accessibility);
                status.accessibilityStandsIn = d.current != nullptr;
                status.screenRecording = d.pictured;
                status.idleTold = d.idle(accessibility);
                status.helperAway = d.helperAway;
                emit p.state->changed();
                ActivityLogView log(*p.state, false);
                log.show();

                PermissionTile* access = p.view->tile(0);
                PermissionTile* screen = p.view->tile(1);
                ASSERT_TRUE(access && screen);
                const QString notice = log.notice()->isHidden() ? QString() : log.noticeText()->text();
                for (const QString& text : {access->detail()->text(), notice, screen->detail()->text()})
                    expectTrue(text, stored, once);

                // The accessibility tile and the notice name what switching
                // accessibility on brings and what is kept without it.
                std::set<Item> brings;
                for (const Item item : {Item::app, Item::title, Item::address, Item::document, Item::windowText})
                    if (once.contains(item) && !stored.contains(item)) brings.insert(item);
                EXPECT_EQ(!notice.isEmpty(), !brings.empty()) << notice.toStdString();
                for (const QString& text : {access->detail()->text(), notice}) {
                    if (text.isEmpty()) continue;
                    for (const Item item : brings)
                        EXPECT_TRUE(says(text, item, Claim::lost)) << nameOf(item) << ": " << text.toStdString();
                    for (const Item item : {Item::title, Item::document}) {
                        if (stored.contains(item)) {
                            EXPECT_TRUE(says(text, item, Claim::kept)) << nameOf(item) << ": " << text.toStdString();
                        }
                    }
                }
                if (accessibility) {
                    for (const Item item : {Item::title, Item::address, Item::document, Item::windowText})
                        EXPECT_TRUE(says(access->detail()->text(), item, Claim::kept))
                            << nameOf(item) << ": " << access->detail()->text().toStdString();
                }
                EXPECT_TRUE(says(screen->detail()->text(), Item::screenshots,
                                 stored.contains(Item::screenshots) ? Claim::kept : Claim::lost))
                    << screen->detail()->text().toStdString();

                EXPECT_EQ(access->granted(), accessibility);
                EXPECT_EQ(screen->granted(), d.pictured);
                // Only GNOME or X can picture windows once the user acts:
                // elsewhere the tile says it cannot be had.
                const bool available = d.pictured || !d.current || d.shell;
                bool word = false;
                for (auto* label : screen->findChildren<QLabel*>())
                    word |= label->text() == (d.pictured ? QStringLiteral("허용됨")
                                              : available ? QStringLiteral("꺼짐")
                                                          : QStringLiteral("쓸 수 없음"));
                EXPECT_TRUE(word);
                EXPECT_EQ(screen->button()->isVisibleTo(screen),
                          !d.pictured && (!d.current || (d.shell && d.shell->state == Extension::State::absent)));
                EXPECT_EQ(p.view->restartHint()->isVisibleTo(p.view.get()), accessibility && d.restartOn);
                if (!accessibility && screenshots && (!d.current || std::string_view(d.current) == "sway")) {
                    const QString name = QStringLiteral("settings-permissions-") + (d.current ? "sway" : "x11");
                    keep(render(*p.view, QSize(1100, 800)), name);
                }
            }
}

// Switching accessibility on waits on the accessibility bus: the tile asks on
// a worker and says so meanwhile. A session bus with no accessibility bus is
// said on the tile with what the user can do: the desktop's settings would
// not help, and stay closed where the desktop has them.
TEST(SettingsView, theAccessibilityTileAsksOffTheWindowAndSaysWhenItDidNotTake) {
    for (const bool settingsProgram : {false, true}) {
        SCOPED_TRACE(settingsProgram ? "GNOME's settings installed" : "no settings program");
        PrivateBus bus;
        ASSERT_FALSE(bus.address.empty());
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str());
        TempDir programs;
        const auto opened = programs / "opened";
        if (settingsProgram) {
            std::ofstream(programs / "gnome-control-center") << "#!/bin/sh\necho \"$@\" > " << opened.string() << "\n";
            std::filesystem::permissions(programs / "gnome-control-center", std::filesystem::perms::owner_all);
        }
        ScopedEnv path("PATH", programs.path().c_str());
        Page p("{}");
        p.state->status.accessibility = false;
        p.view->apply();
        PermissionTile* tile = p.view->tile(0);
        ASSERT_TRUE(tile);
        emit tile->requested();
        EXPECT_EQ(tile->detail()->text(), QStringLiteral("접근성을 켜는 중…"));
        EXPECT_FALSE(tile->button()->isVisibleTo(tile));
        ASSERT_TRUE(settle([&] { return tile->button()->isVisibleTo(tile); }, 30000));
        EXPECT_EQ(tile->detail()->text().toStdString(),
                  "접근성 버스가 없어 켜지 못했어요. at-spi2-core를 설치하고 다시 로그인한 뒤 켜 주세요.");
        EXPECT_FALSE(std::filesystem::exists(opened));
    }
}

// The judge's own server: its address and key are typed into the settings'
// field look, like every other field of the section, and what is typed is
// saved.
TEST(SettingsView, theJudgeServerFieldsAreTheSectionsOwnFields) {
    Page p(R"({"judgeGPTProvider":"openai","judgeBaseURL":"http://127.0.0.1:9/v1"})", SettingsSection::ai);
    QLineEdit* address = p.named<QLineEdit>(QStringLiteral("판단 API 주소"));
    QLineEdit* key = p.named<QLineEdit>(QStringLiteral("판단 API 키"));
    ASSERT_TRUE(address && key);
    for (QLineEdit* field : {address, key}) {
        EXPECT_TRUE(qobject_cast<BrandInput*>(field->parentWidget())) << field->accessibleName().toStdString();
        EXPECT_FALSE(field->hasFrame());
    }
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(address->text(), QStringLiteral("http://127.0.0.1:9/v1"));
    address->selectAll();
    QTest::keyClicks(address, QStringLiteral("http://127.0.0.1:8080/v1"));
    EXPECT_EQ(p.state->settings.judgeBaseURL, "http://127.0.0.1:8080/v1");
}

TEST(SettingsView, collectionSwitchesSaveAndCardsWaitForScreenshots) {
    Page p("{}");
    p.state->status.screenRecording = true;
    p.view->apply();
    auto* screenshots = p.view->switchTitled(QStringLiteral("스크린샷 저장"));
    auto* cards = p.view->switchTitled(QStringLiteral("화면 내용 기록"));
    screenshots->click();
    EXPECT_FALSE(p.state->settings.captureScreenshots);
    EXPECT_FALSE(p.stored().value("captureScreenshots", true));
    EXPECT_FALSE(cards->isEnabled());
    EXPECT_TRUE(cards->isChecked()) << "the stored choice stays while it waits";
    p.view->switchTitled(QStringLiteral("5분마다 자동으로 정리"))->click();
    EXPECT_FALSE(p.stored().value("batchEnabled", true));
    keep(render(*p.view), "settings-general");
    for (auto* scroll : p.view->findChildren<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    keep(render(*p.view), "settings-general-end");
}

// Where the desktop pictures no window (sway and the other wlroots
// desktops, weston, GNOME without the extension) the screenshot switch is
// off and cannot be turned on, and so is the screen memory cards' switch,
// which needs the screenshots: both show off, whatever is stored, and the
// line that says why stands between them, right under the screenshot switch.
// The user's own choices stay stored and show again once windows can be
// pictured.
TEST(SettingsView, theScreenshotSwitchIsOffWhereNoWindowCanBePictured) {
    TempDir runtime;
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    ScopedEnv wayland("WAYLAND_DISPLAY", (runtime / "wayland-9").c_str());
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "sway");
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored on" : "stored off");
        Page p(stored ? R"({"captureScreenshots":true})" : R"({"captureScreenshots":false})");
        auto* screenshots = p.view->switchTitled(QStringLiteral("스크린샷 저장"));
        auto* cards = p.view->switchTitled(QStringLiteral("화면 내용 기록"));
        // A widget's place in the page.
        const auto place = [&](QWidget* w) { return QRect(w->mapTo(p.view.get(), QPoint(0, 0)), w->size()); };
        for (const bool screen : {false, true, false, true}) {
            SCOPED_TRACE(screen ? "windows pictured" : "no window pictured");
            p.state->status.screenRecording = screen;
            p.view->apply();
            QCoreApplication::processEvents();
            EXPECT_EQ(screenshots->isChecked(), stored && screen);
            EXPECT_EQ(screenshots->isEnabled(), screen);
            EXPECT_EQ(cards->isChecked(), screen) << "cards are stored on";
            EXPECT_EQ(cards->isEnabled(), stored && screen);
            EXPECT_EQ(p.view->picturesNote()->isVisibleTo(p.view.get()), !screen);
            EXPECT_EQ(p.state->settings.captureScreenshots, stored);
            EXPECT_TRUE(p.state->settings.screenCards);
            EXPECT_EQ(p.stored().value("captureScreenshots", !stored), stored);
            if (!screen) {
                const QRect note = place(p.view->picturesNote());
                EXPECT_EQ(note.top(), place(screenshots->parentWidget()).bottom() + 1);
                EXPECT_EQ(place(cards->parentWidget()).top(), note.bottom() + 1);
            }
            if (stored && !screen) {
                for (auto* scroll : p.view->findChildren<QScrollArea*>())
                    scroll->ensureWidgetVisible(p.view->picturesNote());
                keep(render(*p.view), "settings-general-no-pictures");
            }
        }
        EXPECT_EQ(p.view->picturesNote()->text(),
                  QStringLiteral("이 데스크톱에서는 창을 찍을 수 없어 스크린샷 저장과 화면 내용 기록을 쓸 수 없어요."));
        // A press is the user's choice again where windows can be pictured.
        screenshots->click();
        EXPECT_EQ(p.state->settings.captureScreenshots, !stored);
        EXPECT_EQ(p.stored().value("captureScreenshots", stored), !stored);
    }
}

// The storage settings close the privacy part; the activity log exists only
// while its section is shown, so each visit starts a fresh log.
TEST(SettingsView, storageFollowsTheExcludedAppsAndTheLogLivesWithItsSection) {
    Page p("{}");
    auto* storage = p.view->storageSlot()->findChild<StorageSettingsView*>();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->isVisibleTo(p.view.get()));
    EXPECT_GT(storage->mapTo(p.view.get(), QPoint()).y(), p.view->excludedApps()->mapTo(p.view.get(), QPoint()).y());
    EXPECT_EQ(p.view->activityLog(), nullptr);

    const auto select = [&](SettingsSection section) {
        p.state->settingsSection = section;
        emit p.state->changed();
        QCoreApplication::processEvents();
    };
    select(SettingsSection::activity);
    QPointer<ActivityLogView> first = p.view->activityLog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentWidget(), p.view->activitySlot());
    EXPECT_TRUE(first->isVisibleTo(p.view.get()));
    select(SettingsSection::ai);
    EXPECT_EQ(p.view->activityLog(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the log outlived its section";
    select(SettingsSection::activity);
    EXPECT_NE(p.view->activityLog(), nullptr);
}

TEST(SettingsView, theLoginItemChangesOnlyOnceItsStateWasRead) {
    Page p("{}");
    auto* login = p.view->switchTitled(QStringLiteral("로그인 시 자동 실행"));
    const auto entry = DesktopIntegration::loginItemEntry();
    ASSERT_EQ(entry, p.dir / "config/autostart/ombrik.desktop");
    EXPECT_FALSE(login->isEnabled());
    ASSERT_TRUE(settle([&] { return p.view->launchStatusLoaded(); }, 30000));
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(std::filesystem::exists(entry));
    login->click();
    EXPECT_FALSE(std::filesystem::exists(entry));

    // Found on: the switch shows it without writing anything.
    ASSERT_TRUE(DesktopIntegration::installLoginItem("/usr/bin/true"));
    p.view->hide();
    p.view->show();
    ASSERT_TRUE(settle([&] { return p.view->launchStatusLoaded(); }, 30000));
    EXPECT_TRUE(login->isChecked());
}

TEST(ExcludedApps, addRemoveResetAndTheRunningCandidates) {
    Page p(R"({"excludedBundles":["org.keepassxc.KeePassXC"]})");
    ExcludedAppsView* view = p.view->excludedApps();
    view->runningSource = [] {
        // This program under its desktop entry's id, and KeePassXC seen
        // by its window class, are no candidates either.
        return std::vector<DesktopApp>{{"com.ombrik.app", QStringLiteral("OMBRIK"), {}},
                                       {"ombrik", QStringLiteral("OMBRIK"), {}},
                                       {"keepassxc", QStringLiteral("KeePassXC"), {}},
                                       {"org.gnome.TextEditor", QStringLiteral("텍스트 편집기"), {}},
                                       {"org.keepassxc.KeePassXC", QStringLiteral("KeePassXC"), {}},
                                       {"code", QStringLiteral("Visual Studio Code"), {}}};
    };
    std::vector<std::string> offered;
    for (const auto& app : view->runningCandidates(view->runningSource())) offered.push_back(app.id);
    EXPECT_EQ(offered, (std::vector<std::string>{"code", "org.gnome.TextEditor"}));
    // The button's menu lists them once they have been read off the window's thread.
    ASSERT_TRUE(p.named<QAbstractButton>(QStringLiteral("실행 중인 앱에서 추가")));
    p.named<QAbstractButton>(QStringLiteral("실행 중인 앱에서 추가"))->click();
    QAction* code = nullptr;
    ASSERT_TRUE(settle([&] {
        for (auto* menu : view->findChildren<QMenu*>())
            for (auto* action : menu->actions())
                if (action->text() == QStringLiteral("Visual Studio Code")) code = action;
        return code != nullptr;
    }));
    code->trigger();
    EXPECT_EQ(p.state->settings.excludedBundles, (std::vector<std::string>{"org.keepassxc.KeePassXC", "code"}));

    view->add("code");
    view->add("code");
    view->add("keepassxc");  // the same application as one listed
    EXPECT_EQ(p.state->settings.excludedBundles, (std::vector<std::string>{"org.keepassxc.KeePassXC", "code"}));
    EXPECT_EQ(p.stored()["excludedBundles"], json({"org.keepassxc.KeePassXC", "code"}));
    QCoreApplication::processEvents();
    ASSERT_TRUE(p.named<QAbstractButton>(QStringLiteral("KeePassXC 제거")));
    p.named<QAbstractButton>(QStringLiteral("KeePassXC 제거"))->click();
    view->remove("code");
    EXPECT_TRUE(p.state->settings.excludedBundles.empty());
    bool none = false;
    for (auto* row : view->findChildren<SettingRow*>()) none |= row->titleLabel()->text() == QStringLiteral("없음");
    EXPECT_TRUE(none);

    // Picked from the installed applications: several at once, in list order.
    InstalledAppsDialog dialog({{"a.one", QStringLiteral("A"), {}}, {"b.two", QStringLiteral("B"), {}},
                                {"c.three", QStringLiteral("C"), {}}});
    dialog.list()->item(2)->setSelected(true);
    dialog.list()->item(0)->setSelected(true);
    EXPECT_EQ(dialog.chosen(), (std::vector<std::string>{"a.one", "c.three"}));

    view->reset();
    const auto& defaults = PrivacyFilter::defaultExcludedBundles();
    EXPECT_EQ(p.state->settings.excludedBundles, std::vector<std::string>(defaults.begin(), defaults.end()));
}

// A check's outcome stands beside its button on one line per line of the
// outcome, at most three; a line longer than the room is cut short and the
// whole outcome stays in the tooltip and the accessible name.
TEST(SettingCheckStatus, eachLineOfTheOutcomeStandsOnOneLine) {
    const QString success = QStringLiteral("연결됨. qwen2.5-7b-instruct-q4_k_m.gguf 응답 정상 (입력 31 / 출력 12 토큰)");
    const QString failure = QStringLiteral("서버에 연결할 수 없습니다. 서버가 켜져 있는지 확인하세요.\n") + QString(300, u'x');
    struct Case {
        const char* name;
        QString result;
        int lines;
        bool cut;
    };
    const Case cases[] = {
        {"success", success, 1, false},
        {"failure with its detail", failure, 2, true},
        {"five lines", QStringLiteral("a\nb\nc\nd\ne"), 3, true},
    };
    for (const auto& c : cases) {
        auto* status = new SettingCheckStatus;
        SettingRow row(QStringLiteral("연결 상태"), std::nullopt, {}, 16, 7, status);
        row.resize(980, row.sizeHint().height());
        row.show();
        status->apply(c.result, false);
        row.layout()->activate();
        QCoreApplication::processEvents();
        QLabel* text = status->text();
        // Every line has the room to stand whole, so none breaks in two.
        const QFontMetrics metrics(text->font());
        for (const QString& line : text->text().split(u'\n'))
            EXPECT_GE(text->contentsRect().width(), metrics.horizontalAdvance(line)) << c.name;
        EXPECT_EQ(text->text().count(u'\n') + 1, c.lines) << c.name;
        EXPECT_EQ(text->text() == c.result, !c.cut) << c.name;
        EXPECT_EQ(text->toolTip(), c.cut ? c.result : QString()) << c.name;
        EXPECT_EQ(text->accessibleName(), c.result) << c.name;
    }
}

TEST(SettingsView, checkResultsAccountTextsAndModelChoices) {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(stateOptions(dir, defaults));
    struct Case {
        std::optional<QString> llm, chat;
        bool chatTesting;
        std::optional<QString> shown;
    };
    const QString ok = QStringLiteral("연결됨. 응답 확인"), bad = QStringLiteral("시간 초과");
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true, std::nullopt},
        {QStringLiteral("확인 중…"), std::nullopt, false, QStringLiteral("확인 중…")},
        {ok, std::nullopt, true, QStringLiteral("확인 중…")},
        {ok, bad, false, bad},
        {bad, ok, false, bad},
        {ok, QStringLiteral("연결됨 · 도구"), false, ok},
    };
    for (const auto& c : cases) {
        state.connection().llmTestResult = c.llm;
        state.connection().chatTestResult = c.chat;
        state.connection().chatTesting = c.chatTesting;
        EXPECT_EQ(ConnectionSection::result(state.connection()), c.shown);
    }
    EXPECT_EQ(ConnectionSection::accountDetail("a@b.c", "plus"), QStringLiteral("a@b.c, plus 요금제로 연결됨"));
    EXPECT_EQ(ConnectionSection::accountDetail(std::nullopt, "pro"), QStringLiteral("pro 요금제로 연결됨"));
    EXPECT_EQ(ConnectionSection::accountDetail(std::nullopt, std::nullopt), QStringLiteral("연결됨"));
    EXPECT_EQ(ConnectionSection::keyPlaceholder(""), QString());
    EXPECT_EQ(ConnectionSection::keyPlaceholder("sk-abcdefghijkl1234"), QStringLiteral("저장된 키 ····1234"));
    EXPECT_EQ(ConnectionSection::keyPlaceholder("short"), QStringLiteral("저장된 키 있음"));

    const BrandMenu::Options models{{QStringLiteral("a"), QStringLiteral("A")}};
    EXPECT_EQ(ModelDropdown::choices({}, models), models);
    EXPECT_EQ(ModelDropdown::choices(QStringLiteral("a"), models), models);
    const auto extra = ModelDropdown::choices(QStringLiteral("z"), models);
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].second, QStringLiteral("z (목록에 없음)"));
}

}  // namespace
}  // namespace tessaloom
