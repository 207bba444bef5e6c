#pragma once
#include "collectors_x11/X11TestSupport.hpp"

#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::testing {

// The title of the notes window the desktop tests put in front.
inline constexpr const char* kNotesTitle = "회의록 정리";
// The title of the document window the program-level tests put in front.
inline constexpr const char* kReviewTitle = "분기 보고서 검토";
// Where the program's GNOME Shell extension answers, under the Shell's name.
inline constexpr const char* kGnomeWindowPath = "/com/ombrik/app/GnomeWindow";
inline constexpr const char* kGnomeWindowInterface = "com.ombrik.app.GnomeWindow";

// A window's frame as the program's helper inside a compositor (the KWin
// script, the GNOME Shell extension) reports it, in the report's own fields,
// and the frame each adapter keeps: one only when it is a frame, finite, of
// positive size and on some screen. Both adapters run the one table.
struct ReportedFrameCase {
    const char* fields;
    std::optional<Rect> kept;
};
inline const ReportedFrameCase kReportedFrames[] = {
    {R"("x":10,"y":-20,"width":640,"height":480)", Rect{10, -20, 640, 480}},
    {R"("x":10,"y":20,"width":640,"height":-480)", std::nullopt},
    {R"("x":10,"y":20,"width":0,"height":480)", std::nullopt},
    {R"("x":10,"y":20,"width":1e300,"height":480)", std::nullopt},
    {R"("x":-1e300,"y":20,"width":640,"height":480)", std::nullopt},
    {R"("x":10,"y":3000000,"width":640,"height":480)", std::nullopt},
    {R"("x":10,"y":20,"width":640,"height":1e7)", std::nullopt},
};
// The report of each case: the notes window (kNotesTitle, process 4321)
// with the case's frame, in fields both helpers use; `fields` goes before
// the frame's.
std::string reportWithFrame(const std::string& fields, const ReportedFrameCase& c);
// Expects the display, whose compositor's helper reports reportWithFrame(),
// to connect and name the notes window with the frame the case keeps.
void expectFrameKept(X11Display& display, const ReportedFrameCase& c);

// Runs a program to its end without a shell; its exit status, or -1.
int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A compositor on its headless backend, with XWayland, running for the test
// program: WAYLAND_DISPLAY, XDG_RUNTIME_DIR and the compositor's own
// variables of the test program point at it while it runs.
class TestCompositor {
public:
    virtual ~TestCompositor() = default;
    // "sway", "kwin" or "gnome", on the given private session bus.
    static std::unique_ptr<TestCompositor> start(const std::string& kind, const SessionBus& bus);

    // The environment of a Wayland client of this compositor.
    virtual std::map<std::string, std::string> clientEnvironment() const = 0;
    // Brings the window with exactly this title to the front; true when the
    // compositor took the request.
    virtual bool focus(const std::string& title) = 0;
    // XWayland's display name (":1").
    virtual std::string xwaylandDisplay() = 0;
    // The environment of an X client of this compositor's XWayland.
    std::map<std::string, std::string> xClientEnvironment();
    // Starts an X client (a GTK window through XWayland with the given
    // arguments of gtk_window.py) and waits for its window; the process id.
    virtual pid_t startXWaylandWindow(const std::vector<std::string>& arguments) = 0;
};

// A collector coordinator for the session the test program is in, over a
// database and a home folder of its own (or the home given); it neither
// watches downloads nor reads chat logs. `sampling`: it samples every second
// and settles soon, and neither idle time nor heartbeats come in the way;
// otherwise it keeps the application's pace, for tests that tick it
// themselves or wait for its notice.
struct TestCollector {
    enum class Pace { still, sampling };
    explicit TestCollector(Pace pace = Pace::still, const std::optional<std::filesystem::path>& home = std::nullopt);
    // The text of a stored text snapshot; empty when there is none.
    std::string text(std::int64_t id);
    // The newest observation of the window with this title once its text
    // is stored; absent when none comes in time.
    std::optional<Observation> settled(const std::string& title);

    TempDatabase db;
    TempDir dir;
    EventStore store{db.get()};
    CollectorCoordinator coordinator;
};

// A window of a Wayland test client that shows the given lines in large
// type: "gtk" (GTK 3, native unless the environment says GDK_BACKEND=x11) or
// "qt" (Qt 6 on its Wayland platform). Ready once constructed. `document`:
// a file the window's process holds open from its start, as an editor holds
// the file it shows.
class TestWindow {
public:
    TestWindow(const std::string& toolkit, const std::string& appId, const std::string& title,
               const std::vector<std::string>& lines, std::map<std::string, std::string> env,
               const std::optional<std::filesystem::path>& document = std::nullopt);
    std::unique_ptr<Child> process;
};

// sway on the headless backend with one 1280 by 800 output and XWayland, on
// a runtime folder of its own. sway refuses to run as root, so it runs as
// "nobody"; the test program, as root, still reaches its sockets.
// WAYLAND_DISPLAY, SWAYSOCK and XDG_RUNTIME_DIR of the test program point at
// it while it runs; the session bus is the private one given.
class Sway final : public TestCompositor {
public:
    explicit Sway(const SessionBus& bus);
    ~Sway() override;
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    const std::string& waylandDisplay() const { return waylandDisplay_; }  // an absolute socket path
    const std::string& ipcSocket() const { return ipcSocket_; }
    std::map<std::string, std::string> clientEnvironment() const override;
    // Runs a sway command (swaymsg); true when sway took it.
    bool command(const std::string& text) const;
    bool focus(const std::string& title) override;
    // The display sway holds for XWayland, which starts with its first client.
    std::string xwaylandDisplay() override;
    // XWayland admits sway's own user alone: the window runs as that user.
    pid_t startXWaylandWindow(const std::vector<std::string>& arguments) override;
    // Starts an X program (its full path and arguments) the same way, in the
    // given locale, without waiting for its window; its process id.
    pid_t startXProgram(const std::vector<std::string>& argv, const std::string& locale = "C");
    // Brings the window of this process to the front; true when sway took it.
    bool focusProcess(pid_t pid) { return command("[pid=" + std::to_string(pid) + "] focus"); }
    // Lets the test program itself use XWayland's display, as a program of
    // sway's user can.
    void admitTestProgram();

private:
    TempDir home_;
    std::filesystem::path runtime_;
    std::string waylandDisplay_;
    std::string ipcSocket_;
    std::string busAddress_;
    std::unique_ptr<Child> sway_;
    uid_t user_ = 0;  // "nobody", whom sway runs as
    std::optional<std::string> xwayland_;
    std::time_t started_ = 0;
    std::vector<std::unique_ptr<Child>> xClients_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// KWin on its virtual backend (Plasma's compositor), with XWayland. KWin's
// program file carries a capability that a container may refuse to run, so
// it is started through the dynamic loader, which runs it without. Window
// pictures are allowed without the desktop-entry check, which a test
// program's path cannot pass. KDE is the session's desktop while it runs.
class KWin final : public TestCompositor {
public:
    explicit KWin(const SessionBus& bus);
    ~KWin() override;
    std::map<std::string, std::string> clientEnvironment() const override;
    // Through a KWin script of the test's own.
    bool focus(const std::string& title) override;
    std::string xwaylandDisplay() override { return xwayland_; }
    pid_t startXWaylandWindow(const std::vector<std::string>& arguments) override;
    // Starts an X program (its full path and arguments) in the given locale,
    // without waiting for its window; its process id.
    pid_t startXProgram(const std::vector<std::string>& argv, const std::string& locale = "C");
    // Brings the window of this process to the front; true when KWin ran
    // the request, whether or not it has such a window yet.
    bool focusProcess(pid_t pid);
    // Lets the test program itself use XWayland's display, as a program of
    // the session can: with the session's Xauthority.
    void admitTestProgram();
    // Runs a KWin script to its end; true when KWin loaded and ran it.
    bool runScript(const std::string& source);

private:
    // Brings to the front the windows for which the script's condition on
    // `w` holds.
    bool activateWhere(const std::string& condition);

    TempDir home_;
    std::filesystem::path runtime_;
    std::string waylandDisplay_;
    std::string busAddress_;
    std::string xwayland_;
    std::string xauthority_;  // as KWin gives it to the session's programs; empty for none
    std::unique_ptr<Child> kwin_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::vector<std::unique_ptr<TestWindow>> xClients_;
    std::vector<std::unique_ptr<Child>> xPrograms_;
    int scripts_ = 0;
};

// GNOME Shell on mutter's headless backend with one 1280 by 800 virtual
// monitor and XWayland, with a private system bus of its own (the Shell
// will not run without one) and its settings in a key file. The program's
// window extension is installed into its data folder and enabled, beside a
// test extension that brings windows to the front and tells the Shell's
// environment. Its idle monitor may be reset over the bus, as input would.
// GNOME is the session's desktop while it runs.
class GnomeShell final : public TestCompositor {
public:
    // The extensions to enable: the program's own unless told otherwise.
    explicit GnomeShell(const SessionBus& bus, bool withWindowExtension = true);
    ~GnomeShell() override;
    std::map<std::string, std::string> clientEnvironment() const override;
    bool focus(const std::string& title) override;
    std::string xwaylandDisplay() override { return xwayland_; }
    pid_t startXWaylandWindow(const std::vector<std::string>& arguments) override;

    // The session user's home, and the folders in it where the Shell finds
    // the user's own extensions and settings (a key file): a program of the
    // user's runs with these.
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path dataHome() const { return home_.path() / "data"; }
    std::filesystem::path configHome() const { return home_.path() / "config"; }
    // The environment of the real program started by the session's user: in
    // that home, reading the Shell's settings from its key file, with a
    // store of its own and on the accessibility bus.
    std::map<std::string, std::string> programEnvironment() const;

    // Switches the program's window extension off or on through the Shell's
    // own interface, as the Shell does over its lock screen; true when the
    // Shell took it. Once on, the extension answers a moment later.
    bool setWindowExtension(bool enabled);
    // Removes the window extension through the Shell's own interface, as
    // GNOME's Extensions does: the Shell unloads it and deletes its folder.
    bool removeWindowExtension();
    // Stops the window extension's watch while the Shell goes on running
    // the extension, as when the watch did not load: nobody is answered.
    // Switched off and on again, it answers anew.
    bool silenceWindowExtension();
    // Whether the window extension answers the test program now.
    bool windowExtensionAnswers() const;

private:
    // A call of the Shell's extensions interface about the window
    // extension; true when the Shell took it.
    bool askExtensions(const char* method);
    // A variable of the Shell's own environment, through the test extension.
    std::optional<std::string> shellEnvironment(const std::string& name) const;

    TempDir home_;
    std::filesystem::path runtime_;
    std::string waylandDisplay_;
    std::string busAddress_;
    std::string xwayland_;
    std::string xauthority_;
    std::unique_ptr<Child> systemBus_;
    std::unique_ptr<Child> shell_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::vector<std::unique_ptr<TestWindow>> xClients_;
};

// weston, the reference compositor: it offers no window list and answers on
// no bus, so none of the program's compositor adapters reaches it. Its
// headless backend has no seat at all, and there no window ever takes the
// keyboard focus that GTK waits for; so it runs on its X11 backend inside an
// X server of its own (Xvfb), whose keyboard and pointer make its seat, as a
// user's weston has one. Each window it maps takes the front, as on a user's
// weston; nothing from outside moves the focus. WAYLAND_DISPLAY,
// XDG_RUNTIME_DIR and the session bus of the test program point at it while
// it runs, and no desktop is named.
class Weston {
public:
    explicit Weston(const SessionBus& bus);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;
    // The environment of a Wayland client of this compositor.
    std::map<std::string, std::string> clientEnvironment() const;

private:
    TempDir home_;
    std::filesystem::path runtime_;
    std::string waylandDisplay_;
    std::string busAddress_;
    std::unique_ptr<Xvfb> screen_;
    std::unique_ptr<Child> weston_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// A notification server that draws on the compositor's top layer through
// the layer-shell protocol (dunst), as on a user's sway: its notifications
// lie over the windows near the top left corner of the screen and stay
// until closed. For compositors that offer layer-shell (wlroots ones, KWin).
class LayerShellNotifications {
public:
    LayerShellNotifications(std::map<std::string, std::string> env, const std::string& busAddress);
    ~LayerShellNotifications();
    LayerShellNotifications(const LayerShellNotifications&) = delete;
    LayerShellNotifications& operator=(const LayerShellNotifications&) = delete;
    // How many notifications it shows; -1 when it does not answer.
    int displayed() const;

private:
    TempDir dir_;
    std::string busAddress_;
    std::unique_ptr<Child> server_;
};

// Posts a notification to whichever server owns the notification name on
// the bus; its number, 0 when none took it.
std::uint32_t postNotification(const std::string& busAddress, const std::string& summary, const std::string& body);
void closeNotification(const std::string& busAddress, std::uint32_t number);

// The real program started in a Wayland session as a user starts it there:
// a home whose first run is done (unless `firstRunDone` is false: the
// first-run sheet shows), organizing through a server that is never reached
// (nothing is organized), its own windows Wayland clients of the compositor.
// `env`: the session's client environment.
class ProgramInSession {
public:
    explicit ProgramInSession(std::map<std::string, std::string> env, bool firstRunDone = true);
    pid_t pid() const;
    // The program's home, where the user's documents lie.
    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path database() const { return data_ / "Tessaloom/tessaloom.sqlite"; }
    // The program's log so far.
    std::string log() const;
    // Waits for the program to reach its ready phase.
    bool ready() const;
    // How many observations name the program itself, by its id, its
    // process name or its display name.
    static std::int64_t ownObservations(TLDatabase& db);

private:
    TempDir home_;
    std::filesystem::path data_;
    std::unique_ptr<Child> process_;
};

}  // namespace tessaloom::testing
