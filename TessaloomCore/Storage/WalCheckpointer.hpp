#pragma once
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace tessaloom {

// Copies the write-ahead log back into the database file on a thread of its
// own. Left to SQLite, the commit that fills the log pays for the copy and its
// sync, so every few hundred collector writes one would take milliseconds
// instead of microseconds; here no writer waits for it.
class WalCheckpointer {
public:
    // Watches commits on `writer`; a log of `thresholdPages` pages or more
    // wakes the thread, which checkpoints through a connection of its own.
    // `writerLock` is the lock every write of the process holds.
    WalCheckpointer(const std::string& path, Connection& writer, std::recursive_mutex& writerLock,
                    ScrubRetries retries, int thresholdPages = 1000);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Copies the log into the database file and empties it, so that what a
    // user deleted (overwritten in place, as every connection deletes
    // securely) leaves the disk. The caller holds the writer lock. Never
    // waits for a reader: while one still reads pages from before the
    // delete, the old text must stay for it, and the scrub stays due and is
    // tried again when the pool's last reader ends and at the retries'
    // moments after (a reader of another program says nothing when it
    // ends), until it goes through. True when the log is empty now.
    bool scrub();
    // The pool has no reader in use any more: a scrub still due may go
    // through now.
    void readersEnded();

private:
    static int onCommit(void* self, ::sqlite3* db, const char* name, int pages);
    void run(std::stop_token stop);
    bool tryScrub();

    Connection& writer_;
    std::recursive_mutex& writerLock_;
    std::unique_ptr<Connection> connection_;
    std::mutex connectionMutex_;  // one checkpoint at a time through `connection_`
    const ScrubRetries retries_;
    const int thresholdPages_;
    std::mutex mutex_;  // guards the flags and the retry delay
    std::condition_variable_any wake_;
    bool due_ = false;
    bool scrubDue_ = false;
    bool readersEnded_ = false;
    std::chrono::milliseconds retryDelay_;
    std::jthread thread_;
};

}  // namespace tessaloom
