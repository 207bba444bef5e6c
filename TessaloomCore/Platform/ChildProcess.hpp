#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tessaloom {

class ProcessError : public Error {
public:
    enum class Case { launch, write, timedOut, lineTooLong };
    ProcessError(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {}
    Case kase() const { return case_; }
    std::string description() const override;

private:
    Case case_;
    std::string detail_;
};

struct ChildProcessOptions {
    std::filesystem::path executable;             // run directly, never through a shell
    std::vector<std::string> arguments;           // after the program name
    std::vector<std::string> environment;         // "NAME=value", exactly these and nothing inherited
    std::optional<std::filesystem::path> workingDirectory;
    bool pipeInput = true;                        // else standard input reads /dev/null
    // Standard output is always a pipe; standard error goes to /dev/null.
};

// One child process with pipes to its standard input and output, in a
// process group of its own. The object owns the child: its destruction ends
// the child (and whatever it started in its group) and reaps it, so no
// process outlives its owner.
//
// One thread reads and writes; `terminate()` may come from any thread at any
// time and wakes a blocked read at once.
class ChildProcess {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    explicit ChildProcess(const ChildProcessOptions& options);  // launches; throws ProcessError
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Writes all bytes to the child's input; throws ProcessError when the
    // child has closed it or is gone.
    void write(std::string_view bytes);
    // Ends the child's input (it reads end-of-file). Safe from any thread.
    void closeInput();

    // The next piece of output up to a line feed or carriage return (without
    // it; empty between CR and LF), or nothing once the output has ended or
    // the child was terminated. Throws CancellationError on `stop`,
    // ProcessError(timedOut) after the deadline.
    std::optional<std::string> readLine(Deadline deadline = {}, std::stop_token stop = {});
    // The output that arrived since the last read, waiting for some; nothing
    // once the output has ended. Lets a caller keep only a bounded part of a
    // long output while still draining the pipe.
    std::optional<std::string> readSome(Deadline deadline = {}, std::stop_token stop = {});
    // Everything up to the end of the output.
    std::string readAll(Deadline deadline = {}, std::stop_token stop = {});

    // Asks the child's process group to end (SIGTERM) and makes every read
    // report the end of the output. Idempotent.
    void terminate();

    // Waits for the child to exit and reaps it; returns its exit status, or
    // 128 + the signal that ended it. Past the deadline the group is killed.
    int wait(Deadline deadline = {});

    // Upper bound of one line of output; longer lines fail the read.
    static constexpr std::size_t kMaxLineBytes = 32u << 20;

private:
    void signalGroup(int sig);
    bool tryReap();
    bool fill(const Deadline& deadline, const std::stop_token& stop);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int wake_ = -1;  // eventfd that interrupts a blocked read
    std::string buffer_;
    bool outputEnded_ = false;
    std::atomic<bool> inputClosed_ = false;

    std::mutex mutex_;  // guards the fields below and every signal sent
    bool reaped_ = false;
    bool terminated_ = false;
    int status_ = -1;
};

}  // namespace tessaloom
