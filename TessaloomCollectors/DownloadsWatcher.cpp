#include "TessaloomCollectors/DownloadsWatcher.hpp"

#include "TessaloomCollectors/InotifyTree.hpp"
#include "TessaloomCore/Platform/PathText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tessaloom {
namespace {

// Browsers write into a file of one of these names and rename it when the
// download is complete; only the final name is a new file.
constexpr std::array<std::string_view, 5> kUnfinishedSuffixes = {".crdownload", ".download", ".part", ".tmp",
                                                                 ".partial"};

// The extended attributes browsers leave on a downloaded file, in the order
// they are worth asking: where the file came from, then the page that led there.
constexpr std::array<const char*, 2> kOriginAttributes = {"user.xdg.origin.url", "user.xdg.referrer.url"};

constexpr std::size_t kRecentLimit = 200;
constexpr double kRecentKeep = 60.0;
constexpr std::size_t kWritingLimit = 1000;

bool isRegularFile(const std::string& path, struct stat* st) {
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

bool isCandidateName(const std::string& path) {
    const std::string name = PathText::lastComponent(path);
    if (name.empty() || name.starts_with(".")) return false;
    const std::string lower = Text::lowercased(name);
    return std::ranges::none_of(kUnfinishedSuffixes, [&](std::string_view s) { return lower.ends_with(s); });
}

double changedAt(const struct stat& st) {
    const auto& t = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim : st.st_mtim;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

DownloadsWatcher::DownloadsWatcher(std::vector<std::string> paths, OnFile onFile, Clock clock)
    : paths_(std::move(paths)), onFile_(std::move(onFile)), clock_(std::move(clock)) {}

DownloadsWatcher::~DownloadsWatcher() { stop(); }

bool DownloadsWatcher::isRunning() const {
    std::lock_guard lock(mutex_);
    return tree_ != nullptr;
}

void DownloadsWatcher::start() {
    std::lock_guard lock(mutex_);
    if (tree_ || paths_.empty()) return;
    std::unique_ptr<InotifyTree> tree;
    try {
        tree = std::make_unique<InotifyTree>(IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    } catch (const std::system_error&) {
        return;
    }
    bool any = false;
    for (const auto& path : paths_) any = tree->addTree(path) || any;
    if (!any) return;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) return;
    tree_ = std::move(tree);
    wakeFd_ = wake;
    lastReadAt_ = systemNow();
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void DownloadsWatcher::stop() {
    std::lock_guard lock(mutex_);
    if (!tree_) return;
    worker_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    worker_.join();
    worker_ = {};
    ::close(wakeFd_);
    wakeFd_ = -1;
    tree_.reset();
}

void DownloadsWatcher::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{tree_->fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stop.stop_requested()) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const double now = clock_();
        // Compared with the files' own change times, so the system's time.
        const double readBefore = lastReadAt_;
        lastReadAt_ = systemNow();
        for (const auto& event : tree_->read()) {
            if (event.mask & IN_Q_OVERFLOW)
                recoverLostEvents(readBefore, now);
            else
                handle(event.path, event.mask, now);
        }
    }
}

void DownloadsWatcher::handle(const std::string& path, std::uint32_t mask, double now) {
    if (mask & IN_ISDIR) return;
    if (mask & IN_CREATE) {
        // A file created here is new only once its writer has closed it;
        // reporting it at creation would hand over a half-written file.
        if (writing_.size() >= kWritingLimit) std::erase_if(writing_, [&](const auto& e) { return now - e.second > 3600; });
        writing_[path] = now;
        return;
    }
    if (mask & IN_CLOSE_WRITE) {
        const auto it = writing_.find(path);
        if (it == writing_.end()) return;  // an existing file rewritten, not a new one
        writing_.erase(it);
        // An empty file closed at once is a browser's placeholder for a
        // download still arriving under an unfinished name; the rename over
        // it is the arrival.
        struct stat st {};
        if (isRegularFile(path, &st) && st.st_size == 0) return;
        report(path, now);
        return;
    }
    if (mask & IN_MOVED_TO) {
        writing_.erase(path);
        report(path, now);
    }
}

void DownloadsWatcher::report(const std::string& path, double now) {
    if (!isCandidateName(path)) return;
    struct stat st {};
    if (!isRegularFile(path, &st)) return;  // gone again, or not a plain file
    if (const auto it = recent_.find(path); it != recent_.end() && now - it->second < kRepeatWindow) return;
    recent_[path] = now;
    if (recent_.size() > kRecentLimit) std::erase_if(recent_, [&](const auto& e) { return now - e.second >= kRecentKeep; });
    if (onFile_) onFile_(path, whereFrom(path));
}

void DownloadsWatcher::recoverLostEvents(double since, double now) {
    // Events were lost: every file that changed since the last read events
    // may be a new arrival. Files still being written have not been closed,
    // so the ones we know of are left to their close event.
    namespace fs = std::filesystem;
    for (const auto& root : paths_) {
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string path = it->path().string();
            struct stat st {};
            if (!isRegularFile(path, &st) || writing_.contains(path) || st.st_size == 0) continue;
            if (changedAt(st) + 1.0 < since) continue;
            report(path, now);
        }
    }
}

std::optional<std::string> DownloadsWatcher::whereFrom(const std::string& path) {
    for (const char* attribute : kOriginAttributes) {
        const ssize_t size = ::getxattr(path.c_str(), attribute, nullptr, 0);
        if (size <= 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::getxattr(path.c_str(), attribute, value.data(), value.size());
        if (read < 1) continue;
        value.resize(static_cast<std::size_t>(read));
        while (!value.empty() && value.back() == '\0') value.pop_back();
        if (!Text::isValidUTF8(value)) continue;
        if (value.starts_with("http")) return value;
    }
    return std::nullopt;
}

}  // namespace tessaloom
