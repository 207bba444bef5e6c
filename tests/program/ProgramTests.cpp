// The real program, started as a user would start it, on a private X server
// and session bus with a temporary home.
#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/InstanceLock.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/NotificationServer.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"
#include "support/SoundServer.hpp"
#include "support/TestSupport.hpp"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::Home;
using testing::Screen;
using testing::Program;
using testing::TempDir;
using testing::eventually;

// Organizing through a server of the user's own, first run finished: the
// program starts straight into the ready phase.
// `more`: further members of the defaults, each followed by a comma.
void readyToRecord(const Home& home, const std::string& more = {}) {
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json")
        << R"({"tessaloom.onboardingCompleted":true,"tessaloom.launchedBefore":true,)" << more
        << R"("tessaloom.settings.v1":{"llmProvider":"openai","llmBaseURL":"http://127.0.0.1:9/v1"}})";
}

TEST(Program, startsOnceHandsLaterStartsOverAndQuitsCleanlyOnSigterm) {
    Home home;
    Screen screen;
    screen.ownTraySelection();
    Program first(home);
    ASSERT_TRUE(eventually(20, [&] { return fs::exists(home.database()); })) << "no database";
    EXPECT_TRUE(eventually(20, [&] { return screen.mappedWindowTitled("OMBRIK"); })) << "no main window";
    EXPECT_TRUE(eventually(10, [&] { return screen.dockRequested(); })) << "no tray icon";
    struct stat info {};
    ASSERT_EQ(::stat(home.database().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(home.data / "applications/ombrik.desktop"));
    EXPECT_FALSE(fs::exists(home.config / "autostart/ombrik.desktop")) << "starting at login is the user's choice";
    EXPECT_TRUE(eventually(10, [&] { return home.logText().find("단계: login") != std::string::npos; }));

    Program second(home);
    EXPECT_EQ(second.waitExit(15), 0);
    EXPECT_TRUE(first.running());

    Program withAddress(home, {"ombrik://oauth/slack?code=x"});
    EXPECT_EQ(withAddress.waitExit(15), 0);

    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(15), 0);
    EXPECT_NE(home.logText().find("앱 종료"), std::string::npos);

    // Starting again keeps everything and finds no stale lock or socket.
    Program again(home);
    EXPECT_TRUE(eventually(20, [&] { return home.logText().rfind("단계: login") > home.logText().find("앱 종료"); }));
    again.signal(SIGINT);
    EXPECT_EQ(again.waitExit(15), 0);
}

// The X server goes away under the running program (the session ends, the
// server crashes): the program ends, and its log says why before it does.
TEST(Program, aLostDisplayIsLoggedBeforeTheProgramEnds) {
    Home home;
    readyToRecord(home);
    testing::Xvfb display;
    home.extra["DISPLAY"] = display.name();
    Program program(home);
    ASSERT_TRUE(eventually(30, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    {
        // Running: its window is on that display.
        Screen screen(display.name());
        ASSERT_TRUE(eventually(30, [&] { return screen.mappedWindowTitled("OMBRIK"); })) << home.report();
    }
    display.stop();
    EXPECT_TRUE(program.waitExit(30)) << home.report();
    EXPECT_NE(home.logText().find("디스플레이 서버와의 연결이 끊겨 앱 종료"), std::string::npos) << home.report();
}

// A copy that holds the lock but never answers (hung, or another user's
// session sharing the home) leaves the new start with the reason shown.
TEST(Program, aLockedDatabaseWithNoAnsweringCopyShowsWhy) {
    Home home;
    Screen screen;
    fs::create_directories(home.database().parent_path());
    InstanceLock holder = InstanceLock::forDatabase(home.database().string());
    ASSERT_EQ(holder.acquire(), InstanceLock::Result::acquired);
    Program program(home);
    EXPECT_TRUE(eventually(20, [&] { return screen.mappedWindowTitled("OMBRIK"); }));
    EXPECT_TRUE(eventually(10, [&] { return home.logText().find("이미 실행 중인 Ombrik 이 있어 시작하지 않음") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(home.database()));
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// At login the program stays in the tray when there is one and all is set
// up; with no tray its window is the only way in, so it shows.
TEST(Program, aLoginStartStaysInTheTrayOnlyWhereThereIsOne) {
    for (const bool tray : {true, false}) {
        Home home;
        readyToRecord(home);
        home.extra["TESSALOOM_LOGIN_ITEM"] = "1";
        Screen screen;
        if (tray) screen.ownTraySelection();
        Program program(home);
        ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; })) << tray;
        if (tray) {
            EXPECT_TRUE(eventually(10, [&] { return screen.dockRequested(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // no window follows
            EXPECT_FALSE(screen.mappedWindowTitled("OMBRIK"));
            // Starting it again from the desktop brings the window.
            Program again(home);
            EXPECT_EQ(again.waitExit(15), 0);
        }
        EXPECT_TRUE(eventually(10, [&] { return screen.mappedWindowTitled("OMBRIK"); })) << tray;
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitExit(15), 0);
    }
}

// Whether a library whose file name holds `name` is mapped into the process.
bool mapped(pid_t pid, const std::string& name) {
    return Home::text("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

// The web engine costs a running program about 100 MB: a program that stays
// in the tray never loads it, and the first screen with a page does.
TEST(Program, theWebEngineComesWithTheFirstPageShownNotBefore) {
    Home home;
    readyToRecord(home);
    home.extra["TESSALOOM_LOGIN_ITEM"] = "1";
    Screen screen;
    screen.ownTraySelection();
    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    ASSERT_TRUE(eventually(10, [&] { return screen.dockRequested(); }));
    // The collectors have sampled and the tray panel is built by now.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(mapped(program.pid(), "libQt6WebEngineCore"));
    EXPECT_FALSE(mapped(program.pid(), "libombrik-web"));

    // Started again from the desktop, the window opens on the graph, whose
    // page draws and reports back through its channel.
    Program again(home);
    EXPECT_EQ(again.waitExit(15), 0);
    EXPECT_TRUE(eventually(60, [&] { return home.logText().find("graph page: drew ") != std::string::npos; }))
        << home.report();
    EXPECT_TRUE(mapped(program.pid(), "libQt6WebEngineCore"));
    EXPECT_EQ(home.logText().find("웹 화면 모듈을 불러오지 못함"), std::string::npos) << home.report();
    EXPECT_EQ(Home::text(home.errors()).find("initialized from a plugin"), std::string::npos) << home.report();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// A store with a few themes and their tasks, as a working week leaves it.
void seedTasks(const Home& home) {
    TLDatabase db = home.openDatabase();
    db.write([&](Connection& c) {
        GraphTx tx(c);
        for (int t = 0; t < 3; ++t) {
            const auto theme = tx.upsertNode("Theme", fmt::format("theme-{}", t), std::nullopt,
                                             fmt::format("분야 {}", t), {}, 1);
            for (int i = 0; i < 12; ++i) {
                const auto task = tx.upsertNode("Task", fmt::format("task-{}-{}", t, i), std::nullopt,
                                                fmt::format("업무 {}-{}", t, i), {}, 1);
                tx.upsertEdge(task, theme, "PART_OF", {}, 0, 1, false);
            }
        }
        return 0;
    });
}

// Started on a store with tasks, and started again, the window shows the
// graph's nodes without the user touching it: read back from the screen,
// not taken from the page's own report that it drew. The page joins the
// window that is already on screen: the window is not made anew for it
// (which would unmap it under the user's pointer).
TEST(Program, theGraphShowsItsNodesInTheWindowAtEveryStart) {
    Home home;
    readyToRecord(home);
    home.extra["TESSALOOM_SHOW_WINDOW"] = "1";
    seedTasks(home);
    Screen screen;
    for (int start = 1; start <= 2; ++start) {
        const std::size_t before = home.logText().size();
        Program program(home);
        xcb_window_t first = 0;
        ASSERT_TRUE(eventually(60, [&] { return (first = screen.mappedWindow("OMBRIK")) != 0; })) << home.report();
        ASSERT_TRUE(eventually(60, [&] { return home.logText().find("graph page: drew 39 of", before) != std::string::npos; }))
            << start << "\n" << home.report();
        // The task colour of the page, on the screen.
        EXPECT_TRUE(eventually(60, [&] { return screen.pixelsNear("OMBRIK", 0x5e, 0x97, 0xc8) > 60; }))
            << "start " << start << ": " << screen.pixelsNear("OMBRIK", 0x5e, 0x97, 0xc8) << " task pixels\n"
            << home.report();
        EXPECT_EQ(screen.mappedWindow("OMBRIK"), first) << "start " << start << ": the window was made anew";
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitExit(15), 0);
    }
}

// The store breaks under a running batch: the batch's next pass finds the
// graph's nodes away, and the graph read after the batch fails. The window
// keeps the nodes it drew and says so with its "다시 시도" control, read as a
// screen reader reads the page; the program tries again by itself, and once
// the store answers, the control draws the graph as it is now.
TEST(Program, aGraphThatCannotBeReadIsReportedInTheWindowAndDrawnAgainOnRetry) {
    using json = nlohmann::json;
    Home home;
    seedTasks(home);
    const PeriodCalendar calendar = PeriodCalendar::current();
    ASSERT_GT(home.seedDemoDay(*calendar.dayStart(calendar.addDays(calendar.day(systemNow()), -1))), 0);
    TLDatabase db(home.database().string());
    const auto nodesAway = [&](bool away) {
        db.write([&](Connection& c) {
            c.exec(away ? "ALTER TABLE nodes RENAME TO nodes_away" : "ALTER TABLE nodes_away RENAME TO nodes");
            return 0;
        });
    };
    const auto count = [&](const std::string& sql) {
        return db.read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    };

    // The model holds the batch until the window shows the graph; the first
    // call after a pass was applied finds the nodes table gone.
    std::mutex mutex;
    std::condition_variable shownChanged;
    bool shown = false, broken = false;
    testing::LoopbackServer server;
    server.on("/v1/chat/completions", [&](const testing::LoopRequest& request) {
        const json body = json::parse(request.body);
        {
            std::unique_lock lock(mutex);
            shownChanged.wait_for(lock, std::chrono::seconds(90), [&] { return shown; });
            if (!broken && count("SELECT COUNT(*) FROM batches WHERE status = 'ok'") > 0) {
                nodesAway(true);
                broken = true;
            }
        }
        if (const auto args = testing::organizingArguments(body))
            return testing::LoopResponse{200, testing::toolCallReply(*args)};
        return testing::LoopResponse{400, R"({"error":{"message":"no script for this tool"}})"};
    });
    const auto show = [&] {
        {
            std::lock_guard lock(mutex);
            shown = true;
        }
        shownChanged.notify_all();
    };
    // A test that ends early lets the held call go before the server stops.
    const std::unique_ptr<void, std::function<void(void*)>> letGo(&shown, [&](void*) { show(); });
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << testing::organizingDefaults(server.url());
    home.extra["TESSALOOM_FIRST_BATCH_SECONDS"] = "1";
    home.showWindowToAssistiveTools();

    testing::AccessibilityBus a11y;
    Screen screen;
    const auto taskPixels = [&] { return screen.pixelsNear("OMBRIK", 0x5e, 0x97, 0xc8); };
    Program program(home);
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("graph page: drew 39 of") != std::string::npos; }))
        << home.report();
    ASSERT_TRUE(eventually(60, [&] { return taskPixels() > 60; })) << taskPixels() << " task pixels\n" << home.report();
    show();

    std::optional<testing::Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    const auto failures = [&] {
        const std::string log = home.logText();
        int n = 0;
        for (auto at = log.find("그래프 읽기 실패"); at != std::string::npos; at = log.find("그래프 읽기 실패", at + 1)) ++n;
        return n;
    };
    const std::string said = "그래프를 읽지 못했어요. 잠시 뒤 다시 읽어요.";
    const auto notice = [&] { return a11y.find(*app, said, {}); };
    const auto retry = [&] { return a11y.find(*app, "다시 시도", {"push button"}); };
    ASSERT_TRUE(eventually(60, [&] { return failures() >= 1; })) << home.report();
    ASSERT_TRUE(eventually(30, [&] { return notice().has_value(); })) << "the window does not say the graph failed";
    EXPECT_TRUE(retry().has_value());
    EXPECT_GT(taskPixels(), 60) << "the graph drawn before is gone";
    // Without the user, the program reads again after a while.
    ASSERT_TRUE(eventually(60, [&] { return failures() >= 2; })) << home.report();
    EXPECT_TRUE(notice().has_value());

    nodesAway(false);
    const int core = static_cast<int>(count("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Project', 'Theme')"));
    ASSERT_GT(core, 39) << "the batch's first pass made no task";
    const std::size_t before = home.logText().size();
    const auto button = retry();
    ASSERT_TRUE(button);
    ASSERT_TRUE(a11y.press(*button));
    // The page had drawn the graph before the failure: the new version
    // brings it up to date.
    EXPECT_TRUE(eventually(30, [&] {
        const auto log = home.logText();
        return log.find(fmt::format("graph page: drew {} of", core), before) != std::string::npos ||
               log.find(fmt::format("graph page: updated {} of", core), before) != std::string::npos;
    })) << home.report();
    EXPECT_TRUE(eventually(20, [&] { return !notice(); })) << "the failure is still said";
    EXPECT_GT(taskPixels(), 60);

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// Run as root with the web engine's sandbox on, the engine cannot start: the
// program stays, the graph area says why, and so do its standard error and
// log. While the first-run sheet covers the window, no engine is loaded.
TEST(Program, underRootWithTheSandboxOnTheProgramStaysAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root meets the engine's refusal";
    Home home;
    home.extra["TESSALOOM_SHOW_WINDOW"] = "1";
    Screen screen;
    Program firstRun(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: login") != std::string::npos; })) << home.report();
    ASSERT_TRUE(eventually(20, [&] { return screen.mappedWindowTitled("OMBRIK"); }));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(mapped(firstRun.pid(), "libQt6WebEngineCore")) << "the first-run sheet shows no page";
    firstRun.signal(SIGTERM);
    EXPECT_EQ(firstRun.waitExit(15), 0);

    readyToRecord(home);
    seedTasks(home);
    home.extra["QTWEBENGINE_DISABLE_SANDBOX"] = "";
    Program program(home);
    const std::string refusal = "웹 화면 모듈을 불러오지 못함: 관리자(root) 권한으로 실행 중이라";
    EXPECT_TRUE(eventually(60, [&] { return home.logText().find(refusal) != std::string::npos; })) << home.report();
    EXPECT_NE(Home::text(home.errors()).find(refusal), std::string::npos) << home.report();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // and it stays
    EXPECT_TRUE(program.running()) << home.report();
    EXPECT_FALSE(mapped(program.pid(), "libQt6WebEngineCore"));
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// Ending the program while it records closes the recording: the audio file
// stays playable and its row waits for transcription, which the next start
// takes up without being asked. Without the speech model it is kept and says
// it waits for the model; the model (hundreds of megabytes) is never fetched
// without the user's yes: the program's HTTPS proxy, a server on this
// machine, hears no request for it.
TEST(Program, aRecordingSurvivesTheProgramBeingEnded) {
    Home home;
    readyToRecord(home, R"("frameLog":true,)");
    TempDir scratch;
    const auto fifo = testing::makeFifo(scratch, "mic");
    testing::SoundServer sound({"module-pipe-source source_name=mic format=s16le rate=22050 channels=1 file=" + fifo});
    ASSERT_TRUE(sound.pactl("set-default-source mic"));
    home.extra["PULSE_SERVER"] = sound.address();
    testing::LoopbackServer proxy;
    home.extra["https_proxy"] = proxy.url();
    home.extra["HTTPS_PROXY"] = proxy.url();
    Screen screen;
    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << (program.running() ? "still running\n" : "ended\n") << home.report();
    ASSERT_TRUE(eventually(20, [&] { return screen.mappedWindowTitled("OMBRIK"); }));
    const auto corner = screen.topRightOf("OMBRIK");
    ASSERT_TRUE(corner);

    testing::Feeder feeder(fifo, testing::speechPCM("ko", "회의를 시작하겠습니다", scratch), 2205 * 2);
    // The record button sits at the trailing end of the title bar.
    screen.click(corner->first - 14 - 40, corner->second + 22);
    ASSERT_TRUE(eventually(10, [&] { return home.logText().find("녹음 시작: 1.m4a") != std::string::npos; }))
        << home.logText();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
    EXPECT_NE(home.logText().find("앱 종료: 녹음 1 을 닫고 다음 실행 때 받아씀"), std::string::npos) << home.logText();
    // The frame log, switched on, started once for the window.
    const std::string log = home.logText();
    const auto started = log.find("프레임 측정 시작");
    EXPECT_NE(started, std::string::npos);
    EXPECT_EQ(log.find("프레임 측정 시작", started + 1), std::string::npos);

    std::optional<Recording> closed;
    {
        TLDatabase db(home.database().string());
        closed = RecordingStore(db).find(1);
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, Recording::Status::transcribing);
    EXPECT_GE(closed->duration, 2.0);
    ASSERT_TRUE(closed->endedAt);
    const auto playable = AudioFileInfo::duration(closed->audioPath);
    ASSERT_TRUE(playable) << closed->audioPath;
    EXPECT_NEAR(*playable, closed->duration, 0.2);

    // The next start transcribes it on its own; without the Whisper model
    // it waits for the model, and says so.
    Program again(home);
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("녹음 1 받아쓰기 실패") != std::string::npos; }))
        << home.logText();
    {
        TLDatabase db(home.database().string());
        const auto after = RecordingStore(db).find(1);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, Recording::Status::failed);
        EXPECT_EQ(after->error, WhisperModelStore::kMissing);
        EXPECT_TRUE(fs::exists(after->audioPath));
    }
    std::string asked;
    for (const auto& r : proxy.requests()) asked += r.method + " " + r.path + "\n";
    EXPECT_TRUE(asked.empty()) << asked;
    again.signal(SIGTERM);
    EXPECT_EQ(again.waitExit(15), 0);
}

// The transcription trace replaces the program: it writes its file and ends
// without a window or a database.
TEST(Program, theTranscriptionTraceRunsInsteadOfTheProgram) {
    Home home;
    TempDir scratch;
    const auto audio = scratch / "tone.m4a";
    {
        CaptureWriter writer(audio, AudioFormat{16000, 1}, {});
        std::vector<float> frames(16000 * 2);
        for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = 0.1f * static_cast<float>(i % 40) / 40;
        writer.write(frames.data(), static_cast<int>(frames.size()));
        writer.close();
    }
    const auto output = scratch / "trace.txt";
    home.extra["TESSALOOM_TRANSCRIBE_TRACE"] = audio.string() + "|" + output.string();
    home.extra["TESSALOOM_TRANSCRIBE_ENGINE"] = "apple";
    Program program(home);
    EXPECT_EQ(program.waitExit(60), 0);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_FALSE(fs::exists(home.database()));
}

// The whole program at work: the demo day is in the database, a model server
// on this machine answers the organizer's and the filing calls, the running
// program's own batch loop turns the day into tasks, and a file arriving in
// Downloads gets its folder suggestion.
TEST(Program, organisesTheDemoDayAndFilesANewDownloadThroughTheConfiguredModel) {
    using json = nlohmann::json;
    testing::LoopbackServer server;
    std::mutex mutex;
    std::set<std::string> otherTools;
    server.on("/v1/chat/completions", [&](const testing::LoopRequest& request) {
        const json body = json::parse(request.body);
        const auto args = testing::organizingArguments(body);
        if (!args) {
            std::lock_guard lock(mutex);
            otherTools.insert(body["tools"][0]["function"].value("name", ""));
            return testing::LoopResponse{400, R"({"error":{"message":"no script for this tool"}})"};
        }
        return testing::LoopResponse{200, testing::toolCallReply(*args)};
    });

    Home home;
    fs::create_directories(home.home / "Documents/Course");
    fs::create_directories(home.home / "Downloads");
    const PeriodCalendar calendar = PeriodCalendar::current();
    const double today = *calendar.dayStart(calendar.day(systemNow()));
    const double yesterday = *calendar.dayStart(calendar.addDays(calendar.day(systemNow()), -1));
    ASSERT_GT(home.seedDemoDay(yesterday), 0);
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << testing::organizingDefaults(server.url());
    home.extra["TESSALOOM_FIRST_BATCH_SECONDS"] = "1";

    testing::NotificationServer notifications;
    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << (program.running() ? "still running\n" : "ended\n") << home.report();

    TLDatabase db(home.database().string());
    auto count = [&](const std::string& sql) {
        return db.read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    };
    const std::string waiting =
        "SELECT COUNT(*) FROM observations WHERE batch_id IS NULL AND ts < " + std::to_string(today);
    // The first run drains the day pass after pass; the loop's next run, a
    // minute later, would pick up what one run of twenty passes left.
    EXPECT_TRUE(eventually(50, [&] { return count(waiting) == 0; })) << count(waiting) << " rows still waiting\n"
                                                                      << home.logText();
    EXPECT_GT(count("SELECT COUNT(*) FROM batches WHERE status = 'ok'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM nodes WHERE label = 'Task'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM nodes WHERE label = 'Session'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM observations WHERE task_id IS NOT NULL"), 0);
    // The log is written behind the database: a line may trail its rows.
    const auto logged = [&](const std::string& line) {
        return eventually(10, [&] { return home.logText().find(line) != std::string::npos; });
    };
    EXPECT_TRUE(logged("정리 성공: 세션 "));
    EXPECT_EQ(home.logText().find("정리 실패"), std::string::npos) << home.logText();

    // A new download is noticed by the running program and gets its folder.
    const fs::path download = home.home / "Downloads/Course_syllabus.pdf";
    std::ofstream(download) << "syllabus";
    EXPECT_TRUE(eventually(20, [&] {
        return count("SELECT COUNT(*) FROM file_suggestions WHERE status = 'pending' AND path = '" + download.string() +
                     "' AND suggested_folder = '" + (home.home / "Documents/Course").string() + "'") == 1;
    })) << home.logText();
    EXPECT_TRUE(logged("파일 제안: Course_syllabus.pdf → ")) << home.logText();
    // It is announced on the desktop's notification server, and its button
    // moves the file.
    EXPECT_TRUE(eventually(10, [&] { return notifications.displayed() == 1; }));
    notifications.press(std::nullopt, "move");
    EXPECT_TRUE(eventually(10, [&] { return fs::exists(home.home / "Documents/Course/Course_syllabus.pdf"); }))
        << home.logText();
    EXPECT_TRUE(eventually(10, [&] { return notifications.displayed() == 0; }));
    EXPECT_NE(notifications.menu().find("#옮기기 (파일을 정리할까요?)"), std::string::npos) << notifications.menu();

    // A download whose name holds a line break and a direction override
    // cannot write a line of its own into the program's log, nor turn one
    // around: its line shows them as escapes.
    const std::string forged = "2026-12-18 13:40:00  앱 종료";
    std::ofstream(home.home / ("Downloads/Course_보고\u202Efdp.exe\n" + forged)) << "not a report";
    EXPECT_TRUE(logged("파일 제안: Course_보고\\u202Efdp.exe\\n" + forged + " → ")) << home.logText();
    {
        std::istringstream lines(home.logText());
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(line.starts_with(forged)) << line;
            EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
        }
    }
    {
        std::lock_guard lock(mutex);
        for (const auto& tool : otherTools) ADD_FAILURE() << "unscripted model call: " << tool;
    }

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
