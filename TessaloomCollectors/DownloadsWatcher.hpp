#pragma once
#include "TessaloomCore/Support/Clock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom {

class InotifyTree;

// Reports every file that newly arrives, complete, in the watched folders
// (in practice the Downloads folder and the folders below it), once, with the
// web address it was downloaded from when the browser recorded one. Knows
// nothing of the store: the owner's callback decides what a new file means.
class DownloadsWatcher {
public:
    // Called on the watcher's own thread, one file at a time; it must return
    // quickly and must not stop or destroy the watcher.
    using OnFile = std::function<void(const std::string& path, const std::optional<std::string>& origin)>;

    DownloadsWatcher(std::vector<std::string> paths, OnFile onFile, Clock clock = systemClock());
    ~DownloadsWatcher();  // stops
    DownloadsWatcher(const DownloadsWatcher&) = delete;
    DownloadsWatcher& operator=(const DownloadsWatcher&) = delete;

    // Starts watching; nothing when already started, when there is no folder,
    // or when the kernel refuses to watch (the watcher then stays stopped).
    void start();
    // Stops watching; when it returns, no callback runs any more.
    void stop();
    bool isRunning() const;

    // The first web address among the addresses the browser recorded on the
    // file (download address, then referring page), or nothing.
    static std::optional<std::string> whereFrom(const std::string& path);

    // A second event for the same path within this window is the same arrival.
    static constexpr double kRepeatWindow = 5.0;

private:
    void run(std::stop_token stop);
    void handle(const std::string& path, std::uint32_t mask, double now);
    void report(const std::string& path, double now);
    void recoverLostEvents(double since, double now);

    std::vector<std::string> paths_;
    OnFile onFile_;
    Clock clock_;

    mutable std::mutex mutex_;  // guards the running state for start and stop
    std::unique_ptr<InotifyTree> tree_;
    int wakeFd_ = -1;
    std::jthread worker_;

    // Touched on the worker thread only (and survive a stop).
    std::map<std::string, double> recent_;   // path to the time it was last reported
    std::map<std::string, double> writing_;  // created here and not yet closed by its writer
    double lastReadAt_ = 0;  // system time of the last read of events
};

}  // namespace tessaloom
