#include "TessaloomCollectors/SessionSignals.hpp"

#include "TessaloomCollectors/DBus.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tessaloom {

struct SessionSignals::State {
    Handler handler;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    struct Subscription {
        GDBusConnection* bus;
        guint id;
    };
    std::vector<Subscription> subscriptions;
    std::string sessionPath;

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                         const gchar* signalName, GVariant* parameters, gpointer data) {
        auto* self = static_cast<State*>(data);
        const std::string iface = interfaceName ? interfaceName : "";
        const std::string member = signalName ? signalName : "";
        if (member == "PrepareForSleep" || member == "ActiveChanged") {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
            gboolean on = FALSE;
            g_variant_get(parameters, "(b)", &on);
            if (member == "PrepareForSleep") self->handler(on ? Event::sleep : Event::wake);
            else self->handler(on ? Event::lock : Event::unlock);
        } else if (member == "Lock") {
            self->handler(Event::lock);
        } else if (member == "Unlock") {
            self->handler(Event::unlock);
        }
    }

    void subscribe(GDBusConnection* bus, const char* sender, const char* iface, const char* member, const char* path) {
        const guint id = g_dbus_connection_signal_subscribe(bus, sender, iface, member, path, nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, this, nullptr);
        subscriptions.push_back({static_cast<GDBusConnection*>(g_object_ref(bus)), id});
    }

    // The logind object of this process's session; absent outside a logind
    // session (a container, a test bus).
    static std::string ownSessionPath(GDBusConnection* system) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            system, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(::getpid())), G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
        if (error) g_error_free(error);
        if (!reply) return {};
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        std::string out = path ? path : "";
        g_variant_unref(reply);
        return out;
    }

    void run() {
        g_main_context_push_thread_default(context);
        if (GDBusConnection* system = DBus::systemBus()) {
            subscribe(system, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                      "/org/freedesktop/login1");
            sessionPath = ownSessionPath(system);
            if (!sessionPath.empty()) {
                subscribe(system, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Lock", sessionPath.c_str());
                subscribe(system, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Unlock",
                          sessionPath.c_str());
            }
            g_object_unref(system);
        }
        if (GDBusConnection* session = DBus::sessionBus()) {
            // KDE, Xfce and others speak the freedesktop interface; GNOME,
            // Cinnamon and MATE their own of the same shape.
            for (const char* iface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                      "org.cinnamon.ScreenSaver", "org.mate.ScreenSaver"})
                subscribe(session, nullptr, iface, "ActiveChanged", nullptr);
            g_object_unref(session);
        }
        g_main_loop_run(loop);
        for (auto& s : subscriptions) {
            g_dbus_connection_signal_unsubscribe(s.bus, s.id);
            g_object_unref(s.bus);
        }
        subscriptions.clear();
        // Deliver what unsubscribing left queued, so nothing refers to this
        // object afterwards.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

SessionSignals::SessionSignals(Handler handler) : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    state_->thread = std::thread([s = state_.get()] { s->run(); });
}

SessionSignals::~SessionSignals() {
    // Quitting from here is safe once the loop runs; before that, the quit
    // would be lost, so it is handed to the loop's own context.
    g_main_context_invoke(
        state_->context, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    if (state_->thread.joinable()) state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

}  // namespace tessaloom
