#pragma once
#include <string>

namespace tessaloom {

// Keeps a second copy of the app from working on the same database: an
// exclusive advisory lock on a file beside it, dropped by the system when the
// process ends, so a stale lock file blocks nothing.
class InstanceLock {
public:
    explicit InstanceLock(std::string path);
    static InstanceLock forDatabase(const std::string& databasePath);
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result {
        acquired,       // this object holds the lock
        heldElsewhere,  // another process (or open file) holds it
        unavailable,    // the lock file cannot be opened: nothing is held
    };
    Result acquire();
    void release();
    bool isHeld() const { return descriptor_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int descriptor_ = -1;
};

}  // namespace tessaloom
