#pragma once
#include "support/FakeBusService.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

constexpr const char* kReportPath = "/com/ombrik/app/KWinWindow";
constexpr const char* kReportInterface = "com.ombrik.app.KWinWindow";

// A report of the window in front, as the program's script sends it.
inline void sendReport(GDBusConnection* from, const std::string& to, const std::string& report) {
    GDBusMessage* message = g_dbus_message_new_method_call(to.c_str(), kReportPath, kReportInterface, "Activated");
    g_dbus_message_set_body(message, g_variant_new("(s)", report.c_str()));
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(from, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
}

// KWin's scripting as the adapter meets it, on a private session bus: it
// takes the adapter's script and, once started, sends the report given from
// its own name to the listener the script names, as KWin would run it; with
// no report it stays silent, as a KWin that runs the script but whose
// reports never arrive. It tells the titles of the windows it is given; of
// any other it answers with an error, as a KWin that does not tell titles.
class FakeKWin {
public:
    // What ScreenShot2 answers: the picture's size as told, and the bytes
    // written into the descriptor the caller sends.
    struct Picture {
        std::uint32_t width, height, stride, format;
        std::vector<std::uint8_t> bytes;
    };

    FakeKWin(const std::string& address, std::optional<std::string> report,
             std::optional<Picture> picture = std::nullopt)
        : state_([&] {
              auto state = std::make_shared<State>();
              state->report = std::move(report);
              state->picture = std::move(picture);
              return state;
          }()),
          service_(address, "org.kde.KWin", &FakeKWin::filter, state_) {}

    // The scripting calls in their order: "loadScript <plugin>", "start",
    // "unloadScript <plugin>".
    std::vector<std::string> calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    // How often the adapter asked whether its script still runs.
    int looks() const {
        std::lock_guard lock(state_->mutex);
        return state_->looks;
    }
    // The listener named in the loaded script.
    std::string listener() const {
        std::lock_guard lock(state_->mutex);
        return state_->listener;
    }
    // Sends a report to that listener from KWin's name, as the script does.
    void report(const std::string& text) { sendReport(service_.bus(), listener(), text); }
    // KWin's title of the window with this handle, as KWin tells it.
    void tellTitle(const std::string& handle, const std::string& title) {
        std::lock_guard lock(state_->mutex);
        state_->titles[handle] = title;
    }
    // How often the adapter asked for a window's title.
    int titleAsks() const {
        std::lock_guard lock(state_->mutex);
        return state_->titleAsks;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<std::string> report;
        std::optional<Picture> picture;
        std::vector<std::string> calls;
        std::set<std::string> loaded;
        std::string listener;
        int looks = 0;
        std::map<std::string, std::string> titles;
        int titleAsks = 0;
    };

    static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
        const char* path = g_dbus_message_get_path(message);
        const char* interface = g_dbus_message_get_interface(message);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !path ||
            !interface)
            return message;
        auto& state = **static_cast<std::shared_ptr<State>*>(data);
        if (std::string_view(path) == "/org/kde/KWin/ScreenShot2" && std::string_view(interface) == "org.kde.KWin.ScreenShot2")
            return capture(bus, message, state);
        if (std::string_view(path) == "/KWin" && std::string_view(interface) == "org.kde.KWin")
            return windowInfo(bus, message, state);
        if (std::string_view(path) != "/Scripting" || std::string_view(interface) != "org.kde.kwin.Scripting")
            return message;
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
                // Sent before the answer, as KWin runs a script before it
                // answers the next call.
                if (state.report && !state.listener.empty()) sendReport(bus, state.listener, *state.report);
                answer = g_variant_new("()");
            } else if ((method == "isScriptLoaded" || method == "unloadScript") && body &&
                       g_variant_is_of_type(body, G_VARIANT_TYPE("(s)"))) {
                const gchar* plugin = nullptr;
                g_variant_get(body, "(&s)", &plugin);
                bool loaded = state.loaded.contains(plugin);
                if (method == "isScriptLoaded") ++state.looks;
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
        return answered(bus, message, reply);
    }

    static GDBusMessage* windowInfo(GDBusConnection* bus, GDBusMessage* message, State& state) {
        GVariant* body = g_dbus_message_get_body(message);
        if (std::string_view(g_dbus_message_get_member(message)) != "getWindowInfo" || !body ||
            !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
            return message;
        const gchar* handle = nullptr;
        g_variant_get(body, "(&s)", &handle);
        std::optional<std::string> title;
        {
            std::lock_guard lock(state.mutex);
            ++state.titleAsks;
            if (const auto told = state.titles.find(handle); told != state.titles.end()) title = told->second;
        }
        if (!title) return message;
        GVariantBuilder info;
        g_variant_builder_init(&info, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&info, "{sv}", "caption", g_variant_new_string(title->c_str()));
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &info));
        return answered(bus, message, reply);
    }

    static GDBusMessage* capture(GDBusConnection* bus, GDBusMessage* message, State& state) {
        std::optional<Picture> picture;
        {
            std::lock_guard lock(state.mutex);
            picture = state.picture;
        }
        GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
        if (!picture || !fds || g_unix_fd_list_get_length(fds) != 1) return message;
        const int fd = g_unix_fd_list_get(fds, 0, nullptr);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, picture->bytes.data(), picture->bytes.size());
            ::close(fd);
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&results, "{sv}", "width", g_variant_new_uint32(picture->width));
        g_variant_builder_add(&results, "{sv}", "height", g_variant_new_uint32(picture->height));
        g_variant_builder_add(&results, "{sv}", "stride", g_variant_new_uint32(picture->stride));
        g_variant_builder_add(&results, "{sv}", "format", g_variant_new_uint32(picture->format));
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &results));
        return answered(bus, message, reply);
    }

    std::shared_ptr<State> state_;
    FakeBusService<State> service_;
};

}  // namespace tessaloom::testing
