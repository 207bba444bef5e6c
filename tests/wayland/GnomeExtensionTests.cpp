#include "support/TestSupport.hpp"

#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;
namespace Extension = tessaloom::Wayland::GnomeExtension;

namespace {

const std::filesystem::path kShipped = TESSALOOM_GNOME_EXTENSION;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A user's home whose Shell settings live in a key file of its own.
struct Home {
    TempDir dir;
    ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").c_str()};
    GSettingsBackend* backend = g_keyfile_settings_backend_new((dir.path() / "settings").c_str(), "/", nullptr);

    ~Home() { g_object_unref(backend); }

    std::filesystem::path folder() const {
        return dir.path() / "data" / "gnome-shell" / "extensions" / std::string(Extension::uuid);
    }
    std::vector<std::string> list(const char* key) const {
        GSettings* settings = g_settings_new_with_backend("org.gnome.shell", backend);
        gchar** values = g_settings_get_strv(settings, key);
        std::vector<std::string> out;
        for (gchar** v = values; *v; ++v) out.emplace_back(*v);
        g_strfreev(values);
        g_object_unref(settings);
        return out;
    }
    void set(const char* key, const std::vector<const char*>& values) {
        GSettings* settings = g_settings_new_with_backend("org.gnome.shell", backend);
        std::vector<const char*> strv = values;
        strv.push_back(nullptr);
        g_settings_set_strv(settings, key, strv.data());
        g_settings_sync();
        g_object_unref(settings);
    }
};

TEST(GnomeExtension, theShippedExtensionNamesItselfAsItsFolderDoes) {
    const auto metadata = nlohmann::json::parse(contents(kShipped / "metadata.json"));
    EXPECT_EQ(metadata.at("uuid"), Extension::uuid);
    EXPECT_EQ(kShipped.filename(), Extension::uuid);
    const auto versions = metadata.at("shell-version");
    EXPECT_NE(std::find(versions.begin(), versions.end(), "43"), versions.end());
}

TEST(GnomeExtension, installingEnablesItBesideTheUsersOwnAndRemovingUndoesBoth) {
    Home home;
    ASSERT_EQ(Extension::state(home.backend), Extension::State::absent);
    // Turned off once by the user in the Shell's own tool, and an older copy
    // with a file the new one no longer has.
    home.set("enabled-extensions", {"dock@example.org"});
    home.set("disabled-extensions", {"weather@example.org", Extension::uuid.data()});
    std::filesystem::create_directories(home.folder());
    std::ofstream(home.folder() / "prefs.js") << "old";

    ASSERT_TRUE(Extension::install(kShipped, home.backend));
    EXPECT_EQ(Extension::state(home.backend), Extension::State::enabled);
    EXPECT_EQ(home.list("enabled-extensions"), (std::vector<std::string>{"dock@example.org", std::string(Extension::uuid)}));
    EXPECT_EQ(home.list("disabled-extensions"), std::vector<std::string>{"weather@example.org"});
    EXPECT_EQ(contents(home.folder() / "extension.js"), contents(kShipped / "extension.js"));
    EXPECT_EQ(contents(home.folder() / "metadata.json"), contents(kShipped / "metadata.json"));
    EXPECT_FALSE(std::filesystem::exists(home.folder() / "prefs.js"));
    EXPECT_EQ(contents(home.folder() / "allowed-programs"), std::filesystem::read_symlink("/proc/self/exe").string() + "\n");

    // Installing again changes nothing.
    ASSERT_TRUE(Extension::install(kShipped, home.backend));
    EXPECT_EQ(home.list("enabled-extensions"), (std::vector<std::string>{"dock@example.org", std::string(Extension::uuid)}));

    ASSERT_TRUE(Extension::remove(home.backend));
    EXPECT_EQ(Extension::state(home.backend), Extension::State::absent);
    EXPECT_FALSE(std::filesystem::exists(home.folder()));
    EXPECT_EQ(home.list("enabled-extensions"), std::vector<std::string>{"dock@example.org"});
    EXPECT_EQ(home.list("disabled-extensions"), std::vector<std::string>{"weather@example.org"});
    // The extensions folder itself is the user's.
    EXPECT_TRUE(std::filesystem::exists(home.folder().parent_path()));
}

TEST(GnomeExtension, anIncompleteShippedCopyIsNeitherInstalledNorEnabled) {
    Home home;
    TempDir shipped;
    std::ofstream(shipped.path() / "metadata.json") << contents(kShipped / "metadata.json");
    EXPECT_FALSE(Extension::install(shipped.path(), home.backend));
    EXPECT_EQ(Extension::state(home.backend), Extension::State::absent);
    EXPECT_TRUE(home.list("enabled-extensions").empty());
    EXPECT_FALSE(std::filesystem::exists(home.folder()));
}

}  // namespace
