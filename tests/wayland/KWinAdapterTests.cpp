#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

constexpr const char* kReportPath = "/com/ombrik/app/KWinWindow";
constexpr const char* kReportInterface = "com.ombrik.app.KWinWindow";

// KWin's scripting as the adapter meets it, on a private session bus: it
// takes the adapter's script and, once started, sends the report given from
// its own name to the listener the script names, as KWin would run it; with
// no report it stays silent, as a KWin that runs the script but whose
// reports never arrive.
class FakeKWin {
public:
    FakeKWin(const std::string& address, std::optional<std::string> report) : state_(std::make_shared<State>()) {
        state_->report = std::move(report);
        bus_ = connectToBus(address);
        if (!bus_) throw std::runtime_error("session bus unreachable");
        filter_ = g_dbus_connection_add_filter(bus_, &FakeKWin::filter, new std::shared_ptr<State>(state_),
                                               [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
        GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.kde.KWin", 4u), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!owned) throw std::runtime_error("KWin's name not taken");
        g_variant_unref(owned);
    }

    ~FakeKWin() {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    // The scripting calls in their order: "loadScript <plugin>", "start",
    // "unloadScript <plugin>".
    std::vector<std::string> calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    // The listener named in the loaded script.
    std::string listener() const {
        std::lock_guard lock(state_->mutex);
        return state_->listener;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<std::string> report;
        std::vector<std::string> calls;
        std::set<std::string> loaded;
        std::string listener;
    };

    static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
        const char* path = g_dbus_message_get_path(message);
        const char* interface = g_dbus_message_get_interface(message);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !path ||
            std::string_view(path) != "/Scripting" || !interface ||
            std::string_view(interface) != "org.kde.kwin.Scripting")
            return message;
        auto& state = **static_cast<std::shared_ptr<State>*>(data);
        const std::string method = g_dbus_message_get_member(message);
        GVariant* body = g_dbus_message_get_body(message);
        GVariant* answer = nullptr;
        {
            std::lock_guard lock(state.mutex);
            if (method == "loadScript" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
                const gchar *file = nullptr, *plugin = nullptr;
                g_variant_get(body, "(&s&s)", &file, &plugin);
                std::ifstream in(file);
                const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                const std::string marker = "var service = \"";
                if (const auto at = script.find(marker); at != std::string::npos)
                    state.listener = script.substr(at + marker.size(), script.find('"', at + marker.size()) - at - marker.size());
                state.loaded.insert(plugin);
                state.calls.push_back(std::string("loadScript ") + plugin);
                answer = g_variant_new("(i)", 0);
            } else if (method == "start") {
                state.calls.push_back("start");
                if (state.report && !state.listener.empty()) {
                    // Sent before the answer, as KWin runs a script before it
                    // answers the next call.
                    GDBusMessage* report = g_dbus_message_new_method_call(state.listener.c_str(), kReportPath,
                                                                          kReportInterface, "Activated");
                    g_dbus_message_set_body(report, g_variant_new("(s)", state.report->c_str()));
                    g_dbus_message_set_flags(report, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
                    g_dbus_connection_send_message(bus, report, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                    g_object_unref(report);
                }
                answer = g_variant_new("()");
            } else if ((method == "isScriptLoaded" || method == "unloadScript") && body &&
                       g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
                const gchar* plugin = nullptr;
                g_variant_get(body, "(&s)", &plugin);
                bool loaded = state.loaded.contains(plugin);
                if (method == "unloadScript") {
                    state.loaded.erase(plugin);
                    state.calls.push_back(std::string("unloadScript ") + plugin);
                }
                answer = g_variant_new("(b)", loaded);
            }
        }
        if (!answer) return message;
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, answer);
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        g_object_unref(message);
        return nullptr;
    }

    std::shared_ptr<State> state_;
    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
};

// A Plasma session on the private bus, with a Wayland socket nobody serves
// (no idle time then, which these tests leave alone).
struct PlasmaSession {
    SessionBus bus;
    TempDir runtime;
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedEnv display{"WAYLAND_DISPLAY", (runtime.path() / "wayland-9").c_str()};
    ScopedEnv type{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "KDE"};

    bool scriptFilesLeft() const {
        for (const auto& entry : std::filesystem::directory_iterator(runtime.path()))
            if (entry.path().extension() == ".js") return true;
        return false;
    }
};

TEST(KWinAdapter, windowsCountAsSeenOnlyOnceTheScriptHasReported) {
    struct Case {
        const char* name;
        std::optional<std::string> report;
        bool connected;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"silent", std::nullopt, false, std::nullopt},
        {"unreadable", "not json", false, std::nullopt},
        {"nothing in front", "{}", true, std::nullopt},
        {"a window", R"({"id":"{5c1e}","caption":"회의록 정리","resourceClass":"org.example.notes",
                        "resourceName":"notes","desktopFileName":"org.example.Notes","pid":4321,
                        "x":10,"y":20.5,"width":640,"height":480})",
         true, "회의록 정리"},
    };
    for (const auto& c : cases) {
        PlasmaSession session;
        FakeKWin kwin(session.bus.address(), c.report);
        std::string plugin;
        {
            X11Display display(":0");
            EXPECT_EQ(display.ensureConnected(), c.connected) << c.name;
            const auto calls = kwin.calls();
            ASSERT_GE(calls.size(), 2u) << c.name;
            plugin = calls[0].substr(std::string("loadScript ").size());
            EXPECT_EQ(calls[1], "start") << c.name;
            if (!c.connected) {
                // The notice that windows are not seen stays, and the script
                // that told nothing is taken away again.
                EXPECT_EQ(display.problem(), X11Display::Problem::wayland) << c.name;
                EXPECT_EQ(calls.back(), "unloadScript " + plugin) << c.name;
                EXPECT_FALSE(session.scriptFilesLeft()) << c.name;
                continue;
            }
            EXPECT_EQ(display.problem(), X11Display::Problem::none) << c.name;
            const auto active = display.activeWindow();
            ASSERT_EQ(active.has_value(), c.title.has_value()) << c.name;
            if (active) {
                const auto window = display.window(*active);
                ASSERT_TRUE(window) << c.name;
                EXPECT_EQ(window->title, c.title);
                EXPECT_EQ(window->pid, 4321);
                EXPECT_EQ(window->wmClass, "org.example.notes");
                EXPECT_EQ(window->gtkApplicationId, "org.example.Notes");
                EXPECT_EQ(window->frame, (Rect{10, 20.5, 640, 480}));
            }
        }
        // Gone with the display that loaded it.
        EXPECT_EQ(kwin.calls().back(), "unloadScript " + plugin) << c.name;
        EXPECT_FALSE(session.scriptFilesLeft()) << c.name;
    }
}

TEST(KWinAdapter, reportsFromAnyoneButKWinAreRefused) {
    PlasmaSession session;
    FakeKWin kwin(session.bus.address(), R"({"id":"{5c1e}","caption":"회의록 정리","pid":4321})");
    X11Display display(":0");
    ASSERT_TRUE(display.ensureConnected());

    GDBusConnection* other = connectToBus(session.bus.address());
    ASSERT_TRUE(other);
    // Answered like any call, so that once the answer is in the adapter has
    // taken the report or refused it.
    GVariant* answer = g_dbus_connection_call_sync(
        other, kwin.listener().c_str(), kReportPath, kReportInterface, "Activated",
        g_variant_new("(s)", R"({"id":"{bad}","caption":"가짜 창","pid":1})"), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    ASSERT_TRUE(answer);
    g_variant_unref(answer);
    g_object_unref(other);

    ASSERT_TRUE(display.ensureConnected());
    const auto active = display.activeWindow();
    ASSERT_TRUE(active);
    const auto window = display.window(*active);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "회의록 정리");
    EXPECT_EQ(window->pid, 4321);
}

}  // namespace
