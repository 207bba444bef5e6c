#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

using namespace tessaloom;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> reported;

}  // namespace

// A child process's output and exit are waits on the world outside: read on
// the marked thread they reach the handler by name, read on a worker they do
// not, and with no handler they pass.
TEST(WaitCheck, waitsAreReportedOnlyOnTheMarkedThread) {
    // What an earlier run of this test reported is not this run's.
    reported.clear();
    WaitCheck::markScreenThread();
    const auto previous = WaitCheck::setHandler([](const char* what) { reported.emplace_back(what); });
    const auto echo = [] {
        ChildProcess child(ChildProcessOptions{"/bin/echo", {"hello"}, {}, std::nullopt, false});
        const auto line = child.readLine(std::chrono::steady_clock::now() + 30s);
        child.wait();
        return line.value_or("");
    };

    EXPECT_EQ(std::async(std::launch::async, echo).get(), "hello");
    EXPECT_TRUE(reported.empty());

    EXPECT_EQ(echo(), "hello");
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), "child process output");  // and its exit, when it had not ended yet

    const std::size_t before = reported.size();
    WaitCheck::setHandler(nullptr);
    EXPECT_EQ(echo(), "hello");
    EXPECT_EQ(reported.size(), before);
    WaitCheck::setHandler(previous);
}
