#include "AccessibleWindow.hpp"
#include "X11TestSupport.hpp"
#include "support/AccessibilitySwitch.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <mutex>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

struct StoredText {
    std::string source;
    std::string text;
};

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

class CoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestDesktop::get();
        std::filesystem::create_directories(downloads());
        x.fakeInput();
    }

    static CollectorSettings fast() {
        CollectorSettings s;
        s.sampleInterval = 1.0;
        s.settleDelay = 0.2;
        s.idleThreshold = 1e6;
        s.heartbeat = 1e6;
        s.watchDownloads = false;
        s.readChatLogs = false;
        return s;
    }

    // The loop's first tick only: every other one comes from an event (or a
    // held title's own tick); nothing is settled.
    static CollectorSettings eventDriven() {
        CollectorSettings s = fast();
        s.sampleInterval = 1e6;
        s.captureText = false;
        s.captureScreenshots = false;
        return s;
    }

    std::filesystem::path captures() const { return db.folder() / "captures"; }
    std::filesystem::path downloads() const { return dir.path() / "Downloads"; }

    CollectorEnvironment environment(std::optional<std::string> display = std::nullopt) const {
        CollectorEnvironment env;
        env.displayName = display.value_or(TestDesktop::get().display());
        env.home = dir.path();
        env.downloadsFolder = downloads();
        return env;
    }

    std::unique_ptr<CollectorCoordinator> make(const CollectorSettings& settings,
                                               std::optional<std::string> display = std::nullopt) {
        return std::make_unique<CollectorCoordinator>(store, captures(), settings, environment(display));
    }

    std::vector<Observation> observations() {
        auto rows = store.recent(1000);
        std::reverse(rows.begin(), rows.end());
        return rows;
    }

    bool waitForObservations(std::size_t count, double seconds = 10) {
        return eventually(seconds, [&] { return observations().size() >= count; });
    }

    std::optional<StoredText> textOf(const Observation& o) {
        if (!o.textId) return std::nullopt;
        return db.get().read([&](Connection& c) -> std::optional<StoredText> {
            auto q = c.prepare("SELECT source, text FROM text_snapshots WHERE id = ?");
            q.bind(1, *o.textId);
            if (!q.step()) return std::nullopt;
            return StoredText{q.text(0), q.text(1)};
        });
    }

    std::vector<IdleSpan> idleSpans() { return store.idleSpans(0, 1e12); }

    // The coordinator started with `window` in front, once the window's
    // first observation has its text; none when it got none.
    std::unique_ptr<CollectorCoordinator> settledOn(const AccessibleWindow& window) {
        enableAccessibilityForTests();
        x.activate(window.xid);
        x.raise(window.xid);
        auto coordinator = make(fast());
        coordinator->start();
        if (!waitForObservations(1) || !eventually(30, [&] { return observations()[0].textId.has_value(); }))
            return nullptr;
        return coordinator;
    }

    TempDatabase db;
    TempDir dir;
    EventStore store{db.get()};
    XClient x{TestDesktop::get().display()};
};

TEST_F(CoordinatorTest, writesNewContextsAndSettlesThemWithTextAndAScreenshot) {
    AccessibleWindow notes("text", "org.example.Notes", "보고서 편집");
    enableAccessibilityForTests();
    x.activate(notes.xid);
    auto coordinator = make(fast());
    coordinator->start();

    ASSERT_TRUE(waitForObservations(1));
    ASSERT_TRUE(eventually(20, [&] {
        auto o = observations();
        return o[0].textId && o[0].screenshotPath;
    })) << "no text or screenshot settled";
    const Observation first = observations()[0];
    EXPECT_EQ(first.trigger, "app_activate");
    EXPECT_EQ(first.appBundle, "org.example.Notes");
    EXPECT_EQ(first.windowTitle, "보고서 편집");
    const auto text = textOf(first);
    ASSERT_TRUE(text);
    EXPECT_NE(text->text.find("분기 보고서 초안"), std::string::npos) << text->text;
    EXPECT_EQ(text->text.find("hunter2"), std::string::npos) << text->text;
    // Fewer than 100 characters of accessible text: recognition adds to it.
    EXPECT_EQ(text->source, "hybrid");
    ASSERT_TRUE(first.screenshotPath);
    EXPECT_TRUE(first.screenHash);
    const std::filesystem::path shot(*first.screenshotPath);
    EXPECT_EQ(shot.parent_path().parent_path(), captures());
    EXPECT_TRUE(shot.filename().string().ends_with("_" + std::to_string(*first.id) + ".jpg"));
    struct stat st {};
    ASSERT_EQ(::stat(shot.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another window of the same application, then another application.
    auto owner = sleeper();
    const auto second = x.createWindow({.title = "보고서 목록", .wmClass = "ExampleNotes", .pid = notes.process->pid()});
    x.activate(second);
    ASSERT_TRUE(waitForObservations(2));
    const auto tool = x.createWindow({.title = "Terminal", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(tool);
    ASSERT_TRUE(waitForObservations(3));
    const auto rows = observations();
    EXPECT_EQ(rows[1].trigger, "window_change");
    EXPECT_EQ(rows[1].appBundle, "org.example.Notes");
    EXPECT_EQ(rows[2].trigger, "app_activate");
    EXPECT_EQ(rows[2].appBundle, "sometool");
    const auto status = coordinator->currentStatus();
    EXPECT_TRUE(status.running);
    EXPECT_TRUE(status.screenRecording);
    EXPECT_TRUE(status.accessibility);
    // The X server names the windows: accessibility never stands in.
    EXPECT_EQ(status.windowsNamedBy, RecordingReach::Namer::desktop);
    EXPECT_FALSE(status.accessibilityStandsIn);
    EXPECT_TRUE(status.idleTold);
    EXPECT_EQ(status.observations, 3);
    EXPECT_GE(status.screenshots, 1);
    EXPECT_FALSE(status.displayProblem);
    coordinator->stop();
    EXPECT_FALSE(coordinator->currentStatus().running);
}

// Back in a window whose picture was read before: the visit's observation
// gets the window's text again, answered from the remembered reading.
TEST_F(CoordinatorTest, aWindowVisitedAgainGetsItsTextAgain) {
    AccessibleWindow notes("ocr", "org.example.Notes", "인사");
    auto coordinator = settledOn(notes);
    ASSERT_TRUE(coordinator) << "no text settled";

    auto owner = sleeper();
    const auto tool = x.createWindow({.title = "Terminal", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(tool);
    ASSERT_TRUE(waitForObservations(2));
    x.activate(notes.xid);
    x.raise(notes.xid);
    ASSERT_TRUE(waitForObservations(3));
    ASSERT_TRUE(eventually(30, [&] { return observations()[2].textId.has_value(); })) << "no text on the return";
    const auto rows = observations();
    EXPECT_EQ(rows[2].appBundle, "org.example.Notes");
    EXPECT_EQ(rows[2].textId, rows[0].textId);
    const auto text = textOf(rows[2]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->source, "hybrid");
    // Both the accessible text and the picture's text hold the line: it is
    // kept once.
    EXPECT_EQ(occurrences(text->text, "Hello OMBRIK 2026"), 1u) << text->text;
    coordinator->stop();
}

// A sentence the window's accessible text holds is stored once, though
// recognition reads the picture's words spaced otherwise (here as one word
// where the page sets them close).
TEST_F(CoordinatorTest, aSentenceRecognitionSpacesItsOwnWayIsStoredOnce) {
    AccessibleWindow notes("tight", "org.example.Notes", "회의");
    auto coordinator = settledOn(notes);
    ASSERT_TRUE(coordinator) << "no text settled";
    const auto text = textOf(observations()[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->source, "hybrid") << text->text;
    std::string bare;
    for (const char c : text->text)
        if (!std::isspace(static_cast<unsigned char>(c))) bare += c;
    EXPECT_EQ(occurrences(bare, "회의자료를정리했어요"), 1u) << text->text;
    coordinator->stop();
}

// An editor with two files open in tabs and a warning bar over them: the
// window's text is the tab on screen, first in the text and so within the
// snippet the organizer is shown; the other tab's text and the warning bar
// stay out of it.
TEST_F(CoordinatorTest, aTabbedWindowsTextIsTheTabOnScreen) {
    const std::string hidden = "숨은 탭의 문장: 지난 분기 인사 평가 메모는 아무도 보지 않은 채 뒤에 있습니다. ";
    const std::string showing = "보이는 탭의 문장: 이번 주 예산안 초안을 정리하고 금요일 회의 전에 팀에 공유합니다.";
    std::string hiddenTab;
    for (int i = 0; i < 12; ++i) hiddenTab += hidden;
    AccessibleWindow editor("tabs", "org.example.Editor", "보고서.txt - 편집기", hiddenTab + "|" + showing + "\n" + showing);
    enableAccessibilityForTests();
    x.activate(editor.xid);
    auto coordinator = make(fast());
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));
    ASSERT_TRUE(eventually(20, [&] { return observations()[0].textId.has_value(); })) << "no text settled";
    const auto text = textOf(observations()[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text.find("숨은 탭의 문장"), std::string::npos) << text->text;
    EXPECT_EQ(text->text.find("다른 프로그램에서 바뀌었습니다"), std::string::npos) << text->text;
    EXPECT_NE(Text::prefix(text->text, 300).find(showing), std::string::npos) << text->text;
    coordinator->stop();
}

TEST_F(CoordinatorTest, privateWindowsAndExcludedApplicationsAreNeverReadOrCaptured) {
    auto browser = sleeper();
    const auto privateWindow = x.createWindow({.title = "Bank — Mozilla Firefox Private Browsing",
                                               .wmInstance = "Navigator", .wmClass = "firefox", .pid = browser->pid()});
    x.activate(privateWindow);
    auto coordinator = make(fast());
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));

    auto vault = sleeper();
    const auto vaultWindow = x.createWindow({.title = "bank.kdbx — KeePassXC", .wmInstance = "keepassxc",
                                             .wmClass = "KeePassXC", .pid = vault->pid()});
    x.activate(vaultWindow);
    ASSERT_TRUE(waitForObservations(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // any settle would be done by now
    coordinator->stop();

    const auto rows = observations();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].windowTitle, "비공개 창");
    EXPECT_FALSE(rows[0].url);
    EXPECT_EQ(rows[1].appBundle, "keepassxc");
    EXPECT_FALSE(rows[1].windowTitle);
    for (const auto& o : rows) {
        EXPECT_FALSE(o.textId) << o.appBundle;
        EXPECT_FALSE(o.screenshotPath) << o.appBundle;
        EXPECT_FALSE(o.screenHash) << o.appBundle;
    }
    EXPECT_FALSE(std::filesystem::exists(captures()));
}

// This program's own windows, known by its process or by its application id,
// leave nothing behind: no observation, no text, no screenshot, and their time
// is away time, which neither the window before nor the one after takes over.
TEST_F(CoordinatorTest, theProgramsOwnWindowsAreNeverRecordedNorCounted) {
    auto owner = sleeper();
    const auto work = x.createWindow({.title = "report.txt", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(work);
    auto coordinator = make(fast());
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));

    const auto own = x.createWindow({.title = "OMBRIK", .wmInstance = "ombrik", .wmClass = "OMBRIK",
                                     .pid = static_cast<pid_t>(::getpid())});
    x.activate(own);
    ASSERT_TRUE(eventually(10, [&] { return !idleSpans().empty(); })) << "the program's time is not away time";
    // Another process of the program (a second instance handing over an
    // address) shows its window under the program's desktop-file id.
    auto second = sleeper();
    const auto handover = x.createWindow({.title = "업무 그래프", .wmInstance = "ombrik", .wmClass = "OMBRIK",
                                          .pid = second->pid()});
    x.activate(handover);
    coordinator->tick();
    coordinator->tick();
    EXPECT_EQ(observations().size(), 1u);

    x.activate(work);
    ASSERT_TRUE(waitForObservations(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // any settle would be done by now
    coordinator->stop();

    const auto rows = observations();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& o : rows) EXPECT_EQ(o.appBundle, "sometool");
    EXPECT_EQ(rows[1].trigger, "app_activate") << "the work window after the program's is a fresh activation";
    const auto spans = idleSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_GE(spans[0].startTs, rows[0].ts);
    ASSERT_TRUE(spans[0].endTs);
    EXPECT_LE(*spans[0].endTs, rows[1].ts);
    EXPECT_EQ(coordinator->currentStatus().observations, 2);
}

TEST_F(CoordinatorTest, aTitleChangeWaitsAndAnUnchangedContextBeatsPeriodically) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "draft 1", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(window);
    auto settings = fast();
    settings.titleChangeMinInterval = 2.5;
    settings.heartbeat = 2.0;
    settings.captureText = false;
    auto coordinator = make(settings);
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));
    x.setTitle(window, "draft 2");
    ASSERT_TRUE(waitForObservations(2));
    EXPECT_EQ(observations()[1].windowTitle, "draft 2");
    EXPECT_EQ(observations()[1].trigger, "window_change");
    // The change waited out the minimum interval since the last observation
    // (a lower bound only, so a loaded machine cannot fail it).
    EXPECT_GE(observations()[1].ts - observations()[0].ts, 2.5 - 0.05);
    ASSERT_TRUE(waitForObservations(3));
    EXPECT_EQ(observations()[2].trigger, "periodic");
    EXPECT_FALSE(observations()[2].textId);
}

// A terminal printing its progress into its title 30 times a second while
// focus flicks 20 times a second between it and another window, with every
// tick slower than the events come (a busy machine, an application slow to
// answer): the events never pile up ticks, and ticks never come faster than
// one every quarter second however fast the events do. Once the storm is
// over at most the tick under way, the one waiting and one for the last
// events still on their way run; and no row is written but by a tick.
TEST_F(CoordinatorTest, aStormOfWindowEventsNeverQueuesMoreThanOneTick) {
    auto owner = sleeper();
    const auto terminal = x.createWindow({.title = "build 0%", .wmClass = "SomeTerm", .pid = owner->pid()});
    const auto notes = x.createWindow({.title = "notes", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(terminal);
    const auto settings = eventDriven();
    std::atomic<int> ticks{0};
    CollectorEnvironment env = environment();
    env.insideTick = [&] {
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    CollectorCoordinator coordinator(store, captures(), settings, env);
    coordinator.start();
    ASSERT_TRUE(waitForObservations(1));

    const int before = ticks;
    const auto begin = std::chrono::steady_clock::now();
    for (int step = 1; step <= 600; ++step) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(step * 1000000 / 60));
        if (step % 2 == 0) x.setTitle(terminal, "build " + std::to_string(step / 6) + "%");
        if (step % 3 == 0) x.activate(step % 6 == 0 ? terminal : notes);
    }
    const int atTheEnd = ticks;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // An asked tick waits a quarter second after the tick before it began,
    // and a held title's tick as long after the tick that held it: no more
    // than two ticks a quarter second, however slow the machine.
    EXPECT_LE(atTheEnd - before, static_cast<int>(8 * elapsed) + 2) << elapsed << " s";
    // Showing that nothing more comes takes a wait: twenty ticks' worth.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int afterwards = ticks - atTheEnd;
    EXPECT_LE(afterwards, 3) << atTheEnd << " ticks during the storm";
    const auto rows = observations();
    EXPECT_LE(static_cast<int>(rows.size()), ticks.load());
    EXPECT_TRUE(std::ranges::any_of(rows, [](const Observation& o) { return o.appBundle == "sometool"; }));
    coordinator.stop();
}

// The same storm, and then the terminal stays in front printing a few more
// titles: what the user was looking at when the events stopped, window and
// title, is the last row, though no timed sample comes and the last title
// came within the title interval of the row before.
TEST_F(CoordinatorTest, theWindowAndTitleInFrontWhenAStormEndsAreTheLastRow) {
    auto owner = sleeper();
    const auto terminal = x.createWindow({.title = "진행률 0", .wmClass = "SomeTerm", .pid = owner->pid()});
    const auto notes = x.createWindow({.title = "notes", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(notes);
    auto settings = eventDriven();
    settings.titleChangeMinInterval = 1.0;
    auto coordinator = make(settings);
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));

    const auto begin = std::chrono::steady_clock::now();
    int title = 0;
    for (int step = 1; step <= 180; ++step) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(step * 1000000 / 60));
        if (step % 2 == 0) x.setTitle(terminal, "진행률 " + std::to_string(++title));
        if (step % 3 == 0 && step <= 150) x.activate(step % 6 == 0 ? terminal : notes);
    }
    const std::string last = "진행률 " + std::to_string(title);
    ASSERT_TRUE(eventually(20, [&] {
        const auto rows = observations();
        return rows.back().appBundle == "someterm" && rows.back().windowTitle == last;
    })) << "the last row is " << observations().back().appBundle << " "
        << observations().back().windowTitle.value_or("(no title)") << ", not " << last;
    coordinator->stop();
}

// A switch made while a tick runs, after it sampled the window before: the
// event that tells of it asks for the next tick, which records it, rather
// than being answered by the tick under way and left to the timed sample.
TEST_F(CoordinatorTest, aSwitchDuringATickIsRecordedByTheNextTick) {
    auto owner = sleeper();
    const auto terminal = x.createWindow({.title = "build", .wmClass = "SomeTerm", .pid = owner->pid()});
    const auto notes = x.createWindow({.title = "notes", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(terminal);
    const auto settings = eventDriven();
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;
    bool hold = false, held = false;
    CollectorEnvironment env = environment();
    env.watchWindows = false;  // the test asks for each tick as the watch would
    env.insideTick = [&] {
        std::unique_lock lock(mutex);
        ++ticks;
        held = hold;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        held = false;
    };
    CollectorCoordinator coordinator(store, captures(), settings, env);
    coordinator.start();
    ASSERT_TRUE(waitForObservations(1));

    int heldTick = 0;
    {
        std::unique_lock lock(mutex);
        hold = true;
    }
    coordinator.requestTick();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
        heldTick = ticks;
    }
    // The held tick has sampled the terminal; the switch comes now, and its
    // event with it.
    x.activate(notes);
    coordinator.requestTick();
    {
        std::unique_lock lock(mutex);
        hold = false;
        changed.notify_all();
    }
    ASSERT_TRUE(waitForObservations(2, 20)) << "the switch waits for the timed sample";
    EXPECT_EQ(observations()[1].appBundle, "sometool");
    std::unique_lock lock(mutex);
    EXPECT_EQ(ticks, heldTick + 1);
    lock.unlock();
    coordinator.stop();
}

// A pass of the capture folders' age limit held as it begins: the ticks go
// on writing what is in front, ticks that find the next pass due (the clock
// seven hours on) begin none beside it, and once it is let go the old day
// folder goes and the next pass comes.
TEST_F(CoordinatorTest, theCaptureFoldersAgeLimitNeverHoldsATick) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "draft 1", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(window);
    const auto oldDay = captures() / "2020-01-01";
    std::filesystem::create_directories(oldDay);
    std::ofstream(oldDay / "100000_1.jpg") << "jpg";

    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;
    bool hold = true;
    std::atomic<double> later{0};
    CollectorEnvironment env = environment();
    env.clock = [&] { return systemNow() + later; };
    env.insideCleanup = [&] {
        std::unique_lock lock(mutex);
        ++passes;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
    };
    const auto letGo = [&] {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    };
    CollectorSettings settings = fast();
    settings.captureText = false;
    settings.captureScreenshots = false;
    settings.titleChangeMinInterval = 0;
    CollectorCoordinator coordinator(store, captures(), settings, env);
    // Let go before the coordinator waits for the pass as it goes.
    struct LetGo {
        std::function<void()> go;
        ~LetGo() { go(); }
    } letGoAtEnd{letGo};

    const double started = systemNow();
    coordinator.start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return passes == 1; }));
    }
    const auto lastTitle = [&] {
        const auto rows = observations();
        return rows.empty() ? std::string() : rows.back().windowTitle.value_or("");
    };
    ASSERT_TRUE(eventually(20, [&] { return lastTitle() == "draft 1"; })) << "no tick wrote while the age limit ran";
    later = 7 * 3600.0;
    for (const char* title : {"draft 2", "draft 3"}) {
        x.setTitle(window, title);
        ASSERT_TRUE(eventually(20, [&] { return lastTitle() == title; })) << title;
    }
    EXPECT_GT(observations().back().ts, started + 6 * 3600.0);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(passes, 1) << "a pass began beside the one under way";
    }

    letGo();
    EXPECT_TRUE(eventually(20, [&] { return !std::filesystem::exists(oldDay); }));
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return passes == 2; }));
    lock.unlock();
    coordinator.stop();
}

TEST_F(CoordinatorTest, idleTimeBecomesAnIdleSpanAndTheReturnAFreshActivation) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "notes", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(window);
    auto settings = fast();
    settings.idleThreshold = 2.0;
    auto coordinator = make(settings);
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));
    const double firstTs = observations()[0].ts;

    ASSERT_TRUE(eventually(10, [&] { return coordinator->currentStatus().idle; }));
    auto spans = idleSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_TRUE(spans[0].isOpen());
    EXPECT_GE(spans[0].startTs, firstTs);

    x.fakeInput();
    ASSERT_TRUE(eventually(5, [&] { return !coordinator->currentStatus().idle; }));
    spans = idleSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_FALSE(spans[0].isOpen());
    ASSERT_TRUE(waitForObservations(2));
    EXPECT_EQ(observations()[1].trigger, "app_activate");  // the same window, written afresh
}

TEST_F(CoordinatorTest, theScreenSaverLockingTheSessionOpensAnIdleSpan) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "notes", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(window);
    auto coordinator = make(fast());
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));

    GDBusConnection* bus = connectToBus(TestDesktop::get().bus().address());
    ASSERT_TRUE(bus);
    auto screenSaver = [&](bool active) {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                      "ActiveChanged", g_variant_new("(b)", active), nullptr);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    };
    // Sent until seen: the coordinator subscribes on a thread of its own.
    ASSERT_TRUE(eventually(5, [&] {
        screenSaver(true);
        return coordinator->currentStatus().idle;
    }));
    ASSERT_EQ(idleSpans().size(), 1u);
    EXPECT_TRUE(idleSpans()[0].isOpen());
    screenSaver(false);
    ASSERT_TRUE(eventually(5, [&] { return !coordinator->currentStatus().idle; }));
    EXPECT_FALSE(idleSpans()[0].isOpen());
    g_object_unref(bus);
}

TEST_F(CoordinatorTest, downloadsAreRecordedAndReportedExceptWhilePaused) {
    auto owner = sleeper();
    const auto window = x.createWindow({.title = "mail", .wmClass = "SomeTool", .pid = owner->pid()});
    x.activate(window);
    auto settings = fast();
    settings.watchDownloads = true;
    std::mutex mutex;
    std::vector<std::string> reported;
    std::vector<CollectorStatus> pushed;
    auto coordinator = make(settings);
    coordinator->setOnFileAppeared([&](const std::string& path, const std::optional<std::string>&) {
        std::lock_guard lock(mutex);
        reported.push_back(path);
    });
    coordinator->setOnChange([&](const CollectorStatus& s) {
        std::lock_guard lock(mutex);
        pushed.push_back(s);
    });
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));

    const auto first = downloads() / "invoice.pdf";
    std::ofstream(first) << "pdf";
    ASSERT_TRUE(eventually(10, [&] {
        std::lock_guard lock(mutex);
        return !reported.empty();
    }));
    EXPECT_EQ(reported[0], first.string());
    const auto events = db.get().read([&](Connection& c) {
        auto q = c.prepare("SELECT path, kind, observation_id FROM file_events");
        std::vector<std::tuple<std::string, std::string, std::int64_t>> out;
        while (q.step()) out.emplace_back(q.text(0), q.text(1), q.int64(2));
        return out;
    });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<0>(events[0]), first.string());
    EXPECT_EQ(std::get<1>(events[0]), "created");
    EXPECT_EQ(std::get<2>(events[0]), *observations()[0].id);

    coordinator->setPaused(true);
    std::ofstream(downloads() / "photo.jpg") << "jpg";
    auto other = sleeper();
    x.activate(x.createWindow({.title = "other", .wmClass = "OtherTool", .pid = other->pid()}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // no file is reported meanwhile
    ASSERT_TRUE(eventually(30, [&] {
        std::lock_guard lock(mutex);
        return !pushed.empty() && pushed.back().paused;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(reported.size(), 1u);
        ASSERT_FALSE(pushed.empty());
        EXPECT_TRUE(pushed.back().paused);
        EXPECT_TRUE(pushed.back().screenRecording);  // paused ticks still check
    }
    EXPECT_EQ(observations().size(), 1u);

    // Turning the watcher off stops it at once.
    coordinator->setPaused(false);
    settings.watchDownloads = false;
    coordinator->update(settings);
    std::ofstream(downloads() / "late.zip") << "zip";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    coordinator->stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(CoordinatorTest, oldScreenshotsGoEvenWhileRecordingIsPaused) {
    const auto old = captures() / "2001-02-03";
    std::filesystem::create_directories(old);
    std::ofstream(old / "101010_1.jpg") << "jpg";
    auto coordinator = make(fast());
    coordinator->setPaused(true);
    coordinator->start();
    EXPECT_TRUE(eventually(10, [&] { return !std::filesystem::exists(old); }));
    coordinator->stop();
    EXPECT_TRUE(observations().empty());
}

TEST_F(CoordinatorTest, aBrowserWindowWithoutTitleCountsAsPrivate) {
    auto browser = sleeper();
    x.activate(x.createWindow({.title = "", .wmInstance = "Navigator", .wmClass = "firefox", .pid = browser->pid()}));
    auto coordinator = make(fast());
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // any settle would be done by now
    coordinator->stop();
    const auto rows = observations();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].windowTitle, "비공개 창");
    EXPECT_FALSE(rows[0].url);
    EXPECT_FALSE(rows[0].textId);
    EXPECT_FALSE(rows[0].screenshotPath);
}

TEST_F(CoordinatorTest, aDownloadInFrontOfAPrivateWindowKeepsNeitherAddressNorMoment) {
    auto browser = sleeper();
    x.activate(x.createWindow({.title = "Bank — Mozilla Firefox Private Browsing", .wmInstance = "Navigator",
                               .wmClass = "firefox", .pid = browser->pid()}));
    auto settings = fast();
    settings.watchDownloads = true;
    std::atomic<int> reported = 0;
    std::mutex mutex;
    std::optional<std::string> handedOn;
    auto coordinator = make(settings);
    coordinator->setOnFileAppeared([&](const std::string&, const std::optional<std::string>& origin) {
        std::lock_guard lock(mutex);
        handedOn = origin;
        ++reported;
    });
    coordinator->start();
    ASSERT_TRUE(waitForObservations(1));
    // The browser tags the finished download with where it came from, then
    // moves it into place.
    const auto staged = dir.path() / "statement.pdf";
    std::ofstream(staged) << "pdf";
    const std::string origin = "https://bank.example.com/statements/2026-11.pdf";
    const bool tagged = ::setxattr(staged.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) == 0;
    std::filesystem::rename(staged, downloads() / "statement.pdf");
    ASSERT_TRUE(eventually(10, [&] { return reported.load() > 0; }));
    coordinator->stop();
    const auto links = db.get().read([](Connection& c) {
        return c.scalarInt("SELECT COUNT(*) FROM file_events WHERE observation_id IS NULL AND origin_url IS NULL");
    });
    EXPECT_EQ(links, 1);
    if (!tagged) GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    std::lock_guard lock(mutex);
    EXPECT_FALSE(handedOn) << *handedOn;
}

TEST_F(CoordinatorTest, aLostDisplayIsReportedWithoutSpinningAndRecovered) {
    auto server = std::make_unique<Xvfb>(std::nullopt, 1280, 800);
    const int number = server->number();
    auto owner = sleeper();
    {
        XClient own(server->name());
        own.activate(own.createWindow({.title = "before", .wmClass = "SomeTool", .pid = owner->pid()}));
        auto coordinator = make(fast(), server->name());
        coordinator->start();
        ASSERT_TRUE(waitForObservations(1));

        server->stop();
        ASSERT_TRUE(eventually(5, [&] { return coordinator->currentStatus().displayProblem.has_value(); }));
        EXPECT_FALSE(coordinator->currentStatus().screenRecording);
        EXPECT_EQ(coordinator->currentStatus().windowsNamedBy, RecordingReach::Namer::nobody);
        EXPECT_FALSE(coordinator->currentStatus().idleTold);

        timespec cpu0{}, cpu1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
        const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
        EXPECT_LT(cpu, 0.3) << "the loop must wait, not spin, while the display is gone";
        EXPECT_EQ(observations().size(), 1u);

        server = std::make_unique<Xvfb>(number, 1280, 800);
        XClient again(server->name());
        again.activate(again.createWindow({.title = "after", .wmClass = "SomeTool", .pid = owner->pid()}));
        ASSERT_TRUE(eventually(40, [&] { return observations().size() >= 2; })) << "never recovered";
        EXPECT_EQ(observations()[1].windowTitle, "after");
        EXPECT_FALSE(coordinator->currentStatus().displayProblem);
        coordinator->stop();
    }
}

// The desktop's accessibility switch is set here both ways: other tests of
// this process leave it on.
TEST_F(CoordinatorTest, underWaylandTheStatusSaysWhyNothingIsRecorded) {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    TestDesktop::get().enableAccessibility();
    for (const bool accessibility : {false, true}) {
        SCOPED_TRACE(accessibility ? "accessibility on" : "accessibility off");
        AccessibilitySwitch on(accessibility);
        auto coordinator = make(fast());
        coordinator->tick();
        const auto status = coordinator->currentStatus();
        ASSERT_TRUE(status.displayProblem);
        EXPECT_NE(status.displayProblem->find("Wayland"), std::string::npos);
        EXPECT_FALSE(status.screenRecording);
        // No one but accessibility names the windows, once it is on.
        EXPECT_EQ(status.windowsNamedBy,
                  accessibility ? RecordingReach::Namer::accessibility : RecordingReach::Namer::nobody);
        EXPECT_TRUE(status.accessibilityStandsIn);
        EXPECT_TRUE(observations().empty());
    }
}

}  // namespace
