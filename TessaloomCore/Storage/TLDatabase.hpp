#pragma once
#include "TessaloomCore/Storage/Connection.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tessaloom {

class WalCheckpointer;

// One named schema step. Steps run in registration order, each once, each in
// its own transaction together with the record of its identifier.
struct MigrationStep {
    std::string identifier;
    std::function<void(Connection&)> body;
    // A step that only adds (tables, indexes, triggers, new rows; no table
    // or row that was there is altered, updated, deleted or dropped) runs
    // with foreign keys on, which check each row as it is written. A step
    // that reshapes runs with them off and the whole store is checked before
    // it commits, which reads every row of every table with a key: seconds
    // on a year's store.
    bool addsOnly = false;
};

// When an emptying of the log (`TLDatabase::scrubLog`) that a reader held
// off is tried again: after `first`, then after twice the last wait, up to
// `last`. The pool's last reader going back tries it at once; a reader of
// another program says nothing when it ends and is found by these tries
// alone. It may stay for hours, and each try costs only a look at the log's
// locks. Tests move the tries out of their way to see the pool's readers
// alone.
struct ScrubRetries {
    std::chrono::milliseconds first{250};
    std::chrono::milliseconds last{30'000};
};

// The one handle to the database. On disk: one writer connection and a pool
// of reader connections in WAL mode, so reads never wait for a write. In
// memory: one connection that serialises everything.
//
// `read` and `write` run a callable inside a transaction and return its
// result; a callable that throws leaves nothing of its transaction behind.
// Calls nest on one thread: a write inside a write becomes a savepoint, and a
// read inside a write reads through the writer and sees the pending changes.
//
// Opening touches none of the user's files: what an earlier run listed for
// removal and left (FilesToRemove) is removed by the program once it has
// started, off the thread that shows its window.
class TLDatabase {
public:
    explicit TLDatabase(const std::string& path, ScrubRetries retries = {});
    static std::unique_ptr<TLDatabase> inMemory();
    ~TLDatabase();
    TLDatabase(const TLDatabase&) = delete;
    TLDatabase& operator=(const TLDatabase&) = delete;

    static std::filesystem::path defaultDirectory();
    static std::string defaultPath();
    static const std::vector<MigrationStep>& migrator();
    // Runs the steps not yet recorded in `c`, in order, each in its own
    // transaction with its record.
    static void applyMigrations(Connection& c, const std::vector<MigrationStep>& steps);
    // Identifiers of the steps recorded in this database, in the order applied.
    std::vector<std::string> appliedMigrations() const;

    const std::optional<std::string>& path() const { return path_; }
    const std::string& memoryLibraryID() const { return memoryLibraryID_; }
    std::filesystem::path libraryDirectory() const;
    std::filesystem::path recordingsDirectory() const;
    std::filesystem::path capturesDirectory() const;

    template <class F>
    auto read(F&& f) const -> std::invoke_result_t<F, Connection&> {
        return run(Access::read, std::forward<F>(f));
    }

    template <class F>
    auto write(F&& f) const -> std::invoke_result_t<F, Connection&> {
        return run(Access::write, std::forward<F>(f));
    }

    // Runs a callable on the writer outside any transaction, with every other
    // write held off: "VACUUM", "PRAGMA incremental_vacuum" and a truncating
    // checkpoint cannot run inside one. Refused (DatabaseError) while this
    // thread holds a transaction of this database.
    template <class F>
    auto outsideTransaction(F&& f) const -> std::invoke_result_t<F, Connection&> {
        auto lock = lockWriterOutsideTransaction();
        return std::forward<F>(f)(*writer_);
    }

    // Empties the write-ahead log into the database file, so that what was
    // just deleted (overwritten in place, as every connection deletes
    // securely) leaves the disk: at once when no reader still needs the old
    // text, else as soon as none does. The search indexes' merges under way
    // (`Migrations::mergeSearchIndexes`) are carried to their end first, a
    // short write at a time, so other writes go on between the steps. Never
    // holds other writes for a reader's sake. Nothing for a database in
    // memory; refused inside a transaction, as `outsideTransaction` is.
    void scrubLog() const;

private:
    struct InMemoryTag {};
    explicit TLDatabase(InMemoryTag);

    enum class Access { read, write };

    // A connection held for one transaction. Committing is explicit; a lease
    // destroyed without commit (an exception) rolls its transaction back.
    class Lease {
    public:
        Lease(const TLDatabase& db, Connection* connection, Access access, bool nested,
              std::unique_lock<std::recursive_mutex> writeLock);
        Lease(Lease&&) noexcept;
        ~Lease();
        void commit();
        Connection* connection;

    private:
        const TLDatabase* db_;
        Access access_;
        bool nested_;
        bool done_ = false;
        std::unique_lock<std::recursive_mutex> writeLock_;
        std::string savepoint_;
    };

    Lease acquire(Access access) const;
    std::unique_lock<std::recursive_mutex> lockWriterOutsideTransaction() const;

    template <class F>
    auto run(Access access, F&& f) const -> std::invoke_result_t<F, Connection&> {
        using R = std::invoke_result_t<F, Connection&>;
        Lease lease = acquire(access);
        if constexpr (std::is_void_v<R>) {
            std::forward<F>(f)(*lease.connection);
            lease.commit();
        } else {
            R result = std::forward<F>(f)(*lease.connection);
            lease.commit();
            return result;
        }
    }
    std::unique_ptr<Connection> openReader() const;
    void releaseReader(Connection* c) const;
    void configure(Connection& c, bool isMemory) const;
    // Carries every search index's merge under way to its end, one short
    // write transaction per step, each writer that waits let in between.
    void finishIndexMerges() const;
    std::unique_lock<std::recursive_mutex> lockWriter() const;
    void migrate();
    // Refuses, before anything is written, a file that another program made
    // or that records a step this program does not know (a newer release).
    static void refuseForeignOrNewer(Connection& c, const std::string& path);

    std::optional<std::string> path_;
    std::string memoryLibraryID_;
    std::unique_ptr<Connection> writer_;
    // Declared after the writer so that it stops before the writer closes.
    std::unique_ptr<WalCheckpointer> checkpointer_;
    mutable std::recursive_mutex writeMutex_;
    // Threads waiting for `writeMutex_`, and how many times it was taken: a
    // run of short writes lets a waiting one in between two of its own,
    // which the mutex alone does not promise.
    mutable std::atomic<int> waitingWriters_{0};
    mutable std::atomic<std::uint64_t> writerTurns_{0};
    mutable std::mutex readersMutex_;
    mutable std::vector<std::unique_ptr<Connection>> idleReaders_;
    mutable std::vector<std::unique_ptr<Connection>> busyReaders_;
};

}  // namespace tessaloom
