#pragma once

namespace tessaloom::Platform {

// Writing to a pipe or socket whose reader is gone must fail with EPIPE, not
// end the process. Called before the first child process or transfer.
void ignoreBrokenPipeSignals();

}  // namespace tessaloom::Platform
