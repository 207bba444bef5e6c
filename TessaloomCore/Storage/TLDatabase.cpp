#include "TessaloomCore/Storage/TLDatabase.hpp"

#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/WalCheckpointer.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessaloom {
namespace {

// Which connections this thread holds in open transactions, so that a store
// called from inside another store's transaction joins it instead of waiting
// on itself.
struct ActiveUse {
    const TLDatabase* db;
    Connection* connection;
};
thread_local std::vector<ActiveUse> activeUses;

ActiveUse* findActive(const TLDatabase* db, const Connection* only = nullptr) {
    for (auto it = activeUses.rbegin(); it != activeUses.rend(); ++it)
        if (it->db == db && (!only || it->connection == only)) return &*it;
    return nullptr;
}

void popActive(const TLDatabase* db, Connection* c) {
    for (auto it = activeUses.rbegin(); it != activeUses.rend(); ++it) {
        if (it->db == db && it->connection == c) {
            activeUses.erase(std::next(it).base());
            return;
        }
    }
}

thread_local unsigned savepointCounter = 0;

constexpr const char* kMigrationsTable = "tl_migrations";

}  // namespace

// ---- Lease ----

TLDatabase::Lease::Lease(const TLDatabase& db, Connection* c, Access access, bool nested,
                         std::unique_lock<std::recursive_mutex> writeLock)
    : connection(c), db_(&db), access_(access), nested_(nested), writeLock_(std::move(writeLock)) {
    if (nested_) {
        if (access_ == Access::write) {
            savepoint_ = "tl_sp_" + std::to_string(++savepointCounter);
            connection->exec("SAVEPOINT " + savepoint_);
        }
        return;
    }
    connection->exec(access_ == Access::write && connection == db_->writer_.get() && db_->path_
                         ? "BEGIN IMMEDIATE"
                         : "BEGIN");
    activeUses.push_back({db_, connection});
}

TLDatabase::Lease::Lease(Lease&& o) noexcept
    : connection(std::exchange(o.connection, nullptr)),
      db_(o.db_),
      access_(o.access_),
      nested_(o.nested_),
      done_(std::exchange(o.done_, true)),
      writeLock_(std::move(o.writeLock_)),
      savepoint_(std::move(o.savepoint_)) {}

void TLDatabase::Lease::commit() {
    if (nested_) {
        if (!savepoint_.empty()) connection->exec("RELEASE " + savepoint_);
    } else {
        connection->exec("COMMIT");
    }
    done_ = true;
}

TLDatabase::Lease::~Lease() {
    if (!connection) return;
    if (!done_) {
        try {
            if (nested_) {
                if (!savepoint_.empty()) {
                    connection->exec("ROLLBACK TO " + savepoint_);
                    connection->exec("RELEASE " + savepoint_);
                }
            } else if (connection->inTransaction()) {
                connection->exec("ROLLBACK");
            }
        } catch (...) {
        }
    }
    if (nested_) return;
    popActive(db_, connection);
    if (connection != db_->writer_.get()) db_->releaseReader(connection);
}

// ---- TLDatabase ----

std::filesystem::path TLDatabase::defaultDirectory() { return Paths::dataHome() / "Tessaloom"; }

std::string TLDatabase::defaultPath() {
    if (const char* env = std::getenv("TESSALOOM_DB"); env && *env) return env;
    return (defaultDirectory() / "tessaloom.sqlite").string();
}

TLDatabase::TLDatabase(const std::string& path, ScrubRetries retries) : path_(path), memoryLibraryID_(Crypto::uuidString()) {
    const std::filesystem::path file(path);
    if (file.has_parent_path()) Paths::createPrivateDirectories(file.parent_path());

    // Create a new database file readable by the user alone; SQLite gives its
    // journal and WAL files the same mode.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw DatabaseError(SQLITE_CANTOPEN, std::string("cannot create ") + path + ": " + std::strerror(errno));
        if (fd >= 0) ::close(fd);
    }

    writer_ = std::make_unique<Connection>(path, Connection::Mode::readWrite);
    // Read the schema before changing anything, so that a file that is not a
    // database fails here and is left exactly as it was.
    writer_->exec("SELECT count(*) FROM sqlite_master");
    refuseForeignOrNewer(*writer_, path);
    configure(*writer_, false);
    {
        auto q = writer_->prepare("PRAGMA journal_mode = WAL");
        if (!q.step() || q.text(0) != "wal")
            throw DatabaseError(SQLITE_ERROR, "cannot switch the database to write-ahead logging",
                                "PRAGMA journal_mode = WAL");
    }
    migrate();
    checkpointer_ = std::make_unique<WalCheckpointer>(path, *writer_, writeMutex_, retries);
    // A program that was killed left its log as it was, with whatever it had
    // deleted in the frames before, and may have left an index's merge
    // unfinished, with an erased word in a segment; no reader of ours needs
    // them now.
    finishIndexMerges();
    std::lock_guard lock(writeMutex_);
    checkpointer_->scrub();
}

TLDatabase::TLDatabase(InMemoryTag) : memoryLibraryID_(Crypto::uuidString()) {
    writer_ = std::make_unique<Connection>(std::string(), Connection::Mode::memory);
    configure(*writer_, true);
    migrate();
}

std::unique_ptr<TLDatabase> TLDatabase::inMemory() {
    return std::unique_ptr<TLDatabase>(new TLDatabase(InMemoryTag{}));
}

TLDatabase::~TLDatabase() {
    checkpointer_.reset();
    std::lock_guard lock(readersMutex_);
    idleReaders_.clear();
}

void TLDatabase::refuseForeignOrNewer(Connection& c, const std::string& path) {
    bool hasTables = false, ours = false;
    {
        auto q = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        while (q.step()) {
            hasTables = true;
            if (q.text(0) == kMigrationsTable) ours = true;
        }
    }
    // Our migration record is the first table any of our databases gets, so
    // a file with tables but without it belongs to another program.
    if (hasTables && !ours)
        throw DatabaseError::refusal(
            SQLITE_CANTOPEN,
            fmt::format("{} 파일은 다른 프로그램의 데이터베이스라서 열지 않았습니다. 파일은 그대로 두었습니다.", path));
    if (!ours) return;
    auto q = c.prepare(std::string("SELECT identifier FROM ") + kMigrationsTable + " ORDER BY rowid");
    while (q.step()) {
        const std::string applied = q.text(0);
        const auto& steps = migrator();
        const bool known = std::any_of(steps.begin(), steps.end(), [&](const auto& s) { return s.identifier == applied; });
        if (!known)
            throw DatabaseError::refusal(
                SQLITE_CANTOPEN,
                fmt::format("{} 데이터베이스는 더 새로운 버전의 앱이 만든 것이라서 (단계 \"{}\") 열 수 없습니다. "
                            "앱을 최신 버전으로 업데이트하세요. 파일은 그대로 두었습니다.",
                            path, applied));
    }
}

void TLDatabase::configure(Connection& c, bool isMemory) const {
    if (!isMemory) {
        c.exec("PRAGMA synchronous = NORMAL");
        // Graph reads jump between far-apart pages of a large file (a
        // resource seen in ten thousand sessions); reading them through the
        // mapping saves a system call and a copy per page that the small
        // page cache would otherwise cost.
        c.exec("PRAGMA mmap_size = 1073741824");
    }
    c.exec("PRAGMA foreign_keys = ON");
    // Deleted text is overwritten with zeros, not left in free pages.
    c.exec("PRAGMA secure_delete = ON");
}

std::unique_ptr<Connection> TLDatabase::openReader() const {
    auto c = std::make_unique<Connection>(*path_, Connection::Mode::readOnly);
    configure(*c, false);
    return c;
}

void TLDatabase::releaseReader(Connection* c) const {
    bool lastReader = false;
    {
        std::lock_guard lock(readersMutex_);
        auto it = std::find_if(busyReaders_.begin(), busyReaders_.end(), [&](auto& p) { return p.get() == c; });
        if (it == busyReaders_.end()) return;
        idleReaders_.push_back(std::move(*it));
        busyReaders_.erase(it);
        lastReader = busyReaders_.empty();
    }
    if (lastReader && checkpointer_) checkpointer_->readersEnded();
}

void TLDatabase::scrubLog() const {
    if (!path_ || !checkpointer_) return;
    lockWriterOutsideTransaction().unlock();  // refused inside a transaction before any step
    finishIndexMerges();
    auto lock = lockWriterOutsideTransaction();
    checkpointer_->scrub();
}

void TLDatabase::finishIndexMerges() const {
    const auto indexes = read([](Connection& c) { return Migrations::searchIndexes(c); });
    for (const std::string& index : indexes)
        for (bool more = true; more;) {
            more = write([&](Connection& c) { return Migrations::stepSearchIndexMerge(c, index); });
            // The writer is let go between steps, but a waiting thread woken
            // by it is slower than this one taking it again: one of them
            // takes it first.
            const auto turn = writerTurns_.load();
            while (waitingWriters_.load() > 0 && writerTurns_.load() == turn) std::this_thread::yield();
        }
}

TLDatabase::Lease TLDatabase::acquire(Access access) const {
    if (access == Access::read) {
        if (ActiveUse* a = findActive(this)) return Lease(*this, a->connection, access, true, {});
        if (!path_) {
            std::unique_lock lock(writeMutex_);
            return Lease(*this, writer_.get(), access, false, std::move(lock));
        }
        Connection* c = nullptr;
        {
            std::lock_guard lock(readersMutex_);
            if (!idleReaders_.empty()) {
                busyReaders_.push_back(std::move(idleReaders_.back()));
                idleReaders_.pop_back();
                c = busyReaders_.back().get();
            }
        }
        if (!c) {
            auto fresh = openReader();
            c = fresh.get();
            std::lock_guard lock(readersMutex_);
            busyReaders_.push_back(std::move(fresh));
        }
        try {
            return Lease(*this, c, access, false, {});
        } catch (...) {
            releaseReader(c);
            throw;
        }
    }
    if (findActive(this, writer_.get())) return Lease(*this, writer_.get(), access, true, {});
    return Lease(*this, writer_.get(), access, false, lockWriter());
}

std::unique_lock<std::recursive_mutex> TLDatabase::lockWriterOutsideTransaction() const {
    if (findActive(this))
        throw DatabaseError(SQLITE_MISUSE, "a statement that must run outside a transaction was called inside one");
    return lockWriter();
}

std::unique_lock<std::recursive_mutex> TLDatabase::lockWriter() const {
    ++waitingWriters_;
    std::unique_lock lock(writeMutex_);
    --waitingWriters_;
    ++writerTurns_;
    return lock;
}

std::filesystem::path TLDatabase::libraryDirectory() const {
    if (path_) return std::filesystem::path(*path_).parent_path() / "library";
    return std::filesystem::temp_directory_path() / ("Ombrik-library-" + memoryLibraryID_);
}

std::filesystem::path TLDatabase::recordingsDirectory() const {
    if (path_) return std::filesystem::path(*path_).parent_path() / "recordings";
    return std::filesystem::temp_directory_path() / ("Ombrik-recordings-" + memoryLibraryID_);
}

std::filesystem::path TLDatabase::capturesDirectory() const {
    if (path_) return std::filesystem::path(*path_).parent_path() / "captures";
    return std::filesystem::temp_directory_path() / ("Ombrik-captures-" + memoryLibraryID_);
}

const std::vector<MigrationStep>& TLDatabase::migrator() {
    static const std::vector<MigrationStep> steps = Migrations::steps();
    return steps;
}

std::vector<std::string> TLDatabase::appliedMigrations() const {
    return read([](Connection& c) {
        std::vector<std::string> out;
        auto q = c.prepare(std::string("SELECT identifier FROM ") + kMigrationsTable + " ORDER BY rowid");
        while (q.step()) out.push_back(q.text(0));
        return out;
    });
}

void TLDatabase::migrate() {
    std::lock_guard lock(writeMutex_);
    applyMigrations(*writer_, migrator());
}

void TLDatabase::applyMigrations(Connection& c, const std::vector<MigrationStep>& steps) {
    c.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationsTable + " (identifier TEXT NOT NULL PRIMARY KEY)");

    std::vector<std::string> applied;
    {
        auto q = c.prepare(std::string("SELECT identifier FROM ") + kMigrationsTable);
        while (q.step()) applied.push_back(q.text(0));
    }
    for (const auto& step : steps) {
        if (std::find(applied.begin(), applied.end(), step.identifier) != applied.end()) continue;
        // Foreign keys are suspended while a step reshapes tables and checked
        // as a whole before it commits.
        const bool reshapes = !step.addsOnly;
        if (reshapes) c.exec("PRAGMA foreign_keys = OFF");
        try {
            c.exec("BEGIN IMMEDIATE");
            step.body(c);
            if (reshapes && c.prepare("PRAGMA foreign_key_check").step())
                throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                    "foreign key violation after migration " + step.identifier);
            c.run(std::string("INSERT INTO ") + kMigrationsTable + "(identifier) VALUES (?)", step.identifier);
            c.exec("COMMIT");
        } catch (...) {
            if (c.inTransaction()) c.exec("ROLLBACK");
            if (reshapes) c.exec("PRAGMA foreign_keys = ON");
            throw;
        }
        if (reshapes) c.exec("PRAGMA foreign_keys = ON");
    }
}

}  // namespace tessaloom
