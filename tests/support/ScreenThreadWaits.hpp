#pragma once
// A test's screen thread waits on nothing outside the process. A call that
// would (the keyring, the calendar service, a D-Bus reply, the compositor,
// HTTP, a child process) fails the running test where it is made, with the
// call's stack on standard error.
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <execinfo.h>
#include <gtest/gtest.h>

namespace tessaloom::testing {

// Called by the thread that makes the test program's application object.
inline void failWaitsOnTheScreenThread() {
    WaitCheck::markScreenThread();
    WaitCheck::setHandler([](const char* what) {
        void* frames[48];
        ::backtrace_symbols_fd(frames, ::backtrace(frames, 48), 2);
        ADD_FAILURE() << "the screen thread waited on " << what << " (its stack is on standard error)";
    });
}

// The test's own scaffolding (a private bus started or ended, the keyring
// read to see what a screen stored) stands outside the program under test
// and may wait on the screen thread while one of these lives.
class ScaffoldingWaits {
public:
    ScaffoldingWaits() : previous_(WaitCheck::setHandler(nullptr)) {}
    ~ScaffoldingWaits() { WaitCheck::setHandler(previous_); }
    ScaffoldingWaits(const ScaffoldingWaits&) = delete;
    ScaffoldingWaits& operator=(const ScaffoldingWaits&) = delete;

private:
    WaitCheck::Handler previous_;
};

}  // namespace tessaloom::testing
