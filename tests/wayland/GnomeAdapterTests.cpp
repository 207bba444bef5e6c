#include "WaylandTestSupport.hpp"
#include "support/FakeBusService.hpp"
#include "support/ShellSettings.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"
#include "TessaloomCollectors/X11/ActiveWindowWatch.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {


// Flushed unless sent from GDBus's own thread, which would wait for itself.
void sendChanged(GDBusConnection* from, const std::string& to, const std::string& report, bool flush = true) {
    GDBusMessage* signal = g_dbus_message_new_signal(kGnomeWindowPath, kGnomeWindowInterface, "Changed");
    g_dbus_message_set_destination(signal, to.c_str());
    g_dbus_message_set_body(signal, g_variant_new("(s)", report.c_str()));
    g_dbus_connection_send_message(from, signal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(signal);
    if (flush) g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

// The Shell with the program's extension as the adapter meets it, on a
// private session bus: it owns the Shell's name and answers for the
// extension's object with the report given (none: the extension is not
// loaded, and the call is refused as the Shell refuses any unknown object).
// A signal given is sent to the caller just before the first answer.
class FakeShell {
public:
    struct Picture {
        int width, height, rowstride;
        bool alpha;
        std::vector<std::uint8_t> pixels;
    };

    FakeShell(const std::string& address, std::optional<std::string> answer,
              std::optional<std::string> signalFirst = std::nullopt, std::optional<Picture> picture = std::nullopt)
        : state_([&] {
              auto state = std::make_shared<State>();
              state->answer = std::move(answer);
              state->signalFirst = std::move(signalFirst);
              state->picture = std::move(picture);
              return state;
          }()),
          service_(address, "org.gnome.Shell", &FakeShell::filter, state_) {}

    // The adapter's connection, once it has asked.
    std::string caller() const {
        std::lock_guard lock(state_->mutex);
        return state_->caller;
    }
    // Sends a change from the Shell's own connection.
    void changed(const std::string& report) { sendChanged(service_.bus(), caller(), report); }
    // From now on the extension answers so (none: it is off), and the
    // Shell's lock screen shows or not.
    void set(std::optional<std::string> answer, bool locked) {
        std::lock_guard lock(state_->mutex);
        state_->answer = std::move(answer);
        state_->locked = locked;
    }
    // From now on the Shell says this of the extension when asked: its
    // number for the extension's state (1 running, 2 switched off), or,
    // with none, that it knows no such extension (never loaded since the
    // login, or removed). Until then it does not answer that question.
    void tells(std::optional<double> extensionState) {
        std::lock_guard lock(state_->mutex);
        state_->tells = true;
        state_->extensionState = extensionState;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<std::string> answer;
        bool locked = false;
        bool tells = false;
        std::optional<double> extensionState;
        std::optional<std::string> signalFirst;
        std::optional<Picture> picture;
        std::string caller;
    };

    static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
        const char* path = g_dbus_message_get_path(message);
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || !path)
            return message;
        auto& state = **static_cast<std::shared_ptr<State>*>(data);
        const std::string method = g_dbus_message_get_member(message);
        GDBusMessage* reply = nullptr;
        if (std::string_view(path) == "/org/gnome/ScreenSaver" && method == "GetActive") {
            std::lock_guard lock(state.mutex);
            reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(b)", state.locked));
        } else if (std::string_view(path) == "/org/gnome/Shell" && method == "GetExtensionInfo") {
            std::lock_guard lock(state.mutex);
            if (!state.tells) return message;
            GVariantBuilder info;
            g_variant_builder_init(&info, G_VARIANT_TYPE("a{sv}"));
            if (state.extensionState)
                g_variant_builder_add(&info, "{sv}", "state", g_variant_new_double(*state.extensionState));
            reply = g_dbus_message_new_method_reply(message);
            g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &info));
        } else if (std::string_view(path) != kGnomeWindowPath) {
            return message;
        } else {
            std::lock_guard lock(state.mutex);
            state.caller = g_dbus_message_get_sender(message);
            if (!state.answer) {
                reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod",
                                                        "No such interface");
            } else if (method == "Active") {
                if (state.signalFirst) {
                    sendChanged(bus, state.caller, *state.signalFirst, false);
                    state.signalFirst.reset();
                }
                reply = g_dbus_message_new_method_reply(message);
                g_dbus_message_set_body(reply, g_variant_new("(s)", state.answer->c_str()));
            } else if (method == "Capture" && state.picture) {
                const Picture& p = *state.picture;
                reply = g_dbus_message_new_method_reply(message);
                g_dbus_message_set_body(
                    reply, g_variant_new("(iiib@ay)", p.width, p.height, p.rowstride, p.alpha,
                                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.pixels.data(),
                                                                   p.pixels.size(), 1)));
            }
        }
        if (!reply) return message;
        return answered(bus, message, reply);
    }

    std::shared_ptr<State> state_;
    FakeBusService<State> service_;
};

// A GNOME session on the private bus, with a Wayland socket nobody serves.
struct GnomeSession {
    SessionBus bus;
    TempDir runtime;
    ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedEnv display{"WAYLAND_DISPLAY", (runtime.path() / "wayland-9").c_str()};
    ScopedEnv type{"XDG_SESSION_TYPE", "wayland"};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "GNOME"};
};

// The collectors in a home of their own, on a clock the test moves, with
// the extension's absence named after 30 s.
struct Collectors {
    TempDatabase db;
    double now = 1000;
    CollectorEnvironment environment;
    std::optional<CollectorCoordinator> coordinator;

    explicit Collectors(const std::filesystem::path& home) {
        environment.home = home;
        environment.clock = [this] { return now; };
        environment.helperAwayNotice = 30;
        CollectorSettings settings;
        settings.watchDownloads = false;
        settings.readChatLogs = false;
        settings.idleThreshold = 1e9;
        coordinator.emplace(EventStore(db.get()), home / "captures", settings, environment);
    }

    // What they tell after the clock moved on by `seconds`.
    CollectorStatus after(double seconds) {
        now += seconds;
        coordinator->tick();
        return coordinator->currentStatus();
    }
};

constexpr const char* kNotes = R"({"serial":3,"id":"2217","title":"회의록 정리","wmClass":"org.example.Notes",
    "wmClassInstance":"notes","gtkApplicationId":"","sandboxedAppId":"","wayland":true,"pid":4321,
    "x":10,"y":20.5,"width":640,"height":480})";

TEST(GnomeAdapter, windowsCountAsSeenOnlyOnceTheExtensionAnswers) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        std::optional<std::string> signalFirst;
        bool connected;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"extension not loaded", std::nullopt, std::nullopt, false, std::nullopt},
        {"unreadable", "not json", std::nullopt, false, std::nullopt},
        {"nothing in front", R"({"serial":0})", std::nullopt, true, std::nullopt},
        {"a window", kNotes, std::nullopt, true, "회의록 정리"},
        // An answer the Shell made before a change whose signal came first
        // tells of a window no longer in front.
        {"an answer older than a signal", R"({"serial":2,"id":"9","title":"예전 창","pid":1})", kNotes, true,
         "회의록 정리"},
    };
    for (const auto& c : cases) {
        GnomeSession session;
        FakeShell shell(session.bus.address(), c.answer, c.signalFirst);
        X11Display display(":0");
        EXPECT_EQ(display.ensureConnected(), c.connected) << c.name;
        EXPECT_EQ(display.problem(), c.connected ? X11Display::Problem::none : X11Display::Problem::wayland) << c.name;
        if (!c.connected) continue;
        const auto active = display.activeWindow();
        ASSERT_EQ(active.has_value(), c.title.has_value()) << c.name;
        if (!active) continue;
        const auto window = display.window(*active);
        ASSERT_TRUE(window) << c.name;
        EXPECT_EQ(window->title, c.title) << c.name;
        EXPECT_EQ(window->pid, 4321) << c.name;
        // A native window's reverse-domain class is its declared id.
        EXPECT_EQ(window->gtkApplicationId, "org.example.Notes") << c.name;
        EXPECT_EQ(window->wmInstance, "notes") << c.name;
        EXPECT_EQ(window->frame, (Rect{10, 20.5, 640, 480})) << c.name;
    }
}

TEST(GnomeAdapter, aWindowsFrameIsKeptOnlyWhenItIsOne) {
    for (const auto& c : kReportedFrames) {
        GnomeSession session;
        FakeShell shell(session.bus.address(), reportWithFrame(R"("serial":1,"id":"2217","title":"회의록 정리",)", c));
        X11Display display(":0");
        expectFrameKept(display, c);
    }
}

TEST(GnomeAdapter, changesAreTakenFromTheShellAloneAndEndWithTheExtension) {
    GnomeSession session;
    auto shell = std::make_unique<FakeShell>(session.bus.address(), R"({"serial":0})");
    X11Display display(":0");
    ASSERT_TRUE(display.ensureConnected());
    ASSERT_FALSE(display.activeWindow());

    auto title = [&]() -> std::optional<std::string> {
        // Once the extension has answered again, every signal sent before
        // is in.
        if (!display.ensureConnected()) return std::nullopt;
        const auto active = display.activeWindow();
        const auto window = active ? display.window(*active) : std::nullopt;
        return window ? window->title : std::nullopt;
    };
    shell->changed(kNotes);
    EXPECT_EQ(title(), "회의록 정리");

    // Sent straight to the adapter, so the bus delivers it whatever the
    // adapter listens for.
    GDBusConnection* other = connectToBus(session.bus.address());
    ASSERT_TRUE(other);
    sendChanged(other, shell->caller(), R"({"serial":9,"id":"66","title":"가짜 창","pid":1})");
    g_object_unref(other);
    EXPECT_EQ(title(), "회의록 정리");

    // Without the Shell nothing more comes: the windows are not seen again.
    shell.reset();
    EXPECT_FALSE(display.ensureConnected());
    EXPECT_EQ(display.problem(), X11Display::Problem::wayland);
}

// Over the lock screen the Shell runs without its extensions. The lock
// screen is not the user's work, and the extension comes back with the
// unlock: the adapter stays, with no window in front, and takes the next
// start's reports, which it counts from nought.
TEST(GnomeAdapter, overTheLockScreenNoWindowIsInFrontAndTheAdapterStays) {
    GnomeSession session;
    FakeShell shell(session.bus.address(), kNotes);
    X11Display display(":0");
    auto title = [&]() -> std::optional<std::string> {
        const auto active = display.activeWindow();
        const auto window = active ? display.window(*active) : std::nullopt;
        return window ? window->title : std::nullopt;
    };
    ASSERT_TRUE(display.ensureConnected());
    ASSERT_EQ(title(), "회의록 정리");

    shell.set(std::nullopt, true);
    EXPECT_TRUE(display.ensureConnected());
    EXPECT_EQ(display.problem(), X11Display::Problem::none);
    EXPECT_FALSE(display.activeWindow());

    shell.set(R"({"serial":1,"id":"2300","title":"주간 계획","pid":4321})", false);
    EXPECT_TRUE(display.ensureConnected());
    EXPECT_EQ(title(), "주간 계획");

    EXPECT_FALSE(display.helperAway());

    // Off with no lock screen and accessibility off: nothing else names the
    // windows, and the adapter stays for the extension's return, saying that
    // it waits for it.
    shell.set(std::nullopt, false);
    EXPECT_TRUE(display.ensureConnected());
    EXPECT_EQ(display.problem(), X11Display::Problem::none);
    EXPECT_FALSE(display.activeWindow());
    EXPECT_TRUE(display.helperAway());
    const int attempts = display.connectAttempts();
    shell.set(R"({"serial":1,"id":"2217","title":"회의록 정리","pid":4321})", false);
    EXPECT_TRUE(display.ensureConnected());
    EXPECT_EQ(title(), "회의록 정리");
    EXPECT_FALSE(display.helperAway());
    EXPECT_EQ(display.connectAttempts(), attempts);
}

// The status names an absence of the extension outside a lock once it has
// lasted longer than a restart takes, and forgets it once it is back; over
// the lock screen it says nothing.
TEST(GnomeAdapter, theStatusNamesTheExtensionsAbsenceOnceItLasts) {
    GnomeSession session;
    FakeShell shell(session.bus.address(), kNotes);
    TempDir dir;
    // The status reads the Shell's settings: the test's own, in memory.
    ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").c_str());
    ScopedEnv backend("GSETTINGS_BACKEND", "memory");
    ShellSettings userSwitches;
    Collectors collectors(dir.path());
    const auto after = [&](double seconds) { return collectors.after(seconds); };
    auto namesTheAbsence = [](const CollectorStatus& status) {
        return status.helperAway && status.displayProblem &&
               status.displayProblem->find("확장이 멈춘 뒤 다시 답하지 않아") != std::string::npos;
    };
    ASSERT_FALSE(after(0).displayProblem);

    struct Case {
        const char* name;
        bool locked;
        bool named;
    };
    const Case cases[] = {{"outside a lock", false, true}, {"over the lock screen", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell.set(std::nullopt, c.locked);
        const auto first = after(1);
        EXPECT_FALSE(first.displayProblem) << first.displayProblem.value_or("");
        EXPECT_FALSE(first.helperAway);
        const auto shortly = after(29);
        EXPECT_FALSE(shortly.displayProblem) << shortly.displayProblem.value_or("");
        const auto later = after(2);
        EXPECT_EQ(namesTheAbsence(later), c.named) << later.displayProblem.value_or("");
        if (!c.locked) {
            EXPECT_NE(later.displayProblem->find("다시 켜지면 바로 이어서 기록합니다"), std::string::npos);
        }
        shell.set(kNotes, false);
        const auto back = after(1);
        EXPECT_FALSE(back.displayProblem) << back.displayProblem.value_or("");
        EXPECT_FALSE(back.helperAway);
    }
}

// While the extension does not answer, the status says what the Shell says
// of it now, not what the collectors heard of it before: switched off in
// GNOME's Extensions, removed there (to be installed again), or run by the
// Shell without answering. So with accessibility off, where the adapter
// stays for the extension's return, as with it on, where accessibility
// names the windows meanwhile. Nothing is pictured while it is away, and
// only the extension that the Shell runs for this program is said to have
// stopped answering once that lasts longer than a restart takes.
TEST(GnomeAdapter, theStatusSaysWhatTheShellSaysOfTheExtensionWithAccessibilityOnAndOff) {
    namespace Extension = Wayland::GnomeExtension;
    struct State {
        const char* name;
        bool answers;                        // the extension answers this program
        std::optional<double> shellState;    // the Shell's number for it; none: it knows no such extension
        bool installed, enabled;             // its folder, and the Shell's settings
        const char* says;                    // in the notice at once; none: no notice
        const char* saysLater;               // in the notice past a restart's time
        bool awayLater;
        bool offersInstalling;
    };
    const State states[] = {
        {"on", true, 1, true, true, nullptr, nullptr, false, false},
        {"running without answering", false, 1, true, true, "확장이 다시 켜졌습니다. 곧 이어서 기록합니다",
         "확장이 켜져 있지만 답하지 않아", true, false},
        {"switched off in Extensions", false, 2, true, false, "GNOME의 확장 앱에서 꺼져 있습니다",
         "GNOME의 확장 앱에서 꺼져 있습니다", false, false},
        {"removed in Extensions", false, std::nullopt, false, true, "확장 없이는", "확장 없이는", false, true},
        // Switched on again after a long time away: it has a restart's
        // time to answer from then.
        {"switched on again", false, 1, true, true, "확장이 다시 켜졌습니다. 곧 이어서 기록합니다",
         "확장이 켜져 있지만 답하지 않아", true, false},
        {"back", true, 1, true, true, nullptr, nullptr, false, false},
    };
    for (const bool accessibility : {false, true}) {
        SCOPED_TRACE(accessibility ? "accessibility on" : "accessibility off");
        GnomeSession session;
        if (accessibility) {
            session.bus.startAccessibility("");
            ASSERT_TRUE(Atspi::enable());
        }
        ASSERT_EQ(Atspi::isTrusted(), accessibility);
        FakeShell shell(session.bus.address(), kNotes);
        TempDir home;
        ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").c_str());
        ScopedEnv backend("GSETTINGS_BACKEND", "memory");
        ShellSettings userSwitches;
        GSettings* shellSettings = g_settings_new("org.gnome.shell");
        Collectors collectors(home.path());
        const auto after = [&](double seconds) { return collectors.after(seconds); };
        for (const auto& c : states) {
            SCOPED_TRACE(c.name);
            if (c.installed) {
                ASSERT_TRUE(Extension::install(TESSALOOM_GNOME_EXTENSION, 43));
            } else {
                ASSERT_TRUE(Extension::remove());
            }
            const gchar* listed[] = {Extension::uuid.data(), nullptr};
            const gchar* none[] = {nullptr};
            g_settings_set_strv(shellSettings, "enabled-extensions", c.enabled ? listed : none);
            g_settings_set_strv(shellSettings, "disabled-extensions", c.enabled ? none : listed);
            g_settings_sync();
            shell.tells(c.shellState);
            shell.set(c.answers ? std::optional<std::string>(kNotes) : std::nullopt, false);
            // Back from accessibility, the extension is asked again every
            // few seconds.
            CollectorStatus status;
            ASSERT_TRUE(eventually(30, [&] { return (status = after(1)).screenRecording == c.answers; }))
                << status.displayProblem.value_or("");
            const auto saysSo = [&](const CollectorStatus& st, const char* says, bool away) {
                EXPECT_EQ(st.helperAway, away);
                if (!says) {
                    EXPECT_FALSE(st.displayProblem) << *st.displayProblem;
                    return;
                }
                ASSERT_TRUE(st.displayProblem);
                const std::string& notice = *st.displayProblem;
                EXPECT_NE(notice.find(says), std::string::npos) << notice;
                EXPECT_EQ(notice.find("설치할 수 있고") != std::string::npos, c.offersInstalling) << notice;
                EXPECT_EQ(notice.find("접근성으로") != std::string::npos, accessibility) << notice;
            };
            saysSo(status, c.says, false);
            if (!c.answers) {
                const auto later = after(31);
                EXPECT_FALSE(later.screenRecording);
                saysSo(later, c.saysLater, c.awayLater);
            }
        }
        g_object_unref(shellSettings);
    }
}

TEST(GnomeAdapter, picturesAreReadInTheirRowsAndChannels) {
    // Two by two pixels, red, green / blue, white, rows padded as GdkPixbuf
    // pads them.
    const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 7, 7, 0, 0, 255, 255, 255, 255, 7, 7};
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9};
    struct Case {
        const char* name;
        FakeShell::Picture picture;
        bool read;
    };
    const Case cases[] = {
        {"rgb, padded rows", {2, 2, 8, false, rgb}, true},
        {"rgba", {2, 2, 8, true, rgba}, true},
        {"fewer bytes than the rows", {2, 2, 8, false, std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 12)}, false},
        {"rows narrower than the width", {2, 2, 4, false, rgb}, false},
    };
    for (const auto& c : cases) {
        GnomeSession session;
        FakeShell shell(session.bus.address(), kNotes, std::nullopt, c.picture);
        X11Display display(":0");
        ASSERT_TRUE(display.ensureConnected()) << c.name;
        const auto active = display.activeWindow();
        ASSERT_TRUE(active) << c.name;
        const auto image = display.capture(*active, 1600);
        ASSERT_EQ(image.has_value(), c.read) << c.name;
        if (!image) continue;
        ASSERT_EQ(image->width, 2);
        ASSERT_EQ(image->height, 2);
        // Blue, green, red, unused: the X server's order.
        const std::vector<std::uint8_t> bgrx = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
        EXPECT_EQ(image->pixels, bgrx) << c.name;
    }
}

TEST(GnomeAdapter, theExtensionAnswersTheAllowedProgramAlone) {
    SessionBus bus;
    GnomeShell shell(bus);
    EXPECT_EQ(Wayland::GnomeExtension::loaded(), Wayland::GnomeExtension::Loaded::running);
    X11Display display;
    EXPECT_TRUE(display.ensureConnected());
    // Another program on the same bus is refused what the adapter is told.
    EXPECT_NE(runProgram({"/usr/bin/gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                          kGnomeWindowPath, "--method", std::string(kGnomeWindowInterface) + ".Active"},
                         {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}),
              0);
    EXPECT_TRUE(display.ensureConnected());
}

TEST(GnomeAdapter, theRealShellWithoutTheExtensionLeavesTheWindowsNotSeen) {
    SessionBus bus;
    GnomeShell shell(bus, false);
    // The notice reads the Shell's settings: the test's own, in memory.
    ScopedEnv settingsBackend("GSETTINGS_BACKEND", "memory");
    X11Display display;
    EXPECT_FALSE(display.ensureConnected());
    EXPECT_EQ(display.problem(), X11Display::Problem::wayland);

    // The notice names what is missing on GNOME, and when it takes effect.
    TestCollector collector;
    auto& coordinator = collector.coordinator;
    coordinator.start();
    std::optional<std::string> notice;
    EXPECT_TRUE(eventually(30, [&] {
        notice = coordinator.currentStatus().displayProblem;
        return notice.has_value();
    }));
    // Neither names a window nor tells idle time: nothing connects.
    EXPECT_EQ(coordinator.currentStatus().windowsNamedBy, RecordingReach::Namer::nobody);
    EXPECT_FALSE(coordinator.currentStatus().idleTold);
    EXPECT_TRUE(coordinator.currentStatus().accessibilityStandsIn);
    coordinator.stop();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("GNOME Shell 확장"), std::string::npos) << *notice;
    EXPECT_NE(notice->find("다음 로그인"), std::string::npos) << *notice;
}

// Without the extension but with accessibility on, the windows are named
// through accessibility and the Shell still tells idle time: no picture is
// taken, and the notice says what is kept and what is not.
TEST(GnomeAdapter, onTheAccessibilityFallbackTheNoticeKeepsIdleTimeAndNoPicture) {
    SessionBus bus;
    GnomeShell shell(bus, false);
    bus.startAccessibility("");
    ASSERT_TRUE(Atspi::enable());
    ScopedEnv settingsBackend("GSETTINGS_BACKEND", "memory");
    ShellSettings userSwitches;  // as a user who never turned them has them
    TestCollector collector;
    collector.coordinator.tick();
    const auto status = collector.coordinator.currentStatus();
    EXPECT_FALSE(status.screenRecording);
    EXPECT_EQ(status.windowsNamedBy, RecordingReach::Namer::accessibility);
    EXPECT_TRUE(status.idleTold);
    ASSERT_TRUE(status.displayProblem);
    const std::string& notice = *status.displayProblem;
    EXPECT_NE(notice.find("확장 없이는 스크린샷과 화면 글자를 기록하지 못합니다."), std::string::npos) << notice;
    EXPECT_NE(notice.find("자리 비움은 GNOME Shell에서 기록하고"), std::string::npos) << notice;
}

// The notice on GNOME names the step that is missing: the extension, the
// next login after installing it, the extension's own switch in GNOME's
// Extensions, or the user's switch that keeps every extension of their own
// off.
TEST(GnomeAdapter, theNoticeSaysWhichStepOfTheExtensionIsMissing) {
    GnomeSession session;
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").c_str());
    ScopedEnv backend("GSETTINGS_BACKEND", "memory");
    // The switch this test turns stays in the process's one settings store:
    // put back after it for every later test.
    ShellSettings userSwitches;
    const auto notice = [&] {
        TestCollector collector(TestCollector::Pace::still, home.path());
        collector.coordinator.tick();
        return collector.coordinator.currentStatus().displayProblem.value_or("");
    };
    EXPECT_NE(notice().find("확장 없이는"), std::string::npos);
    ASSERT_TRUE(Wayland::GnomeExtension::install(TESSALOOM_GNOME_EXTENSION, 43));
    EXPECT_NE(notice().find("아직 켜지지 않았습니다"), std::string::npos);
    // Switched off in GNOME's Extensions, which moves it from one list to
    // the other: it is there, and nothing is to be installed again.
    GSettings* shell = g_settings_new("org.gnome.shell");
    const gchar* off[] = {Wayland::GnomeExtension::uuid.data(), nullptr};
    const gchar* none[] = {nullptr};
    g_settings_set_strv(shell, "enabled-extensions", none);
    g_settings_set_strv(shell, "disabled-extensions", off);
    g_settings_sync();
    const std::string switchedOff = notice();
    EXPECT_NE(switchedOff.find("확장 앱에서 꺼져 있습니다"), std::string::npos) << switchedOff;
    EXPECT_EQ(switchedOff.find("설치"), std::string::npos) << switchedOff;
    g_settings_set_boolean(shell, "disable-user-extensions", TRUE);
    g_settings_sync();
    g_object_unref(shell);
    EXPECT_NE(notice().find("사용자 확장이 모두 꺼져"), std::string::npos);
}

// The real Shell with the program's extension and two native windows that
// also speak to the session's accessibility bus, as every window does for a
// user with accessibility on.
struct ShellWithWindows {
    ShellWithWindows() : shell(bus) {
        bus.startAccessibility("");
        if (!Atspi::enable()) throw std::runtime_error("accessibility did not switch on");
        auto env = shell.clientEnvironment();
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        notes = std::make_unique<TestWindow>("qt", "org.example.Notes", kNotesTitle,
                                             std::vector<std::string>{"분기 보고서 초안을 검토합니다."}, env);
        plan = std::make_unique<TestWindow>("qt", "org.example.Plan", kPlanTitle,
                                            std::vector<std::string>{"다음 주 일정을 정리합니다."}, env);
    }

    static constexpr const char* kPlanTitle = "주간 계획";
    SessionBus bus;
    GnomeShell shell;
    std::unique_ptr<TestWindow> notes, plan;
};

// The Shell turns its extensions off over the lock screen and on again after
// it; switching the extension off and on through the Shell stands in for
// both. A new start of the extension counts its changes from nought and
// tells only those who ask it.
TEST(GnomeAdapter, titlesPicturesAndSwitchesComeBackWithTheExtension) {
    ShellWithWindows desktop;
    X11Display display;
    auto front = [&]() -> std::optional<std::string> {
        if (!display.ensureConnected()) return std::nullopt;
        const auto active = display.activeWindow();
        const auto window = active ? display.window(*active) : std::nullopt;
        return window ? window->title : std::nullopt;
    };
    auto seenThroughTheExtension = [&](const std::string& title) {
        return eventually(60, [&] {
            if (front() != title || display.problem() != X11Display::Problem::none) return false;
            const auto active = display.activeWindow();
            return active && display.capture(*active, 400).has_value();
        });
    };

    std::mutex mutex;
    std::vector<std::string> switches;
    X11Display watcherView;
    ActiveWindowWatch watch(std::nullopt, [&] {
        std::optional<std::string> title;
        if (watcherView.ensureConnected())
            if (const auto active = watcherView.activeWindow())
                if (const auto window = watcherView.window(*active)) title = window->title;
        std::lock_guard lock(mutex);
        switches.push_back(title.value_or(""));
    });
    auto switchedTo = [&](const std::string& title) {
        return eventually(60, [&] {
            std::lock_guard lock(mutex);
            return !switches.empty() && switches.back() == title;
        });
    };
    auto moveTo = [&](const char* title) {
        {
            std::lock_guard lock(mutex);
            switches.clear();
        }
        ASSERT_TRUE(desktop.shell.focus(title)) << title;
    };

    // Many changes first: the extension's count is then well past what its
    // next start counts to in this test.
    for (int i = 0; i < 3; ++i) {
        moveTo(ShellWithWindows::kPlanTitle);
        ASSERT_TRUE(seenThroughTheExtension(ShellWithWindows::kPlanTitle));
        moveTo(kNotesTitle);
        ASSERT_TRUE(seenThroughTheExtension(kNotesTitle));
    }
    ASSERT_TRUE(switchedTo(kNotesTitle));

    struct Case {
        const char* name;
        bool tickWhileOff;
    };
    const Case cases[] = {{"between two ticks", false}, {"during a tick", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(desktop.shell.setWindowExtension(false));
        if (c.tickWhileOff) {
            // The windows are still named, through accessibility, and the
            // time since the last input still comes from the Shell.
            EXPECT_TRUE(eventually(60, [&] {
                return front() == kNotesTitle && display.problem() == X11Display::Problem::accessibilityOnly;
            }));
            EXPECT_TRUE(display.idleSeconds().has_value());
        }
        ASSERT_TRUE(desktop.shell.setWindowExtension(true));
        ASSERT_TRUE(eventually(30, [&] { return desktop.shell.windowExtensionAnswers(); }));
        for (const char* title : {ShellWithWindows::kPlanTitle, kNotesTitle}) {
            moveTo(title);
            EXPECT_TRUE(seenThroughTheExtension(title)) << title << " in front, seen: " << front().value_or("(none)");
            EXPECT_TRUE(switchedTo(title)) << title;
        }
    }
    EXPECT_TRUE(watch.alive());
}

// With accessibility off, as most users have it, nothing but the extension
// names the windows: while it is switched off (the Extensions app, an
// update) the collectors wait for it without giving up on the Shell, and
// the window in front once it is back is recorded, with its picture, even
// when the user moved to it while the extension was away. Meanwhile the
// status says it is switched off, however long that lasts, and never that
// it stopped answering.
TEST(GnomeAdapter, withoutAccessibilityTheWindowInFrontIsRecordedOnceTheExtensionIsBack) {
    SessionBus bus;
    GnomeShell shell(bus);
    ASSERT_FALSE(Atspi::isTrusted());
    // The status reads the extension's folder where the Shell finds it, and
    // settings of the test's own.
    ScopedEnv data("XDG_DATA_HOME", shell.dataHome().c_str());
    ScopedEnv backend("GSETTINGS_BACKEND", "memory");
    ShellSettings userSwitches;
    const char* const kPlanTitle = "주간 계획";
    TestWindow notes("gtk", "org.example.Notes", kNotesTitle, {"분기 보고서 초안을 검토합니다."},
                     shell.clientEnvironment());
    TestWindow plan("gtk", "org.example.Plan", kPlanTitle, {"다음 주 일정을 정리합니다."}, shell.clientEnvironment());

    TestCollector collector(TestCollector::Pace::sampling);
    auto& coordinator = collector.coordinator;
    std::mutex mutex;
    std::vector<std::string> notices;  // every notice the status showed, in order, "" where none
    coordinator.setOnChange([&](const CollectorStatus& status) {
        std::lock_guard lock(mutex);
        const std::string notice = status.displayProblem.value_or("");
        if (notices.empty() || notices.back() != notice) notices.push_back(notice);
    });
    auto noticesSince = [&](std::size_t from) {
        std::lock_guard lock(mutex);
        return std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(std::min(from, notices.size())),
                                        notices.end());
    };
    auto noticeCount = [&] {
        std::lock_guard lock(mutex);
        return notices.size();
    };
    // The first row of the window taken at or after `since`, with its picture.
    auto recorded = [&](const std::string& title, double since) -> std::optional<Observation> {
        std::optional<Observation> found;
        eventually(120, [&] {
            for (const auto& row : collector.store.recent(20))
                if (row.windowTitle == title && row.ts >= since && row.screenshotPath &&
                    (!found || row.ts < found->ts))
                    found = row;
            return found.has_value();
        });
        return found;
    };
    auto wallClock = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    auto inFront = [&](const std::string& title) {
        return eventually(120, [&] {
            const auto rows = collector.store.recent(1);
            return !rows.empty() && rows[0].windowTitle == title;
        });
    };

    ASSERT_TRUE(shell.focus(kNotesTitle));
    coordinator.start();
    ASSERT_TRUE(inFront(kNotesTitle));

    // Absences of a few seconds to well past the notice's threshold, each
    // with a switch of window while the extension is away.
    struct Case {
        double away;
        const char* before;
        const char* after;
    };
    const Case cases[] = {{5, kNotesTitle, kPlanTitle}, {12, kPlanTitle, kNotesTitle}, {35, kNotesTitle, kPlanTitle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.away) + " s away");
        ASSERT_TRUE(shell.focus(c.before));
        ASSERT_TRUE(inFront(c.before));
        const std::size_t noticesBefore = noticeCount();
        // The absence's length is what the round is about, not a wait for
        // anything to happen.
        const auto off = std::chrono::steady_clock::now();
        ASSERT_TRUE(shell.setWindowExtension(false));
        std::this_thread::sleep_for(std::chrono::duration<double>(c.away / 2));
        ASSERT_TRUE(shell.focus(c.after));
        std::this_thread::sleep_until(off + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(c.away)));
        const auto switchedOff = [](const std::string& notice) {
            return notice.find("확장 앱에서 꺼져 있습니다") != std::string::npos;
        };
        EXPECT_TRUE(eventually(60, [&] { return switchedOff(coordinator.currentStatus().displayProblem.value_or("")); }))
            << coordinator.currentStatus().displayProblem.value_or("");
        EXPECT_FALSE(coordinator.currentStatus().helperAway);
        EXPECT_FALSE(coordinator.currentStatus().screenRecording);
        // No window is named meanwhile; the Shell still tells idle time.
        EXPECT_EQ(coordinator.currentStatus().windowsNamedBy, RecordingReach::Namer::nobody);
        EXPECT_TRUE(coordinator.currentStatus().idleTold);
        const double on = wallClock();
        ASSERT_TRUE(shell.setWindowExtension(true));
        const auto row = recorded(c.after, on);
        ASSERT_TRUE(row) << c.after << " was not recorded after the extension came back";
        std::cout << "[ GNOME round ] away " << c.away << " s: " << c.after << " recorded " << (row->ts - on)
                  << " s after the extension was switched on" << std::endl;
        EXPECT_TRUE(std::filesystem::exists(*row->screenshotPath));
        // Nothing else is said on the way: not that the extension is
        // missing, nor that it stopped answering.
        for (const auto& notice : noticesSince(noticesBefore))
            EXPECT_TRUE(notice.empty() || switchedOff(notice) || notice.find("다시 켜졌습니다") != std::string::npos)
                << notice;
        EXPECT_TRUE(eventually(30, [&] { return !coordinator.currentStatus().displayProblem; }))
            << coordinator.currentStatus().displayProblem.value_or("");
        EXPECT_EQ(coordinator.currentStatus().windowsNamedBy, RecordingReach::Namer::desktop);
    }
    coordinator.stop();
}

}  // namespace
