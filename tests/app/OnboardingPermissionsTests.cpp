#include "TessaloomApp/Desktop/DesktopIntegration.hpp"
#include "TessaloomApp/Shell/OnboardingPermissions.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/DesktopSettings.hpp"
#include "app/AppStateTestSupport.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <fstream>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace tessaloom {
namespace {
using namespace tessaloom::testing;
using Item = OnboardingPermissions::Item;
using Items = std::set<Item>;

// A desktop that grants what it is asked for, and records every call.
struct RecordingDesktop {
    std::mutex mutex;
    Items on;
    std::vector<Item> reads;
    std::vector<std::pair<Item, bool>> asks;
    Items refuse;  // asked but not granted

    OnboardingPermissions::Desktop desktop() {
        OnboardingPermissions::Desktop d;
        d.read = [this](Item item) {
            std::lock_guard lock(mutex);
            reads.push_back(item);
            return on.contains(item);
        };
        d.ask = [this](Item item, bool flag) {
            std::lock_guard lock(mutex);
            asks.emplace_back(item, flag);
            if (refuse.contains(item)) return false;
            if (!OnboardingPermissions::isFolder(item)) on.insert(item);
            return true;
        };
        return d;
    }
    std::size_t askCount() {
        std::lock_guard lock(mutex);
        return asks.size();
    }
};

TEST(OnboardingPermissions, fixedAnswerFromTheEnvironmentValue) {
    const std::vector<std::pair<const char*, std::optional<Items>>> cases = {
        {nullptr, std::nullopt},
        {"", Items{}},
        {"notifications, microphone", Items{Item::notifications}},
        {"calendar,loginItem", Items{Item::calendar, Item::loginItem}},
        {",,speech,", Items{Item::speech}},
        {"Speech,downloads,secrets", Items{Item::downloads, Item::secrets}},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(OnboardingPermissions::fixedFromRaw(raw), expected) << (raw ? raw : "unset");
    for (Item item : OnboardingPermissions::allItems)
        EXPECT_EQ(OnboardingPermissions::itemFromRaw(OnboardingPermissions::rawValue(item)), item);
}

TEST(OnboardingPermissions, aFixedAnswerNeverTouchesTheDesktop) {
    RecordingDesktop desktop;
    OnboardingPermissions perms(Items{Item::calendar, Item::loginItem}, desktop.desktop());
    perms.refresh();
    perms.request(Item::microphone, true);
    perms.requestAll();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QCoreApplication::processEvents();
    EXPECT_TRUE(desktop.reads.empty());
    EXPECT_EQ(desktop.askCount(), 0u);
    EXPECT_EQ(perms.granted(), (Items{Item::calendar, Item::loginItem}));
}

// Allow-all asks each missing item once, in tile order, never sending the
// user to the settings; folder grants come from the asking and survive
// every later refresh, while the rest follow the desktop.
TEST(OnboardingPermissions, requestAllAsksTheMissingInOrderAndKeepsFolderGrants) {
    RecordingDesktop desktop;
    desktop.on = {Item::microphone, Item::secrets};
    desktop.refuse = {Item::documents, Item::calendar};
    OnboardingPermissions perms(std::nullopt, desktop.desktop());
    perms.refresh();
    ASSERT_TRUE(settle([&] { return perms.granted() == Items{Item::microphone, Item::secrets}; }));
    {
        std::lock_guard lock(desktop.mutex);
        for (Item read : desktop.reads) EXPECT_FALSE(OnboardingPermissions::isFolder(read)) << "folders are never read";
    }

    perms.requestAll();
    const std::vector<Item> expected = {Item::notifications, Item::speech,   Item::downloads, Item::documents,
                                        Item::calendar,      Item::loginItem, Item::codingLogs};
    ASSERT_TRUE(settle([&] { return desktop.askCount() == expected.size(); }));
    const Items all = {Item::notifications, Item::microphone, Item::speech,    Item::downloads,
                       Item::loginItem,     Item::codingLogs, Item::secrets};
    ASSERT_TRUE(settle([&] { return perms.granted() == all; }));
    std::vector<Item> asked;
    for (const auto& [item, flag] : desktop.asks) {
        asked.push_back(item);
        EXPECT_FALSE(flag);
    }
    EXPECT_EQ(asked, expected);

    // The microphone goes away on the desktop; the folder grant stays.
    {
        std::lock_guard lock(desktop.mutex);
        desktop.on.erase(Item::microphone);
    }
    perms.refresh();
    ASSERT_TRUE(settle([&] { return !perms.granted().contains(Item::microphone); }));
    EXPECT_TRUE(perms.granted().contains(Item::downloads));

    // A tile's click passes its wish to open the settings on.
    perms.request(Item::documents, true);
    ASSERT_TRUE(settle([&] { return desktop.askCount() == expected.size() + 1; }));
    EXPECT_EQ(desktop.asks.back(), std::make_pair(Item::documents, true));
    QCoreApplication::processEvents();
    EXPECT_FALSE(perms.granted().contains(Item::documents));
}

// Reading the desktop waits on the bus and the sound server (half a second
// each when they do not answer): it happens on a worker, and the main thread
// keeps running its events while a read hangs.
TEST(OnboardingPermissions, aHangingReadNeverHoldsTheMainThread) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> reads{0};
    OnboardingPermissions::Desktop desktop;
    desktop.read = [&](Item item) {
        ++reads;
        if (item != Item::microphone) return false;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return true;
    };
    desktop.ask = [](Item, bool) { return false; };
    desktop.collectors = [&] {
        ++reads;
        return PermissionGrants{true, false};
    };
    OnboardingPermissions perms(std::nullopt, desktop);
    // The microphone read hangs until the end of this test: a refresh that
    // waited for it would never return here.
    perms.refresh();
    perms.refresh();  // asked again while the first read hangs: follows it once
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(settle([&] { return ticked; }, 30000)) << "the main thread is held";
    EXPECT_TRUE(perms.granted().empty());
    EXPECT_EQ(perms.collectorGrants(), std::nullopt);

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(settle([&] { return perms.granted() == Items{Item::microphone}; }));
    EXPECT_EQ(perms.collectorGrants(), (PermissionGrants{true, false}));
    const int perProbe = 7;  // every item but the three folders, and the collectors' grants
    ASSERT_TRUE(settle([&] { return reads == 2 * perProbe; }));
    settle([] { return false; }, 100);  // and no further read follows
    EXPECT_EQ(reads, 2 * perProbe);
}

// The first launch once wrote the login item unasked and the tile then
// showed it as granted: only the user's word makes or removes it.
TEST(OnboardingPermissions, theLoginItemIsMadeOnlyOnTheUsersWord) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").c_str());
    ScopedEnv data("XDG_DATA_HOME", (home / ".local/share").c_str());
    const auto installed = DesktopIntegration::install("/opt/ombrik/bin/ombrik", "");
    EXPECT_TRUE(std::filesystem::exists(installed.desktopEntry)) << "the address handler needs no consent";
    EXPECT_FALSE(std::filesystem::exists(installed.autostartEntry));
    EXPECT_FALSE(DesktopSettings::launchAtLogin());

    EXPECT_EQ(DesktopSettings::setLaunchAtLogin(true), std::nullopt);
    EXPECT_TRUE(DesktopSettings::launchAtLogin());
    // A later start from another place keeps the user's choice, pointed anew.
    DesktopIntegration::install("/usr/local/bin/ombrik", "");
    EXPECT_EQ(readFile(installed.autostartEntry), DesktopIntegration::desktopEntryText("/usr/local/bin/ombrik", true));
    EXPECT_EQ(DesktopSettings::setLaunchAtLogin(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(installed.autostartEntry));
    DesktopIntegration::install("/usr/local/bin/ombrik", "");
    EXPECT_FALSE(DesktopSettings::launchAtLogin()) << "switched off stays off";

    // A folder where the entry should go makes the switch fail with a reason.
    std::filesystem::create_directories(installed.autostartEntry);
    EXPECT_TRUE(DesktopSettings::setLaunchAtLogin(true));
    EXPECT_FALSE(DesktopSettings::launchAtLogin());
}

// The desktop's own answers for what a fresh home can show without any
// service: folders by listing them, the login item by writing its entry.
TEST(OnboardingPermissions, linuxFoldersAndLoginItem) {
    TempDir home;
    ScopedEnv homeEnv("HOME", home.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (home / ".config").c_str());
    ScopedEnv data("XDG_DATA_HOME", (home / ".local/share").c_str());
    OnboardingPermissions perms(std::nullopt, OnboardingPermissions::linuxDesktop());
    perms.refresh();
    EXPECT_FALSE(perms.granted().contains(Item::loginItem));
    EXPECT_FALSE(perms.granted().contains(Item::speech)) << "no speech model on a fresh home";

    perms.request(Item::downloads, false);
    perms.request(Item::codingLogs, false);
    perms.request(Item::loginItem, false);
    ASSERT_TRUE(settle([&] { return perms.granted().contains(Item::loginItem); }));
    EXPECT_TRUE(std::filesystem::exists(DesktopIntegration::loginItemEntry()));
    EXPECT_FALSE(perms.granted().contains(Item::downloads)) << "no Downloads folder yet";
    EXPECT_FALSE(perms.granted().contains(Item::codingLogs));

    std::filesystem::create_directories(home / "Downloads");
    std::filesystem::create_directories(home / ".codex/sessions");
    perms.request(Item::downloads, false);
    perms.request(Item::codingLogs, false);
    ASSERT_TRUE(settle([&] {
        return perms.granted().contains(Item::downloads) && perms.granted().contains(Item::codingLogs);
    }));
}

}  // namespace
}  // namespace tessaloom
