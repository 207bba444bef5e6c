#pragma once
// The processes of Evolution Data Server on the test's session bus, found by
// the names they own, and stopped as a frozen service would be.
#include "support/BusOwner.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tessaloom::testing {

inline constexpr const char* kCalendarFactory = "org.gnome.evolution.dataserver.Calendar8";
inline constexpr const char* kSourceRegistry = "org.gnome.evolution.dataserver.Sources5";

// The process that owns `name` on the test's bus, and its children: the
// calendar factory runs the calendars of each kind in a child of its own.
inline std::vector<pid_t> serviceProcesses(const char* name) {
    std::vector<pid_t> out;
    const auto owner = busNameOwner(name);
    if (!owner) return out;
    const pid_t pid = *owner;
    out.push_back(pid);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == pid)
            out.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return out;
}

// A service of the test's bus stopped (SIGSTOP) with its children until
// `resume` or the end of the scope; what was sent to it meanwhile it takes
// once it goes on.
class Stopped {
public:
    explicit Stopped(const char* name) : pids_(serviceProcesses(name)) {
        for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
    }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool found() const { return !pids_.empty(); }
    void resume() {
        for (const pid_t pid : pids_) ::kill(pid, SIGCONT);
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

}  // namespace tessaloom::testing
