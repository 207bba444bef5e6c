#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace tessaloom;
using namespace std::chrono_literals;

TEST(ChildProcess, linesInAndOut) {
    ChildProcess cat(ChildProcessOptions{"/bin/cat", {}, {}, std::nullopt, true});
    cat.write("one\r\ntwo\nlast");
    cat.closeInput();
    std::vector<std::string> lines;
    while (auto line = cat.readLine(std::chrono::steady_clock::now() + 5s)) lines.push_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two", "last"}));
    EXPECT_EQ(cat.wait(), 0);
    EXPECT_THROW(cat.write("x"), ProcessError);
}

TEST(ChildProcess, deadlinesStopsAndTermination) {
    ChildProcess sleeper(ChildProcessOptions{"/bin/sleep", {"30"}, {}, std::nullopt, false});
    try {
        sleeper.readLine(std::chrono::steady_clock::now() + 100ms);
        FAIL();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kase(), ProcessError::Case::timedOut);
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(sleeper.readLine({}, stop.get_token()), CancellationError);

    std::jthread ender([&] {
        std::this_thread::sleep_for(100ms);
        sleeper.terminate();
    });
    EXPECT_EQ(sleeper.readLine(), std::nullopt) << "termination from another thread ends a waiting read";
    EXPECT_EQ(sleeper.wait(), 128 + SIGTERM);
}

TEST(ChildProcess, aMissingProgramFailsToLaunch) {
    try {
        ChildProcess missing(ChildProcessOptions{"/nonexistent/program", {}, {}, std::nullopt, true});
        FAIL();
    } catch (const ProcessError& e) {
        EXPECT_EQ(e.kase(), ProcessError::Case::launch);
    }
}
