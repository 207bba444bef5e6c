#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaloom {

class X11Display;

// How long the user has left the keyboard and mouse alone, as the display
// tells it. Asking may wait on the compositor (on Wayland the display is the
// compositor's adapter, and a first connection asks it at length): each
// reading runs on a worker, and the display is opened at the first one.
// Lives on the thread that asks.
class UserIdle {
public:
    explicit UserIdle(std::optional<std::string> displayName);
    ~UserIdle();
    UserIdle(const UserIdle&) = delete;
    UserIdle& operator=(const UserIdle&) = delete;

    // Reads the idle time anew and calls `then` on `context`'s thread once it
    // is in (not when `context` is gone by then).
    void read(QObject* context, std::function<void()> then);
    // The last reading; 0 before the first.
    double seconds() const { return seconds_.load(); }

private:
    std::optional<std::string> displayName_;
    std::mutex mutex_;  // one reading at a time uses the display
    std::unique_ptr<X11Display> display_;
    std::atomic<double> seconds_{0};
    BackgroundJobs jobs_;  // last: stopped before the display goes
};

}  // namespace tessaloom
