#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace tessaloom {

class Connection;
class TLDatabase;

// Copies the write-ahead log back into the database file on a thread of its
// own. Left to SQLite, the commit that fills the log pays for the copy and its
// sync, so every few hundred collector writes one would take milliseconds
// instead of microseconds; here no writer waits for it.
class WalCheckpointer {
public:
    // Watches commits on `writer`; a log of `thresholdPages` pages or more
    // wakes the thread, which checkpoints through a connection of its own.
    WalCheckpointer(const std::string& path, Connection& writer, int thresholdPages = 1000);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Copies the log into the database file now and empties it: what a user
    // deleted (overwritten in place, as every connection deletes securely)
    // leaves the disk at once rather than at some later checkpoint. Nothing
    // for a database in memory; refused inside a transaction, as
    // `TLDatabase::outsideTransaction` is.
    static void checkpointNow(const TLDatabase& db);

private:
    static int onCommit(void* self, ::sqlite3* db, const char* name, int pages);
    void run(std::stop_token stop);

    Connection& writer_;
    std::unique_ptr<Connection> connection_;
    const int thresholdPages_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool due_ = false;
    std::jthread thread_;
};

}  // namespace tessaloom
