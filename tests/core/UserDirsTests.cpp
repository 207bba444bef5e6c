#include "TessaloomCore/Platform/UserDirs.hpp"
#include "support/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::ScopedEnv;
using tessaloom::testing::TempDir;

TEST(UserDirs, downloadsFolderFollowsTheUserDirsFile) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (dir / "config").c_str());
    std::filesystem::create_directories(dir / "config");

    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string downloads;
    };
    const Case cases[] = {
        {"no file", std::nullopt, home + "/Downloads"},
        {"localised name below home", "XDG_DESKTOP_DIR=\"$HOME/바탕 화면\"\nXDG_DOWNLOAD_DIR=\"$HOME/다운로드\"\n",
         home + "/다운로드"},
        {"absolute path", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"/data/incoming/\"\n", "/data/incoming"},
        {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/my \\\"dl\\\"\"\n", home + "/my \"dl\""},
        {"home itself means none", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home + "/Downloads"},
        {"relative value ignored", "XDG_DOWNLOAD_DIR=\"dl\"\n", home + "/Downloads"},
        {"last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", home + "/b"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "config" / "user-dirs.dirs");
        if (c.file) std::ofstream(dir / "config" / "user-dirs.dirs") << *c.file;
        EXPECT_EQ(UserDirs::downloads().string(), c.downloads) << c.name;
    }
}
