#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include "TessaloomCore/Platform/BrokenPipe.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaloom {

std::string ProcessError::description() const {
    switch (case_) {
        case Case::launch: return "프로그램을 실행하지 못했습니다: " + detail_;
        case Case::write: return "프로그램에 입력을 보내지 못했습니다: " + detail_;
        case Case::timedOut: return "프로그램이 제한 시간 안에 응답하지 않았습니다: " + detail_;
        case Case::lineTooLong: return "프로그램의 출력 한 줄이 너무 깁니다";
    }
    return detail_;
}

namespace {

constexpr auto kTerminateGrace = std::chrono::milliseconds(1000);

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string errnoText(int err) { return std::strerror(err); }

}  // namespace

ChildProcess::ChildProcess(const ChildProcessOptions& options) {
    Platform::ignoreBrokenPipeSignals();
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) throw ProcessError(ProcessError::Case::launch, errnoText(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        closeFD(in[0]);
        closeFD(in[1]);
        throw ProcessError(ProcessError::Case::launch, errnoText(err));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // ignored here, but the child starts with the default
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argvStore;
    argvStore.push_back(options.executable.string());
    argvStore.insert(argvStore.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = options.environment;
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc = ::posix_spawn(&pid_, options.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFD(in[0]);
    closeFD(out[1]);
    if (rc != 0) {
        pid_ = -1;
        closeFD(in[1]);
        closeFD(out[0]);
        closeFD(wake_);
        throw ProcessError(ProcessError::Case::launch, fmt::format("{}: {}", options.executable.string(), errnoText(rc)));
    }
    input_ = in[1];
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        terminate();
        wait(std::chrono::steady_clock::now() + kTerminateGrace);
    }
    closeFD(input_);
    closeFD(output_);
    closeFD(wake_);
}

void ChildProcess::write(std::string_view bytes) {
    if (input_ < 0 || inputClosed_) throw ProcessError(ProcessError::Case::write, "입력이 닫혔습니다");
    while (!bytes.empty()) {
        const ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ProcessError(ProcessError::Case::write, errnoText(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeInput() {
    // Another thread may be writing: the descriptor number is swapped onto
    // /dev/null in one step instead of being closed, so the child sees the end
    // of its input while a late write can never reach a file opened meanwhile
    // under the same number.
    std::lock_guard lock(mutex_);
    if (input_ < 0 || inputClosed_) return;
    inputClosed_ = true;
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup3(devNull, input_, O_CLOEXEC);
        ::close(devNull);
    }
}

void ChildProcess::signalGroup(int sig) {
    // Only while the child is unreaped: its pid (and group id) cannot have
    // been handed to another process yet.
    if (pid_ > 0 && !reaped_) ::kill(-pid_, sig);
}

void ChildProcess::terminate() {
    std::lock_guard lock(mutex_);
    if (terminated_) return;
    terminated_ = true;
    signalGroup(SIGTERM);
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

bool ChildProcess::fill(const Deadline& deadline, const std::stop_token& stop) {
    if (outputEnded_ || output_ < 0) return false;
    WaitCheck::mayWait("child process output");
    std::stop_callback onStop(stop, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    });
    while (true) {
        throwIfCancelled(stop);
        {
            std::lock_guard lock(mutex_);
            if (terminated_) {
                outputEnded_ = true;
                return false;
            }
        }
        int timeoutMs = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw ProcessError(ProcessError::Case::timedOut, "출력 대기");
            timeoutMs = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
        }
        pollfd fds[2] = {{output_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            outputEnded_ = true;
            return false;
        }
        if (fds[1].revents & POLLIN) {  // drain, then re-check stop and termination above
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(wake_, &count, sizeof count);
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[65536];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                outputEnded_ = true;
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }
}

std::optional<std::string> ChildProcess::readLine(Deadline deadline, std::stop_token stop) {
    std::size_t scanned = 0;
    while (true) {
        const auto end = buffer_.find_first_of("\r\n", scanned);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        scanned = buffer_.size();
        if (buffer_.size() > kMaxLineBytes) throw ProcessError(ProcessError::Case::lineTooLong, {});
        if (!fill(deadline, stop)) {
            if (buffer_.empty() || terminated_) return std::nullopt;
            std::string rest = std::move(buffer_);
            buffer_.clear();
            return rest;
        }
    }
}

std::optional<std::string> ChildProcess::readSome(Deadline deadline, std::stop_token stop) {
    if (buffer_.empty() && !fill(deadline, stop)) return std::nullopt;
    std::string piece = std::move(buffer_);
    buffer_.clear();
    return piece;
}

std::string ChildProcess::readAll(Deadline deadline, std::stop_token stop) {
    while (fill(deadline, stop))
        if (buffer_.size() > kMaxLineBytes) throw ProcessError(ProcessError::Case::lineTooLong, {});
    std::string all = std::move(buffer_);
    buffer_.clear();
    return all;
}

bool ChildProcess::tryReap() {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != ECHILD) return false;
        reaped_ = true;
        return true;
    }
    if (info.si_pid != pid_) return false;  // still running
    // The exited child still holds its pid, so the group id is ours: helpers
    // it left behind in its group go with it.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int ChildProcess::wait(Deadline deadline) {
    if (pid_ <= 0) return -1;
    auto pause = std::chrono::microseconds(200);
    bool killed = false;
    if (!tryReap()) WaitCheck::mayWait("child process exit");
    while (!tryReap()) {
        if (deadline && !killed && std::chrono::steady_clock::now() >= *deadline) {
            std::lock_guard lock(mutex_);
            signalGroup(SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10'000));
    }
    return status_;
}

}  // namespace tessaloom
