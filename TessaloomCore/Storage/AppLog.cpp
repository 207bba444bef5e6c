#include "TessaloomCore/Storage/AppLog.hpp"

#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/NameText.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessaloom::AppLog {
namespace {

std::atomic<bool> testing{false};

// A piece of work for the log's thread: an entry to append, or the words
// whose lines are to be taken out.
struct Job {
    std::string entry;
    std::vector<std::string> forget;
};

// A serial queue: one thread that handles jobs in submission order. It is
// started on first use and lives until the process ends.
class Queue {
public:
    void submit(Job job) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        pending_.push_back(std::move(job));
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
            Job job = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            if (job.forget.empty()) append(job.entry);
            else takeOut(job.forget);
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

    // A name the user erased is worse kept than the whole log lost: a log
    // that cannot be read or rewritten goes.
    static void takeOut(const std::vector<std::string>& words) {
        const auto file = fileURL();
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return;
        std::string text;
        bool read = false;
        {
            std::ifstream in(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
            read = in.is_open() && !in.bad();
        }
        if (!read) {
            std::filesystem::remove(file, ec);
            return;
        }
        std::string kept;
        kept.reserve(text.size());
        bool dropped = false;
        for (std::size_t at = 0; at < text.size();) {
            const auto end = text.find('\n', at);
            const auto next = end == std::string::npos ? text.size() : end + 1;
            const std::string_view line(text.data() + at, next - at);
            if (names(line, words)) dropped = true;
            else kept += line;
            at = next;
        }
        if (!dropped) return;
        try {
            AtomicFile::write(file, kept);
        } catch (const std::exception&) {
            std::filesystem::remove(file, ec);
        }
    }

    // Whether the line's message holds one of the words as it was given or
    // as the log writes it; the time in front is not searched, so that a
    // word of digits takes out only the lines that name it.
    static bool names(std::string_view line, const std::vector<std::string>& words) {
        constexpr std::size_t kStamp = std::string_view("yyyy-MM-dd HH:mm:ss  ").size();
        if (line.size() >= kStamp && line.substr(kStamp - 2, 2) == "  ") line.remove_prefix(kStamp);
        return std::ranges::any_of(words, [&](const std::string& word) { return line.find(word) != line.npos; });
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> pending_;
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
    queue().submit({timestamp() + "  " + NameText::escaped(message) + "\n", {}});
}

void forget(const std::vector<std::string>& words) {
    if (isTesting()) return;
    std::vector<std::string> forms;
    for (const auto& word : words) {
        if (word.empty()) continue;
        forms.push_back(word);
        if (auto shown = NameText::escaped(word); shown != word) forms.push_back(std::move(shown));
    }
    if (!forms.empty()) queue().submit({{}, std::move(forms)});
}

void flush() { queue().flush(); }

}  // namespace tessaloom::AppLog
