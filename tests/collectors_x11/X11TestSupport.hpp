#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestSupport.hpp"

typedef struct xcb_connection_t xcb_connection_t;
typedef struct _GDBusConnection GDBusConnection;

namespace tessaloom::testing {

// The machine's data folders, for helpers that need their services and
// schemas; the test program itself sees only its own.
extern const char* const systemDataDirs;

// A child process; terminated and reaped when the object goes. Its errors
// go to errorFile when one is given (appended), else nowhere.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
          bool pipeStdio = false, const std::string& errorFile = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // One line of the child's output; absent when none came in time.
    std::optional<std::string> readLine(double seconds);
    void writeLine(const std::string& line);
    void terminate();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
};

// A headless X server with the given display number, or the first free one,
// and any further server options.
class Xvfb {
public:
    explicit Xvfb(std::optional<int> number = std::nullopt, int width = 2560, int height = 1600,
                  const std::vector<std::string>& options = {});
    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }
    void stop() { server_.reset(); }

private:
    int number_ = -1;
    std::unique_ptr<Child> server_;
};

// A private session bus for this test program, optionally with the
// accessibility bus and registry.
class SessionBus {
public:
    SessionBus();
    const std::string& address() const { return address_; }
    void startAccessibility(const std::string& display);
    // Whether a Secret Service owns its name on this bus with its default
    // collection unlocked. Asks over a connection of its own and never
    // starts a service, so neither libsecret's view of the process's bus nor
    // a daemon the bus would start for the name comes into it.
    bool secretServiceReady() const;

private:
    TempDir dir_;  // the bus's configuration; outlives the daemon
    std::unique_ptr<Child> daemon_;
    std::unique_ptr<Child> launcher_;
    std::string address_;
};

// The test program's desktop: one X server and one session bus, started at
// first use; DISPLAY and DBUS_SESSION_BUS_ADDRESS point at them.
class TestDesktop {
public:
    static TestDesktop& get();
    // Starts the accessibility bus and switches accessibility on.
    void enableAccessibility();
    const std::string& display() const { return display_; }
    SessionBus& bus() { return bus_; }

private:
    TestDesktop();
    TempDir data_;
    std::unique_ptr<Xvfb> xvfb_;
    SessionBus bus_;
    std::string display_;
    bool accessibility_ = false;
};

struct WindowSpec {
    std::string title;
    std::optional<std::string> wmInstance;
    std::optional<std::string> wmClass;
    std::optional<pid_t> pid;  // _NET_WM_PID; absent leaves it unset
    int x = 10, y = 10, width = 400, height = 300;
    std::uint32_t color = 0x336699;
    bool noBackground = false;  // the server paints nothing; only the client would
};

// An X client of the test's own that makes windows and plays the window
// manager: it names the active window on the root.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    std::uint32_t createWindow(const WindowSpec& spec);
    void setTitle(std::uint32_t window, const std::string& title);
    // Only WM_NAME, of the given type, as older toolkits set it.
    void setLegacyTitle(std::uint32_t window, const std::string& type, const std::string& bytes);
    void activate(std::optional<std::uint32_t> window);
    void fill(std::uint32_t window, std::uint32_t color);
    // Brightness falling from left to right.
    void fillGradient(std::uint32_t window, int width, int height);
    void raise(std::uint32_t window);
    void map(std::uint32_t window);
    void unmap(std::uint32_t window);
    void destroy(std::uint32_t window);
    // A pointer movement through XTest: the user is back.
    void fakeInput();
    // Takes the tray selection, as a panel's notification area does, so that
    // a program finds a tray to dock in; the tray embeds nothing.
    void ownTraySelection();
    void sync();

private:
    xcb_connection_t* conn_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t activeAtom_ = 0, nameAtom_ = 0, utf8Atom_ = 0, pidAtom_ = 0;
};

// A process that only sleeps: its id stands for the owner of a window.
std::unique_ptr<Child> sleeper(const std::map<std::string, std::string>& env = {});

// The atom of `name` on the connection (XCB_ATOM_NONE when the server does
// not answer).
std::uint32_t intern(xcb_connection_t* conn, std::string_view name);
// Takes the tray selection with a window of its own on `conn`, as a panel's
// notification area does, and tells the clients so; returns that window,
// which receives the clients' dock requests.
std::uint32_t ownTraySelection(xcb_connection_t* conn, std::uint32_t root);

// A client connection to the message bus at the address (a test's own session
// or compositor bus), or null when none answers there.
GDBusConnection* connectToBus(const std::string& address);
// Whether a client of that bus owns `name` now; false when the bus does not
// answer within `timeoutMs`.
bool nameHasOwner(GDBusConnection* bus, const char* name, int timeoutMs = 1000);

// The folder of the tests' helper programs (accessible_window.py…) and the
// built program, as this build knows them.
std::string x11TestHelpers();
std::string ombrikPath();

}  // namespace tessaloom::testing
