#include "TessaloomCore/Platform/BrokenPipe.hpp"

#include <csignal>
#include <mutex>

namespace tessaloom::Platform {

void ignoreBrokenPipeSignals() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace tessaloom::Platform
