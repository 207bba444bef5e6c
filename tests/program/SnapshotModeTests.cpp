// The snapshot mode of the real program on a private X server: it renders
// the catalogue and leaves everything of the user's as it found it.
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::Home;
using testing::Program;
using testing::TempDir;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = contents(e.path());
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(SnapshotMode, rendersTheCatalogueAndLeavesTheUsersFilesAlone) {
    Home home;
    // A user with a database holding a row, a log, a sign-in and settings.
    const fs::path data = home.data / "Tessaloom";
    fs::create_directories(data);
    {
        TLDatabase db(home.database().string());
        db.write([](Connection& c) { c.exec("INSERT INTO idle_spans(start_ts) VALUES (1)"); });
    }
    std::ofstream(home.log()) << "2026-01-01 09:00:00  앱 시작\n";
    std::ofstream(data / "codex-auth.json") << R"({"id_token":"a","access_token":"b","refresh_token":"c","last_refresh":1})";
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << R"({"calendar":true,"frameLog":true})";
    const auto before = filesBelow(home.home);

    TempDir out;
    const fs::path folder = out / "shots";
    home.extra["TESSALOOM_SNAPSHOT"] = folder.string();
    Program program(home, {}, out / "stdout.txt");
    const auto code = program.waitExit(120);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);

    EXPECT_EQ(filesBelow(home.home), before);
    const auto printed = lines(contents(out / "stdout.txt"));
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed[0].rfind("fonts: ", 0), 0u) << printed[0];
    EXPECT_NE(printed[0].find("SUIT-Bold"), std::string::npos) << printed[0];
    // One "ok" line per image, and the folder holds the images alone: no
    // database, log or sign-in file was made there.
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(folder)) written.insert(e.path().filename().string());
    std::set<std::string> reported;
    for (std::size_t i = 1; i < printed.size(); ++i) {
        ASSERT_EQ(printed[i].rfind("ok ", 0), 0u) << printed[i];
        reported.insert(printed[i].substr(3) + ".png");
    }
    EXPECT_EQ(written, reported);
    EXPECT_TRUE(reported.contains("OUT-01.png"));
}

TEST(SnapshotMode, anEmptyValueStartsTheProgramAsUsual) {
    Home home;
    home.extra["TESSALOOM_SNAPSHOT"] = "";
    Program program(home);
    // The program runs on (it would have ended at once as a snapshot run)
    // and makes its database where the user's belongs.
    EXPECT_TRUE(testing::eventually(20, [&] { return fs::exists(home.database()); }));
    EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace tessaloom
