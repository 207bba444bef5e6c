#pragma once
// The real program, started as a user would start it, on a private X server
// and session bus with a temporary home.
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/TestSupport.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaloom::testing {
namespace fs = std::filesystem;

// A private home for one test: every folder the program writes to lies in it.
struct Home {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path config = dir / "home/.config";
    fs::path data = dir / "home/.local/share";
    fs::path runtime = dir / "run";

    Home() {
        fs::create_directories(config);
        fs::create_directories(data);
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
    }
    fs::path database() const { return data / "Tessaloom/tessaloom.sqlite"; }
    // The home's database, opened by the test before the program runs: its
    // folder is made as the program makes it, readable by the user alone.
    TLDatabase openDatabase() const {
        fs::create_directories(database().parent_path());
        ::chmod(database().parent_path().c_str(), 0700);
        return TLDatabase(database().string());
    }
    fs::path log() const { return data / "Tessaloom/app.log"; }
    // What the program wrote to standard error, every start appended.
    fs::path errors() const { return dir / "program-stderr.txt"; }
    std::string logText() const { return text(log()); }
    // The log and the standard error: what a failed wait reports.
    std::string report() const { return "app.log:\n" + logText() + "\nstandard error:\n" + text(errors()); }
    // The demo day's activity from `dayStart` on, in the home's database:
    // what the program's own organizer turns into tasks. How many records
    // were written.
    int seedDemoDay(double dayStart) const {
        TLDatabase db = openDatabase();
        EventStore store(db);
        return DemoScenarios::seed(store, dayStart, home.string());
    }
    std::map<std::string, std::string> extra;

    static std::string text(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The main window shows at start and the accessibility tree is on, so a
    // test can find and press controls as a screen reader does.
    void showWindowToAssistiveTools() {
        extra["TESSALOOM_SHOW_WINDOW"] = "1";
        extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    }
    std::map<std::string, std::string> environment() const {
        auto& desktop = TestDesktop::get();
        std::map<std::string, std::string> env{{"HOME", home.string()},
                {"XDG_CONFIG_HOME", config.string()},
                {"XDG_DATA_HOME", data.string()},
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"DISPLAY", desktop.display()},
                {"DBUS_SESSION_BUS_ADDRESS", desktop.bus().address()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"TESSALOOM_DB", ""},
                {"TESSALOOM_CODEX_AUTH", ""},
                {"TESSALOOM_WAIT_CHECK", "fail"}};
        // The graph tab's web view: Chromium refuses its sandbox to root,
        // and the tests run as root in CI.
        if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        for (const auto& [k, v] : extra) env[k] = v;
        return env;
    }
};

// The program as a child process whose exit the test waits for.
class Program {
public:
    // `output`, when given, receives the program's standard output.
    explicit Program(const Home& home, std::vector<std::string> arguments = {},
                     const std::optional<fs::path>& output = std::nullopt) {
        // The home's folders replace the test program's own.
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (const auto eq = entry.find('='); eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : home.environment()) merged[k] = v;
        std::vector<std::string> env;
        for (const auto& [k, v] : merged) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string errorsPath = home.errors().string();
        errors_ = home.errors();
        std::error_code absent;
        errorsFrom_ = fs::exists(errors_) ? fs::file_size(errors_, absent) : 0;
        std::vector<std::string> argv{ombrikPath()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (auto& s : argv) args.push_back(s.data());
        args.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            const int out = output ? ::open(output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : devnull;
            ::dup2(out, 1);
            const int err = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(err >= 0 ? err : devnull, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // The program under test reports each wait of its screen thread on
        // the world outside; any one fails the test that drove it there.
        const std::string written = Home::text(errors_);
        std::istringstream lines(written.substr(std::min(errorsFrom_, written.size())));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("ombrik: the screen thread waited on"))
                ADD_FAILURE() << line << " (its stack is in " << errors_ << ")";
    }
    void signal(int s) { ::kill(pid_, s); }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
    // The exit status once the program has ended within the time; none
    // while it still runs.
    std::optional<int> waitExit(double seconds) {
        std::optional<int> code;
        eventually(seconds, [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            pid_ = -1;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        });
        return code;
    }

private:
    pid_t pid_ = -1;
    fs::path errors_;
    std::size_t errorsFrom_ = 0;  // what earlier runs in the same home wrote
};

}  // namespace tessaloom::testing
