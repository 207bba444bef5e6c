#include "TessaloomCollectors/InotifyTree.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/inotify.h>
#include <unistd.h>

namespace tessaloom {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM;

bool isBelowOrSame(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

InotifyTree::InotifyTree(std::uint32_t mask) : mask_(mask) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
}

InotifyTree::~InotifyTree() {
    if (fd_ >= 0) ::close(fd_);
}

bool InotifyTree::watchFolder(const std::string& path, bool followLink) {
    std::uint32_t mask = mask_ | kFolderEvents | IN_ONLYDIR;
    if (!followLink) mask |= IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
    if (wd < 0) return false;
    folders_[wd] = path;
    return true;
}

void InotifyTree::watchBelow(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) watchFolder(it->path().string(), false);
    }
}

bool InotifyTree::addTree(const std::string& root) {
    if (!watchFolder(root, true)) return false;
    if (std::ranges::find(roots_, root) == roots_.end()) roots_.push_back(root);
    watchBelow(root);
    return true;
}

void InotifyTree::forgetBelow(const std::string& path) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (isBelowOrSame(it->second, path)) {
            ::inotify_rm_watch(fd_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<InotifyTree::Event> InotifyTree::read() {
    std::vector<Event> events;
    alignas(struct inotify_event) char buffer[64 * 1024];
    bool overflowed = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(p);
            p += sizeof(struct inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            if (e->mask & IN_IGNORED) {
                folders_.erase(e->wd);
                continue;
            }
            const auto folder = folders_.find(e->wd);
            if (folder == folders_.end()) continue;
            std::string path = folder->second;
            if (e->len > 0 && e->name[0] != '\0') path += "/" + std::string(e->name);

            if (e->mask & IN_ISDIR) {
                if (e->mask & IN_MOVED_FROM) forgetBelow(path);
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                    watchFolder(path, false);
                    watchBelow(path);
                }
            }
            events.push_back({std::move(path), e->mask});
        }
    }
    if (overflowed) {
        // Folders created while events were being lost are unknown to us; the
        // only sure way back is to watch every tree again from its root.
        for (const auto& [wd, _] : folders_) ::inotify_rm_watch(fd_, wd);
        folders_.clear();
        for (const auto& root : roots_) {
            watchFolder(root, true);
            watchBelow(root);
        }
        events.push_back({"", IN_Q_OVERFLOW});
    }
    return events;
}

}  // namespace tessaloom
