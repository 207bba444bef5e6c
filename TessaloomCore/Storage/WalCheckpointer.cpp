#include "TessaloomCore/Storage/WalCheckpointer.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace tessaloom {

WalCheckpointer::WalCheckpointer(const std::string& path, Connection& writer, std::recursive_mutex& writerLock,
                                 ScrubRetries retries, int thresholdPages)
    : writer_(writer),
      writerLock_(writerLock),
      connection_(std::make_unique<Connection>(path, Connection::Mode::readWrite)),
      retries_(retries),
      thresholdPages_(thresholdPages),
      retryDelay_(retries.first) {
    // A connection learns that the file is in WAL mode only once it has read
    // it; until then a checkpoint through it does nothing.
    connection_->exec("SELECT count(*) FROM sqlite_master");
    // From here on a checkpoint through it never waits: a passive one never
    // does, and a truncating one that a reader holds off is tried again
    // later rather than waited out with the writer held.
    sqlite3_busy_timeout(connection_->handle(), 0);
    // Replaces SQLite's own automatic checkpoint on the writer.
    sqlite3_wal_hook(writer_.handle(), &WalCheckpointer::onCommit, this);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

WalCheckpointer::~WalCheckpointer() {
    sqlite3_wal_hook(writer_.handle(), nullptr, nullptr);
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int WalCheckpointer::onCommit(void* self, sqlite3*, const char*, int pages) {
    auto* c = static_cast<WalCheckpointer*>(self);
    if (pages >= c->thresholdPages_) {
        {
            std::lock_guard lock(c->mutex_);
            c->due_ = true;
        }
        c->wake_.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run(std::stop_token stop) {
    while (true) {
        bool passive = false, scrub = false;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return due_ || scrubDue_; })) return;
            // A scrub that just failed waits for a reader to end, for a
            // checkpoint to be due, or for a quiet while.
            if (scrubDue_ && !due_)
                wake_.wait_for(lock, stop, retryDelay_, [&] { return due_ || readersEnded_ || !scrubDue_; });
            if (stop.stop_requested()) return;
            passive = std::exchange(due_, false);
            readersEnded_ = false;
            scrub = scrubDue_;
        }
        if (passive) {
            // A passive checkpoint copies what no reader still needs and never
            // blocks readers or the writer; a busy database just waits for
            // the next round.
            std::lock_guard use(connectionMutex_);
            sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        if (scrub) {
            std::lock_guard writer(writerLock_);
            const bool done = tryScrub();
            std::lock_guard lock(mutex_);
            if (!done) retryDelay_ = std::min(retryDelay_ * 2, retries_.last);
        }
    }
}

bool WalCheckpointer::scrub() {
    {
        std::lock_guard lock(mutex_);
        scrubDue_ = true;
        retryDelay_ = retries_.first;
    }
    const bool done = tryScrub();
    if (!done) wake_.notify_one();
    return done;
}

void WalCheckpointer::readersEnded() {
    {
        std::lock_guard lock(mutex_);
        if (!scrubDue_) return;
        readersEnded_ = true;
    }
    wake_.notify_one();
}

// With the writer lock held: no write of this process runs meanwhile, so the
// only things that can hold the checkpoint off are readers and other programs.
bool WalCheckpointer::tryScrub() {
    int logFrames = -1, copied = -1;
    int rc = SQLITE_OK;
    {
        // A passive round of the thread under way is our own copy, never a
        // reader: it is waited for, and the log emptied after it.
        std::lock_guard use(connectionMutex_);
        rc = sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    }
    const bool done = rc == SQLITE_OK && logFrames == 0;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
        AppLog::write(std::string("기록 파일 정리(체크포인트) 실패: ") + sqlite3_errstr(rc));
    if (done) {
        std::lock_guard lock(mutex_);
        scrubDue_ = false;
        retryDelay_ = retries_.first;
    }
    return done;
}

}  // namespace tessaloom
