#include "TessaloomCore/Storage/AppLog.hpp"

#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/NameText.hpp"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tessaloom::AppLog {
namespace {

std::atomic<bool> testing{false};

// A serial queue: one thread that appends entries in submission order. It is
// started on first use and lives until the process ends.
class Queue {
public:
    void submit(std::string entry) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        pending_.push_back(std::move(entry));
        ++submitted_;
        wake_.notify_one();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        const auto target = submitted_;
        done_.wait(lock, [&] { return handled_ >= target; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !pending_.empty(); });
            std::string entry = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            append(entry);
            lock.lock();
            ++handled_;
            done_.notify_all();
        }
    }

    static void append(const std::string& entry) {
        const auto file = fileURL();
        std::error_code ec;
        try {
            Paths::createPrivateDirectories(file.parent_path());
        } catch (...) {
        }
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec && size > kMaxBytes) std::filesystem::remove(file, ec);
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::size_t off = 0;
        while (off < entry.size()) {
            const ssize_t n = ::write(fd, entry.data() + off, entry.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> pending_;
    std::uint64_t submitted_ = 0;
    std::uint64_t handled_ = 0;
    bool started_ = false;
};

Queue& queue() {
    // Never destroyed: entries may still be written while the process exits.
    static Queue* q = new Queue;
    return *q;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

}  // namespace

std::filesystem::path fileURL() { return std::filesystem::path(TLDatabase::defaultPath()).parent_path() / "app.log"; }

bool isTesting() { return testing.load(); }
void setTesting(bool value) { testing.store(value); }

void write(const std::string& message) {
    if (isTesting()) return;
    // Messages carry names from outside (files, windows, errors): escaped,
    // none can start a line that looks like the program's own or turn one
    // around in a viewer.
    queue().submit(timestamp() + "  " + NameText::escaped(message) + "\n");
}

void flush() { queue().flush(); }

}  // namespace tessaloom::AppLog
