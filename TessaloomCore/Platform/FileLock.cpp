#include "TessaloomCore/Platform/FileLock.hpp"

#include "TessaloomCore/Support/Cancellation.hpp"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace tessaloom {

FileLock FileLock::acquire(const std::filesystem::path& file, std::chrono::milliseconds patience,
                           std::chrono::milliseconds interval, std::stop_token stop) {
    FileLock lock;
    lock.fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock.fd_ < 0) return lock;
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    std::mutex m;
    std::condition_variable_any cv;
    while (true) {
        if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) {
            lock.held_ = true;
            return lock;
        }
        if (std::chrono::steady_clock::now() >= giveUp) return lock;
        std::unique_lock guard(m);
        cv.wait_for(guard, stop, interval, [] { return false; });
        if (stop.stop_requested()) throw CancellationError();  // the destructor closes the file
    }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), held_(other.held_) {
    other.fd_ = -1;
    other.held_ = false;
}

FileLock::~FileLock() {
    if (fd_ < 0) return;
    if (held_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

}  // namespace tessaloom
