// The real program, started as a user would start it, on a private X server
// and session bus with a temporary home.
#include "TessaloomCore/Storage/InstanceLock.hpp"
#include "program/ProgramSupport.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::eventually;
using testing::Home;
using testing::Program;
using testing::Screen;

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
    EXPECT_TRUE(fs::exists(home.config / "autostart/ombrik.desktop"));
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
        home.readyToRecord();
        home.extra["TESSALOOM_LOGIN_ITEM"] = "1";
        Screen screen;
        if (tray) screen.ownTraySelection();
        Program program(home);
        ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; })) << tray;
        if (tray) {
            EXPECT_TRUE(eventually(10, [&] { return screen.dockRequested(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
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

}  // namespace
}  // namespace tessaloom
