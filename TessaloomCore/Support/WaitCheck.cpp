#include "TessaloomCore/Support/WaitCheck.hpp"

#include <atomic>
#include <thread>

namespace tessaloom::WaitCheck {
namespace {

std::atomic<std::thread::id> screenThread{};
std::atomic<Handler> handler{nullptr};

}  // namespace

void markScreenThread() { screenThread.store(std::this_thread::get_id()); }

bool onScreenThread() {
    const std::thread::id marked = screenThread.load();
    return marked != std::thread::id() && marked == std::this_thread::get_id();
}

void mayWait(const char* what) {
    if (!onScreenThread()) return;
    if (Handler h = handler.load()) h(what);
}

Handler setHandler(Handler next) { return handler.exchange(next); }

}  // namespace tessaloom::WaitCheck
