#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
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

TEST(GnomeExtension, eachShellGetsTheFormItLoadsWithTheSharedWatch) {
    // The two forms name themselves alike and split the Shell versions
    // between them: scripts up to 44, modules from 45.
    std::map<std::string, std::string> formOf;
    for (const char* form : {"shell-43", "shell-45"}) {
        const auto metadata = nlohmann::json::parse(contents(kShipped / form / "metadata.json"));
        EXPECT_EQ(metadata.at("uuid"), Extension::uuid) << form;
        for (const auto& version : metadata.at("shell-version")) {
            EXPECT_FALSE(formOf.contains(version.get<std::string>())) << version;
            formOf[version.get<std::string>()] = form;
        }
    }
    EXPECT_EQ(kShipped.filename(), Extension::uuid);

    struct Case {
        int shell;
        std::optional<std::string> form;
    };
    const Case cases[] = {{42, std::nullopt}, {43, "shell-43"}, {44, "shell-43"}, {45, "shell-45"}, {47, "shell-45"}};
    for (const auto& c : cases) {
        const auto form = Extension::formFor(c.shell);
        EXPECT_EQ(form ? std::optional<std::string>(*form) : std::nullopt, c.form) << c.shell;
        if (c.form && formOf.contains(std::to_string(c.shell))) {
            EXPECT_EQ(formOf[std::to_string(c.shell)], *c.form) << c.shell;
        }
    }

    for (const int shell : {43, 45}) {
        TempDir folder;
        ASSERT_TRUE(Extension::assemble(kShipped, shell, folder.path())) << shell;
        const std::string form(*Extension::formFor(shell));
        EXPECT_EQ(contents(folder.path() / "extension.js"), contents(kShipped / form / "extension.js")) << shell;
        EXPECT_EQ(contents(folder.path() / "metadata.json"), contents(kShipped / form / "metadata.json")) << shell;
        EXPECT_EQ(contents(folder.path() / "watch.js"), contents(kShipped / "watch.js")) << shell;
    }
    TempDir none;
    EXPECT_FALSE(Extension::assemble(kShipped, 42, none.path() / "x"));
    EXPECT_FALSE(std::filesystem::exists(none.path() / "x"));
}

// GNOME 45 and later cannot run here: their form is loaded by gjs as the
// Shell would load it, its own imports and the shared watch resolved against
// the libraries installed here and a stand-in for the Shell's extension base.
TEST(GnomeExtension, theModuleFormForNewerShellsLoadsAndMakesItsWatch) {
    TempDir dir;
    ASSERT_TRUE(Extension::assemble(kShipped, 45, dir.path()));
    std::string source = contents(dir.path() / "extension.js");
    const std::string base = "resource:///org/gnome/shell/extensions/extension.js";
    const auto at = source.find(base);
    ASSERT_NE(at, std::string::npos);
    source.replace(at, base.size(), "./shell-stand-in.js");
    std::ofstream(dir.path() / "extension.js") << source;
    std::ofstream(dir.path() / "shell-stand-in.js")
        << "export class Extension {\n    constructor(metadata) { this.metadata = metadata; this.dir = metadata.dir; }\n}\n";
    std::ofstream(dir.path() / "check.js")
        << "import Gio from 'gi://Gio';\n"
           "import GLib from 'gi://GLib';\n"
           "import System from 'system';\n"
           "const here = Gio.File.new_for_path(" << nlohmann::json(dir.path().string()).dump() << ");\n"
           "const {default: WindowWatchExtension} = await import(here.get_child('extension.js').get_uri());\n"
           "const extension = new WindowWatchExtension({dir: here});\n"
           "const {createWindowWatch} = await import(here.get_child('watch.js').get_uri());\n"
           "const watch = createWindowWatch({Gio, GLib, dir: here});\n"
           "const ok = [extension.enable, extension.disable, watch.enable, watch.disable].every(f => typeof f === 'function');\n"
           "System.exit(ok ? 0 : 3);\n";
    EXPECT_EQ(runProgram({TESSALOOM_GJS, "-m", (dir.path() / "check.js").string()},
                         {{"GI_TYPELIB_PATH", TESSALOOM_SHELL_TYPELIBS}}),
              0);

    // A fault in the shared watch is caught the same way.
    std::ofstream(dir.path() / "watch.js", std::ios::app) << "export const broken = ;\n";
    EXPECT_NE(runProgram({TESSALOOM_GJS, "-m", (dir.path() / "check.js").string()},
                         {{"GI_TYPELIB_PATH", TESSALOOM_SHELL_TYPELIBS}}),
              0);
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

    ASSERT_TRUE(Extension::install(kShipped, 44, home.backend));
    EXPECT_EQ(Extension::state(home.backend), Extension::State::enabled);
    EXPECT_EQ(home.list("enabled-extensions"), (std::vector<std::string>{"dock@example.org", std::string(Extension::uuid)}));
    EXPECT_EQ(home.list("disabled-extensions"), std::vector<std::string>{"weather@example.org"});
    EXPECT_EQ(contents(home.folder() / "extension.js"), contents(kShipped / "shell-43" / "extension.js"));
    EXPECT_EQ(contents(home.folder() / "metadata.json"), contents(kShipped / "shell-43" / "metadata.json"));
    EXPECT_FALSE(std::filesystem::exists(home.folder() / "prefs.js"));
    EXPECT_EQ(contents(home.folder() / "allowed-programs"), std::filesystem::read_symlink("/proc/self/exe").string() + "\n");

    // Installing again changes nothing in the settings; a newer Shell gets
    // its own form.
    ASSERT_TRUE(Extension::install(kShipped, 46, home.backend));
    EXPECT_EQ(contents(home.folder() / "extension.js"), contents(kShipped / "shell-45" / "extension.js"));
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
    std::filesystem::copy(kShipped, shipped.path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(shipped.path() / "shell-43" / "extension.js");
    EXPECT_FALSE(Extension::install(shipped.path(), 43, home.backend));
    // Nor for a Shell older than any form.
    EXPECT_FALSE(Extension::install(kShipped, 42, home.backend));
    EXPECT_EQ(Extension::state(home.backend), Extension::State::absent);
    EXPECT_TRUE(home.list("enabled-extensions").empty());
    EXPECT_FALSE(std::filesystem::exists(home.folder()));
}

// What the screens show comes from the Shell itself: an extension installed
// while it runs waits for the next login, and one the user's switch keeps
// off never comes.
TEST(GnomeExtension, theRunningShellTellsAnExtensionWaitingForTheNextLogin) {
    SessionBus bus;
    GnomeShell shell(bus, false);
    Home home;
    auto status = Extension::status(home.backend);
    EXPECT_EQ(status.state, Extension::State::absent);
    EXPECT_EQ(status.loaded, Extension::Loaded::notLoaded);
    EXPECT_FALSE(status.waitingForLogin());
    EXPECT_EQ(Extension::shellVersion(), 43);

    ASSERT_TRUE(Extension::install(kShipped, home.backend));
    status = Extension::status(home.backend);
    EXPECT_EQ(status.state, Extension::State::enabled);
    EXPECT_EQ(status.loaded, Extension::Loaded::notLoaded);
    EXPECT_TRUE(status.waitingForLogin());

    GSettings* settings = g_settings_new_with_backend("org.gnome.shell", home.backend);
    g_settings_set_boolean(settings, "disable-user-extensions", TRUE);
    g_settings_sync();
    g_object_unref(settings);
    status = Extension::status(home.backend);
    EXPECT_TRUE(status.userExtensionsDisabled);
    EXPECT_FALSE(status.waitingForLogin());
}

}  // namespace
