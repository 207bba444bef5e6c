#pragma once
#include <chrono>
#include <filesystem>
#include <stop_token>

namespace tessaloom {

// An exclusive advisory lock (flock) on a lock file, held until the object
// goes. It serialises against every holder of the same file, in this process
// or another; programs that ignore the lock are not held back.
class FileLock {
public:
    // Opens the file (created with mode 0600 when absent) and tries the lock
    // every `interval` until it is had or `patience` has passed. Never blocks
    // in the kernel, so `stop` ends the wait at once (CancellationError).
    // The result may hold no lock: see `opened()` and `held()`.
    static FileLock acquire(const std::filesystem::path& file, std::chrono::milliseconds patience,
                            std::chrono::milliseconds interval, std::stop_token stop = {});

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

    bool opened() const { return fd_ >= 0; }
    bool held() const { return held_; }

private:
    FileLock() = default;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace tessaloom
