#include "TessaloomCore/Storage/InstanceLock.hpp"

#include "TessaloomCore/Platform/Paths.hpp"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace tessaloom {

InstanceLock::InstanceLock(std::string path) : path_(std::move(path)) {}

InstanceLock InstanceLock::forDatabase(const std::string& databasePath) {
    return InstanceLock(databasePath + ".instance.lock");
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::acquire() {
    if (descriptor_ >= 0) return Result::acquired;
    try {
        Paths::createPrivateDirectories(std::filesystem::path(path_).parent_path());
    } catch (...) {
    }
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Result::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::heldElsewhere;
    }
    descriptor_ = fd;
    return Result::acquired;
}

void InstanceLock::release() {
    if (descriptor_ < 0) return;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
}

}  // namespace tessaloom
