#pragma once
#include <filesystem>

// The system's table of the disks and shares it mounts, against what is
// mounted now. A folder a share is mounted on stands as an ordinary folder
// while the share is not there: empty, or holding whatever was written into
// it meanwhile. Only the tables tell it from a folder of the local disk.
namespace tessaloom::MountTable {

// Whether `folder` (its links resolved) is, or lies below, a mount point the
// system's table lists on which nothing is mounted now.
bool awaitsItsDisk(const std::filesystem::path& folder);

// The tables read: the configured ("/etc/fstab") and the mounted
// ("/proc/self/mountinfo"). For tests, which cannot mount.
void readTables(std::filesystem::path configured, std::filesystem::path mounted);

}  // namespace tessaloom::MountTable
