#include "X11TestSupport.hpp"

#include <cerrno>
#include <stdexcept>

#include <gio/gio.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tessaloom::testing {

const char* const systemDataDirs = "/usr/local/share:/usr/share";

std::uint32_t intern(xcb_connection_t* conn, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, name.size(), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::uint32_t ownTraySelection(xcb_connection_t* conn, std::uint32_t root) {
    const std::uint32_t window = xcb_generate_id(conn);
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    const std::uint32_t selection = intern(conn, "_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(conn, window, selection, XCB_CURRENT_TIME);
    // Clients learn of a new tray through a MANAGER message on the root.
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = root;
    manager.type = intern(conn, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = window;
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
    xcb_flush(conn);
    return window;
}

namespace {

bool canConnect(const std::string& display) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    const bool ok = conn && !xcb_connection_has_error(conn);
    if (conn) xcb_disconnect(conn);
    return ok;
}

// Whether the X server of display `n` is the process `pid`: the server
// writes its process id into the display's lock file as it takes it.
bool holdsDisplay(int n, pid_t pid) {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    long holder = 0;
    return lock >> holder && holder == pid;
}

}  // namespace

GDBusConnection* connectToBus(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

bool nameHasOwner(GDBusConnection* bus, const char* name, int timeoutMs) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr);
    gboolean has = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
    }
    return has == TRUE;
}

std::string x11TestHelpers() { return TESSALOOM_X11_TEST_HELPERS; }

std::string ombrikPath() {
#ifdef OMBRIK_PATH
    return OMBRIK_PATH;
#else
    throw std::logic_error("this test program was built without the program's path");
#endif
}

// --- Child

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool pipeStdio,
             const std::string& errorFile) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy) args.push_back(s.data());
    args.push_back(nullptr);

    int outPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    if (pipeStdio && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // Whatever ends the test program ends its helpers too.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (pipeStdio) {
            ::dup2(outPipe[1], 1);
            ::dup2(inPipe[0], 0);
        } else {
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
        }
        const int errors = errorFile.empty() ? ::open("/dev/null", O_WRONLY)
                                             : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(errors, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (pipeStdio) {
        ::close(outPipe[1]);
        ::close(inPipe[0]);
        out_ = outPipe[0];
        in_ = inPipe[1];
    }
}

Child::~Child() { terminate(); }

void Child::terminate() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
    out_ = in_ = -1;
}

std::optional<std::string> Child::readLine(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0) return std::nullopt;
        pollfd fd{out_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;  // a signal is not the child's answer
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void Child::writeLine(const std::string& line) {
    const std::string data = line + "\n";
    [[maybe_unused]] auto n = ::write(in_, data.data(), data.size());
}

std::unique_ptr<Child> sleeper(const std::map<std::string, std::string>& env) {
    auto child = std::make_unique<Child>(std::vector<std::string>{"/bin/sleep", "600"}, env);
    // Until the child has started its program, /proc shows this test's own
    // name and environment; the identity tests must see the sleeper's.
    const std::string comm = "/proc/" + std::to_string(child->pid()) + "/comm";
    eventually(10, [&] {
        std::ifstream in(comm);
        std::string name;
        return std::getline(in, name) && name == "sleep";
    });
    return child;
}

// --- Xvfb

Xvfb::Xvfb(std::optional<int> number, int width, int height, const std::vector<std::string>& options) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const int first = number ? *number : 100 + static_cast<int>(::getpid() % 700);
    for (int n = first; n < first + (number ? 1 : 60); ++n) {
        if (!number && (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                        std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))))
            continue;
        std::vector<std::string> argv{"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", screen,
                                      "-nolisten", "tcp", "-ac", "-noreset"};
        argv.insert(argv.end(), options.begin(), options.end());
        auto server = std::make_unique<Child>(argv);
        const std::string name = ":" + std::to_string(n);
        // Test programs started together may try the same number at once:
        // the server that loses ends, while the winner's answers on the
        // display. The display is this one's only while its lock names it.
        const bool up = eventually(10, [&] {
            int status = 0;
            if (::waitpid(server->pid(), &status, WNOHANG) == server->pid()) return true;  // died: give up on n
            return holdsDisplay(n, server->pid()) && canConnect(name);
        });
        if (up && holdsDisplay(n, server->pid()) && canConnect(name)) {
            number_ = n;
            server_ = std::move(server);
            return;
        }
    }
    throw std::runtime_error("no X server could be started");
}

// --- SessionBus

SessionBus::SessionBus() {
    // The desktop's usual session bus, except that it never starts the
    // machine's calendar service or keyring: a copy it started would keep
    // its files in the machine's home and outlive the test, holding the
    // test's output open; and as each of the calendar service's processes
    // takes its name over from whichever holds it, a copy started while a
    // test's own was down would push the test's own off the bus once it came
    // back. A test runs the service itself (CalendarServer, Keyring), or has
    // none. The first folder of service files named wins over the machine's.
    const auto services = dir_ / "services";
    std::filesystem::create_directories(services);
    for (const char* name : {"org.gnome.evolution.dataserver.Sources5", "org.gnome.evolution.dataserver.Calendar8",
                             "org.gnome.evolution.dataserver.AddressBook10",
                             "org.gnome.evolution.dataserver.UserPrompter0", "org.freedesktop.secrets",
                             "org.gnome.keyring", "org.freedesktop.impl.portal.Secret"})
        std::ofstream(services / (std::string(name) + ".service"))
            << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\n";
    std::ofstream(dir_ / "session.conf") << "<busconfig><servicedir>" << services.string()
                                         << "</servicedir><include>/usr/share/dbus-1/session.conf</include></busconfig>";
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (dir_ / "session.conf").string(), "--nofork",
                                 "--print-address=1"},
        std::map<std::string, std::string>{}, true);
    auto line = daemon_->readLine(10);
    if (!line || line->empty()) throw std::runtime_error("no session bus");
    address_ = *line;
}

void SessionBus::startAccessibility(const std::string& display) {
    // The launcher names its bus's socket after the display, in the runtime
    // folder: a second session on the same X display would take the first
    // one's socket and, ending, remove it. Each keeps its socket in its own.
    launcher_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_}, {"DISPLAY", display},
                                           {"GSETTINGS_BACKEND", "memory"},
                                           {"XDG_RUNTIME_DIR", dir_.path().string()},
                                           {"XDG_DATA_DIRS", systemDataDirs}});
    GDBusConnection* bus = connectToBus(address_);
    if (!bus) throw std::runtime_error("session bus unreachable");
    const bool owned = eventually(10, [&] { return nameHasOwner(bus, "org.a11y.Bus"); });
    g_object_unref(bus);
    if (!owned) throw std::runtime_error("accessibility bus did not start");
}

bool SessionBus::secretServiceReady() const {
    GDBusConnection* bus = connectToBus(address_);
    if (!bus) return false;
    auto call = [&](const char* name, const char* path, const char* interface, const char* method, GVariant* args,
                    const char* type) {
        return g_dbus_connection_call_sync(bus, name, path, interface, method, args, G_VARIANT_TYPE(type),
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    };
    bool ready = false;
    if (GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               g_variant_new("(s)", "org.freedesktop.secrets"), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owner, "(b)", &has);
        g_variant_unref(owner);
        GVariant* alias = has ? call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                     "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), "(o)")
                              : nullptr;
        if (alias) {
            const gchar* collection = nullptr;
            g_variant_get(alias, "(&o)", &collection);
            if (std::strcmp(collection, "/") != 0) {
                if (GVariant* locked = call("org.freedesktop.secrets", collection, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)")) {
                    GVariant* value = nullptr;
                    g_variant_get(locked, "(v)", &value);
                    ready = !g_variant_get_boolean(value);
                    g_variant_unref(value);
                    g_variant_unref(locked);
                }
            }
            g_variant_unref(alias);
        }
    }
    g_object_unref(bus);
    return ready;
}

// --- TestDesktop

TestDesktop& TestDesktop::get() {
    static TestDesktop desktop;
    return desktop;
}

TestDesktop::TestDesktop() : xvfb_(std::make_unique<Xvfb>()) {
    display_ = xvfb_->name();
    // Desktop entries of the test's own applications, and no others: the
    // machine's installed applications never decide a test.
    const auto applications = data_.path() / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "org.example.Notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Example Notes\nName[ko]=예제 노트\nExec=/bin/true\n"
           "StartupWMClass=ExampleNotes\n";
    std::ofstream(applications / "org.example.Web.desktop")
        << "[Desktop Entry]\nType=Application\nName=Example Web\nExec=/bin/true %u\n"
           "MimeType=text/html;x-scheme-handler/https;\n";
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", data_.path().c_str(), 1);
    // Those folders hold no settings schemas, and GIO aborts any process that
    // asks for settings without one (libedataserver does as a calendar
    // client starts): the machine's schemas stay in reach, as in any session.
    ::setenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas", 1);
    ::setenv("LANGUAGE", "ko", 1);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
}

void TestDesktop::enableAccessibility() {
    if (accessibility_) return;
    bus_.startAccessibility(display_);
    accessibility_ = true;
}

// --- XClient

XClient::XClient(const std::string& display) {
    int screen = 0;
    conn_ = xcb_connect(display.c_str(), &screen);
    if (!conn_ || xcb_connection_has_error(conn_)) throw std::runtime_error("cannot connect to " + display);
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    root_ = it.data->root;
    activeAtom_ = intern(conn_, "_NET_ACTIVE_WINDOW");
    nameAtom_ = intern(conn_, "_NET_WM_NAME");
    utf8Atom_ = intern(conn_, "UTF8_STRING");
    pidAtom_ = intern(conn_, "_NET_WM_PID");
}

XClient::~XClient() {
    if (conn_) xcb_disconnect(conn_);
}

std::uint32_t XClient::createWindow(const WindowSpec& spec) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    const xcb_window_t window = xcb_generate_id(conn_);
    const std::uint32_t values[] = {spec.noBackground ? std::uint32_t{XCB_NONE} : spec.color, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(spec.x),
                      static_cast<int16_t>(spec.y), static_cast<uint16_t>(spec.width), static_cast<uint16_t>(spec.height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, it.data->root_visual,
                      (spec.noBackground ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_EVENT_MASK, values);
    setTitle(window, spec.title);
    if (spec.wmInstance || spec.wmClass) {
        std::string cls = spec.wmInstance.value_or("");
        cls.push_back('\0');
        cls += spec.wmClass.value_or("");
        cls.push_back('\0');
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(cls.size()), cls.data());
    }
    if (spec.pid) {
        const std::uint32_t pid = static_cast<std::uint32_t>(*spec.pid);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, pidAtom_, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    xcb_map_window(conn_, window);
    sync();
    fill(window, spec.color);
    return window;
}

void XClient::setTitle(std::uint32_t window, const std::string& title) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, nameAtom_, utf8Atom_, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    sync();
}

void XClient::setLegacyTitle(std::uint32_t window, const std::string& type, const std::string& bytes) {
    xcb_delete_property(conn_, window, nameAtom_);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, intern(conn_, type.c_str()), 8,
                        static_cast<uint32_t>(bytes.size()), bytes.data());
    sync();
}

void XClient::activate(std::optional<std::uint32_t> window) {
    const std::uint32_t value = window.value_or(XCB_WINDOW_NONE);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, root_, activeAtom_, XCB_ATOM_WINDOW, 32, 1, &value);
    if (window) xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, *window, XCB_CURRENT_TIME);
    sync();
}

void XClient::fill(std::uint32_t window, std::uint32_t color) {
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc, window, XCB_GC_FOREGROUND, &color);
    const xcb_rectangle_t all{0, 0, 8000, 8000};
    xcb_poly_fill_rectangle(conn_, window, gc, 1, &all);
    xcb_free_gc(conn_, gc);
    sync();
}

void XClient::fillGradient(std::uint32_t window, int width, int height) {
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    std::uint32_t color = 0;
    xcb_create_gc(conn_, gc, window, XCB_GC_FOREGROUND, &color);
    for (int x = 0; x < width; ++x) {
        const std::uint32_t level = 255 - static_cast<std::uint32_t>(x * 255 / std::max(width, 1));
        const std::uint32_t c = (level << 16) | (level << 8) | level;
        xcb_change_gc(conn_, gc, XCB_GC_FOREGROUND, &c);
        const xcb_rectangle_t column{static_cast<int16_t>(x), 0, 1, static_cast<uint16_t>(height)};
        xcb_poly_fill_rectangle(conn_, window, gc, 1, &column);
    }
    xcb_free_gc(conn_, gc);
    sync();
}

void XClient::raise(std::uint32_t window) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sync();
}

void XClient::map(std::uint32_t window) {
    xcb_map_window(conn_, window);
    sync();
}

void XClient::unmap(std::uint32_t window) {
    xcb_unmap_window(conn_, window);
    sync();
}

void XClient::destroy(std::uint32_t window) {
    xcb_destroy_window(conn_, window);
    sync();
}

void XClient::fakeInput() {
    static int toggle = 0;
    toggle ^= 1;
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(100 + toggle * 50),
                        100, 0);
    sync();
}

void XClient::ownTraySelection() {
    testing::ownTraySelection(conn_, root_);
    sync();
}

void XClient::sync() {
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

}  // namespace tessaloom::testing
