#include "TessaloomCollectors/ChatLogWatcher.hpp"

#include "TessaloomCollectors/InotifyTree.hpp"
#include "TessaloomCore/Ontology/ChatLogReader.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaloom {
namespace {

// How much of a log is held in memory at once while it is read. A single
// line longer than this is held whole, since it can only be parsed whole.
constexpr std::size_t kReadPiece = 1 << 20;
// Codex session files are only asked for their first line.
constexpr std::size_t kSessionHeadBytes = 8192;
constexpr double kSessionWindow = 2592000;  // 30 days

struct Abandoned {};

double monotonicNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Regular files under `folder` whose path below it ends with `suffix` and
// that were modified at or after `since`, in the order the folder lists them.
std::vector<std::string> recentFiles(const std::string& folder, std::string_view suffix, double since) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        if (!path.ends_with(suffix)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        if (modified >= since) out.push_back(path);
    }
    return out;
}

// The complete lines of `bytes` (which ends with a line feed), decoded with
// ill-formed sequences replaced, empty lines left out.
void splitLines(std::string_view bytes, std::vector<std::string>& lines) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
        if (stop > start) {
            const auto line = bytes.substr(start, stop - start);
            lines.push_back(Text::isValidUTF8(line) ? std::string(line) : Text::sanitizedUTF8(line));
        }
        start = stop + 1;
    }
}

}  // namespace

ChatLogWatcher::ChatLogWatcher(EventStore store, std::string home, Clock clock, double debounce)
    : store_(store), home_(std::move(home)), clock_(std::move(clock)), debounce_(debounce) {
    while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
}

ChatLogWatcher::~ChatLogWatcher() {
    closing_ = true;
    if (worker_.joinable()) {
        worker_.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
        worker_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ChatLogWatcher::start() {
    std::lock_guard lock(mutex_);
    if (tree_) return;

    std::vector<std::string> roots;
    for (const char* root : {"/.claude/projects", "/.codex"}) {
        std::error_code ec;
        if (std::filesystem::exists(home_ + root, ec)) roots.push_back(home_ + root);
    }

    if (wakeFd_ < 0) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) return;  // no way to run the worker; the watcher stays idle
    }
    scanQueued_ = true;
    if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { run(stop); });

    if (!roots.empty()) {
        try {
            auto tree = std::make_shared<InotifyTree>(IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                                                      IN_MOVED_FROM | IN_DELETE);
            bool any = false;
            for (const auto& root : roots) any = tree->addTree(root) || any;
            if (any) tree_ = std::move(tree);
        } catch (const std::system_error&) {
            // Without inotify the logs are still read at every start.
        }
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void ChatLogWatcher::stop() {
    std::lock_guard lock(mutex_);
    if (!tree_) return;
    tree_.reset();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void ChatLogWatcher::scheduleScan() {
    std::lock_guard lock(mutex_);
    if (pending_) return;
    pending_ = true;
    pendingAt_ = monotonicNow() + debounce_;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

void ChatLogWatcher::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::shared_ptr<InotifyTree> tree;
        bool scan = false;
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            tree = tree_;
            const double now = monotonicNow();
            if (scanQueued_) {
                scanQueued_ = false;
                scan = true;
            } else if (pending_ && now >= pendingAt_) {
                pending_ = false;
                scan = true;
            } else if (pending_) {
                timeoutMs = static_cast<int>(std::ceil((pendingAt_ - now) * 1000));
            }
        }
        if (scan) {
            scanAll();
            continue;
        }

        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {tree ? tree->fd() : -1, POLLIN, 0}};
        if (::poll(fds, tree ? 2 : 1, timeoutMs) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
        }
        // What changed does not matter: any change means a scan, and a lost
        // event (an overflow) means one just the same.
        if (tree && (fds[1].revents & POLLIN) && !tree->read().empty()) scheduleScan();
    }
}

void ChatLogWatcher::scanAll() {
    std::lock_guard lock(scanMutex_);
    try {
        scanOnce(clock_());
    } catch (const Abandoned&) {
    } catch (const std::exception& e) {
        // The store's failures keep SQLite's own words here.
        AppLog::write(std::string("AI 대화 저장 실패: ") + e.what());
        scheduleScan();
    }
}

void ChatLogWatcher::scanOnce(double now) {
    const double since = now - backfillWindow;
    std::vector<ChatMessage> messages;
    std::vector<std::pair<std::string, std::int64_t>> cursors;

    auto keepRecent = [&](std::vector<ChatMessage>&& parsed) {
        for (auto& m : parsed)
            if (m.ts >= since) messages.push_back(std::move(m));
    };

    for (const auto& path : recentFiles(home_ + "/.claude/projects", ".jsonl", since)) {
        if (closing_) throw Abandoned{};
        std::optional<std::int64_t> offset;
        readNewLines(path, [&](std::vector<std::string>& lines, std::int64_t after) {
            keepRecent(ChatLogReader::parseClaude(lines, now));
            offset = after;
        });
        if (offset) cursors.emplace_back(path, *offset);
    }

    const std::string history = home_ + "/.codex/history.jsonl";
    std::optional<std::int64_t> historyOffset;
    bool refreshed = false;
    readNewLines(history, [&](std::vector<std::string>& lines, std::int64_t after) {
        if (!refreshed) {
            refreshCodexCwdMap(now);
            refreshed = true;
        }
        keepRecent(ChatLogReader::parseCodexHistory(lines, codexCwdBySession_, now));
        historyOffset = after;
    });
    if (historyOffset) cursors.emplace_back(history, *historyOffset);

    if (closing_) throw Abandoned{};
    const int inserted = store_.insertChatMessages(messages, cursors);
    if (inserted > 0) AppLog::write(fmt::format("AI 대화 {}건 읽음 (Claude Code / Codex CLI)", inserted));
}

bool ChatLogWatcher::readNewLines(const std::string& path,
                                  const std::function<void(std::vector<std::string>&, std::int64_t)>& chunk) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return false;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throwErrno("fstat " + path);
    if (!S_ISREG(st.st_mode)) return false;
    const std::int64_t size = st.st_size;

    std::int64_t cursor = store_.chatCursor(path).value_or(0);
    if (cursor != 0 && size < cursor) {
        // An emptied log has nothing to say; a shorter one was rewritten and
        // is read again from its start.
        if (size == 0) return false;
        cursor = 0;
    }
    if (cursor >= size) return false;

    std::string pending;  // bytes read after the last line feed
    std::vector<std::string> lines;
    std::int64_t consumed = cursor;  // offset just after the last complete line
    std::int64_t at = cursor;
    bool delivered = false;
    while (at < size) {
        if (closing_) throw Abandoned{};
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kReadPiece, size - at));
        const std::size_t kept = pending.size();
        pending.resize(kept + want);
        const ssize_t n = ::pread(file.get(), pending.data() + kept, want, at);
        if (n < 0) {
            if (errno == EINTR) {
                pending.resize(kept);
                continue;
            }
            throwErrno("read " + path);
        }
        pending.resize(kept + static_cast<std::size_t>(n));
        if (n == 0) break;  // shrank while being read; the rest waits for the next scan
        at += n;

        const std::size_t lf = pending.rfind('\n');
        if (lf == std::string::npos) continue;
        lines.clear();
        splitLines(std::string_view(pending).substr(0, lf + 1), lines);
        consumed += static_cast<std::int64_t>(lf + 1);
        pending.erase(0, lf + 1);
        chunk(lines, consumed);
        delivered = true;
    }
    return delivered;
}

void ChatLogWatcher::refreshCodexCwdMap(double now) {
    for (const auto& path : recentFiles(home_ + "/.codex/sessions", ".jsonl", now - kSessionWindow)) {
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) continue;
        std::string head(kSessionHeadBytes, '\0');
        std::size_t filled = 0;
        while (filled < head.size()) {
            const ssize_t n = ::read(file.get(), head.data() + filled, head.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        head.resize(filled);
        std::string_view text(head);
        while (text.starts_with('\n')) text.remove_prefix(1);
        text = text.substr(0, text.find('\n'));
        const auto meta = ChatLogReader::codexSessionMeta(Text::sanitizedUTF8(text));
        if (meta && meta->cwd) codexCwdBySession_[meta->id] = *meta->cwd;
    }
}

}  // namespace tessaloom
