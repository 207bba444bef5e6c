#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/FontRegistry.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace tessaloom;
using tessaloom::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

}  // namespace

TEST(BundledResources, anInstalledProgramLooksOnlyInItsInstalledFolder) {
    TempDir dir;
    touch(dir / "usr/bin/ombrik");
    touch(dir / "usr/share/ombrik/Brand/wordmark.png");
    touch(dir / "build/Resources/Brand/icon.png");
    bool asked = false;
    auto module = [&] {
        asked = true;
        return dir / "build/Resources";
    };
    const fs::path exe = dir / "usr/bin/ombrik";
    EXPECT_EQ(BundledResources::url("wordmark", "png", "Brand", exe, module), dir / "usr/share/ombrik/Brand/wordmark.png");
    EXPECT_EQ(BundledResources::url("icon", "png", "Brand", exe, module), std::nullopt);
    EXPECT_FALSE(asked) << "the module folder is never consulted by an installed program";
}

TEST(BundledResources, aProgramRunFromABuildFolderIgnoresTheInstalledFolder) {
    TempDir dir;
    touch(dir / "usr/share/ombrik/Brand/wordmark.png");
    touch(dir / "build/Resources/Brand/Fonts/a.ttf");
    touch(dir / "build/TessaloomApp/ombrik");
    auto module = [&] { return dir / "build/Resources"; };
    const fs::path exe = dir / "build/TessaloomApp/ombrik";
    EXPECT_EQ(BundledResources::url("Fonts", std::nullopt, "Brand", exe, module), dir / "build/Resources/Brand/Fonts");
    EXPECT_EQ(BundledResources::url("wordmark", "png", "Brand", exe, module), std::nullopt);
    // A bin folder without share/ombrik beside it is a build folder too.
    touch(dir / "tools/bin/ombrik");
    EXPECT_EQ(BundledResources::url("Fonts", std::nullopt, "Brand", dir / "tools/bin/ombrik", module),
              dir / "build/Resources/Brand/Fonts");
}

TEST(BundledResources, theRunningTestFindsTheBuildsBrandFolder) {
    EXPECT_TRUE(BundledResources::url("Fonts", std::nullopt, "Brand").has_value());
    EXPECT_TRUE(BundledResources::url("wordmark", "png", "Brand").has_value());
    EXPECT_FALSE(BundledResources::url("no-such-picture", "png", "Brand").has_value());
}

namespace {

fs::path brandFont(const char* file) { return fs::path(TESSALOOM_RESOURCES_DIR) / "Brand/Fonts" / file; }

}  // namespace

TEST(FontRegistry, registersOpenTypeAndTrueTypeFilesInFileNameOrder) {
    TempDir dir;
    fs::copy_file(brandFont("SUIT-Bold.ttf"), dir / "b.ttf");
    fs::copy_file(brandFont("Jost-ExtraLight.ttf"), dir / "a.OTF");
    fs::copy_file(brandFont("SUIT-Regular.ttf"), dir / "c.woff");
    touch(dir / "readme.txt");
    std::ofstream(dir / "broken.ttf") << "not a font";

    const std::vector<std::string> expected = {"Jost-ExtraLight", "SUIT-Bold"};
    EXPECT_EQ(FontRegistry::registerDirectory(dir.path()), expected);
    EXPECT_EQ(FontRegistry::registerDirectory(dir.path()), expected) << "a second call returns the same names";
}

TEST(FontRegistry, aMissingFolderGivesNoNames) {
    TempDir dir;
    EXPECT_TRUE(FontRegistry::registerDirectory(dir / "missing").empty());
}

TEST(FontRegistry, readsPostScriptNamesWithoutRegistering) {
    EXPECT_EQ(FontRegistry::postScriptNames(brandFont("SUIT-SemiBold.ttf")), std::vector<std::string>{"SUIT-SemiBold"});
    EXPECT_TRUE(FontRegistry::postScriptNames(brandFont("SUIT-LICENSE.txt")).empty());
}

TEST(BundledResources, anInstalledTreeCarriesWhatANewDatabaseNeeds) {
    // The tree as `cmake --install` lays it out, looked at as the installed
    // program looks at it: its build folder counts as gone.
    TempDir dir;
    const std::string command = std::string("'") + TESSALOOM_CMAKE + "' --install '" + TESSALOOM_BUILD_DIR +
                                "' --prefix '" + (dir / "usr").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    bool asked = false;
    const auto removedBuild = [&] {
        asked = true;
        return dir / "removed-build";
    };
    const auto catalogue = BundledResources::url("catalog", "json", "Skills", dir / "usr/bin/ombrik", removedBuild);
    ASSERT_TRUE(catalogue);
    EXPECT_FALSE(asked);

    // The last migration step seeds its pins from that file.
    Connection c(std::string(), Connection::Mode::memory);
    c.exec("CREATE TABLE app_chat_skill_pins (id TEXT PRIMARY KEY, position INTEGER NOT NULL)");
    Migrations::seedSkillPins(c, *catalogue);
    EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM app_chat_skill_pins"), 6);
}
