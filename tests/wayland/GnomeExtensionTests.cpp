#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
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


// A connection of the test program to its bus, which counts the watch's
// signals that reach it.
class BusMember {
public:
    explicit BusMember(const std::string& address) : bus_(connectToBus(address)) {
        if (!bus_) throw std::runtime_error("session bus unreachable");
        filter_ = g_dbus_connection_add_filter(
            bus_,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
                const char* interface = g_dbus_message_get_interface(message);
                const char* member = g_dbus_message_get_member(message);
                if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL && interface &&
                    std::string_view(interface) == kGnomeWindowInterface && member && std::string_view(member) == "Changed")
                    ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
                return message;
            },
            new std::shared_ptr<std::atomic<int>>(changes_),
            [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); });
    }
    ~BusMember() {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    int changes() const { return *changes_; }
    // Asks the bus for the watch's signals, as any program may.
    bool listenToAll() {
        GVariant* added = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
            g_variant_new("(s)", (std::string("type='signal',interface='") + kGnomeWindowInterface + "'").c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (added) g_variant_unref(added);
        return added != nullptr;
    }
    // Calls the Shell; the answer, or null with the D-Bus error's name.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* args, const char* replyType,
                   std::string* errorName = nullptr) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.gnome.Shell", path, interface, method, args,
                                                      replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
        if (error) {
            if (errorName) {
                gchar* name = g_dbus_error_get_remote_error(error);
                *errorName = name ? name : error->message;
                g_free(name);
            }
            g_error_free(error);
        }
        return reply;
    }
    // The window in front as the watch tells it.
    nlohmann::json inFront() {
        GVariant* reply = call(kGnomeWindowPath, kGnomeWindowInterface, "Active", nullptr, "(s)");
        if (!reply) return {};
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        auto report = nlohmann::json::parse(text, nullptr, false);
        g_variant_unref(reply);
        return report;
    }

private:
    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
    std::shared_ptr<std::atomic<int>> changes_ = std::make_shared<std::atomic<int>>(0);
};

// What a program the watch does not answer is told: gdbus, which is not on
// the list the installer wrote.
std::string askedByAnotherProgram(const std::string& address, const std::string& method, const std::string& argument) {
    std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                                     kGnomeWindowPath, "--method", std::string(kGnomeWindowInterface) + "." + method};
    if (!argument.empty()) argv.push_back(argument);
    std::vector<gchar*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gchar** env = g_environ_setenv(g_get_environ(), "DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    gchar *out = nullptr, *errors = nullptr;
    g_spawn_sync(nullptr, args.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &errors, nullptr, nullptr);
    std::string said = std::string(out ? out : "") + (errors ? errors : "");
    g_free(out);
    g_free(errors);
    g_strfreev(env);
    return said;
}

// The watch tells the window in front, and pictures it, to the programs the
// installer allowed, and to no other program on the bus; it pictures the
// window asked for only while that window is in front.
TEST(GnomeExtension, theWatchTellsAndPicturesTheWindowInFrontToTheAllowedProgramAlone) {
    SessionBus bus;
    GnomeShell shell(bus);
    constexpr const char* kPlanTitle = "주간 계획";
    TestWindow notes("gtk", "org.example.Notes", kNotesTitle, {"회의록을 정리합니다."}, shell.clientEnvironment());
    TestWindow plan("gtk", "org.example.Plan", kPlanTitle, {"다음 주 일정을 정리합니다."}, shell.clientEnvironment());
    // The test program is on the list, as the program is once installed.
    BusMember allowed(bus.address());
    auto bringToFront = [&](const char* title) {
        std::string id;
        EXPECT_TRUE(eventually(30, [&] {
            if (!shell.focus(title)) return false;
            const auto report = allowed.inFront();
            if (!report.is_object() || report.value("title", "") != title) return false;
            id = report.value("id", "");
            return true;
        })) << title;
        return id;
    };
    const std::string notesId = bringToFront(kNotesTitle);
    const std::string planId = bringToFront(kPlanTitle);
    ASSERT_FALSE(notesId.empty());
    ASSERT_FALSE(planId.empty());

    // A change is sent to each program that asked, to it alone.
    BusMember other(bus.address());
    ASSERT_TRUE(other.listenToAll());
    const int before = allowed.changes();
    ASSERT_EQ(bringToFront(kNotesTitle), notesId);
    EXPECT_TRUE(eventually(30, [&] { return allowed.changes() > before; }));
    // The Shell answers after every signal it sent before: once the answer
    // is in, so is any change it sent to all.
    GVariant* pong = other.call("/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr);
    ASSERT_TRUE(pong);
    g_variant_unref(pong);
    EXPECT_EQ(other.changes(), 0);

    // Only the window in front is pictured, and only for the allowed program.
    ASSERT_EQ(bringToFront(kPlanTitle), planId);
    std::string refusal;
    GVariant* picture = allowed.call(kGnomeWindowPath, kGnomeWindowInterface, "Capture", g_variant_new("(s)", planId.c_str()),
                                     "(iiibay)", &refusal);
    EXPECT_TRUE(picture) << refusal;
    if (picture) g_variant_unref(picture);
    GVariant* behind = allowed.call(kGnomeWindowPath, kGnomeWindowInterface, "Capture", g_variant_new("(s)", notesId.c_str()),
                                    "(iiibay)", &refusal);
    EXPECT_FALSE(behind);
    if (behind) g_variant_unref(behind);
    EXPECT_EQ(refusal, "com.ombrik.app.GnomeWindow.NotInFront");
    const std::string told = askedByAnotherProgram(bus.address(), "Capture", "'" + planId + "'");
    EXPECT_NE(told.find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << told;
}

}  // namespace
