#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaloom {

// inotify over whole folder trees: every folder under the roots is watched,
// and folders that appear later are watched as they appear. inotify itself
// watches one folder at a time and says nothing about what lies below it.
class InotifyTree {
public:
    struct Event {
        std::string path;       // the item's full path; empty for an overflow
        std::uint32_t mask = 0;  // IN_* bits; IN_Q_OVERFLOW when events were lost
    };

    // `mask` is what the owner wants to hear about files; folder creation and
    // moves are always watched as well. Throws std::system_error when the
    // kernel refuses an inotify instance.
    explicit InotifyTree(std::uint32_t mask);
    ~InotifyTree();
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    // Watches the folder and every folder below it (symbolic links to folders
    // below are not followed). False when the root itself cannot be watched.
    bool addTree(const std::string& root);

    // The descriptor to poll for readability.
    int fd() const { return fd_; }

    // The events waiting now, without blocking. After an overflow every tree
    // is watched afresh, and one overflow event tells the owner that it must
    // look at the folders itself because events were lost.
    std::vector<Event> read();

private:
    bool watchFolder(const std::string& path, bool followLink);
    void watchBelow(const std::string& root);
    void forgetBelow(const std::string& path);

    int fd_ = -1;
    std::uint32_t mask_;
    std::vector<std::string> roots_;
    std::unordered_map<int, std::string> folders_;  // watch descriptor to folder path
};

}  // namespace tessaloom
