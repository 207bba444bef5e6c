#include "TessaloomCore/Storage/WalCheckpointer.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <sqlite3.h>

namespace tessaloom {

WalCheckpointer::WalCheckpointer(const std::string& path, Connection& writer, int thresholdPages)
    : writer_(writer),
      connection_(std::make_unique<Connection>(path, Connection::Mode::readWrite)),
      thresholdPages_(thresholdPages) {
    sqlite3_busy_timeout(connection_->handle(), 5000);
    // A connection learns that the file is in WAL mode only once it has read
    // it; until then a checkpoint through it does nothing.
    connection_->exec("SELECT count(*) FROM sqlite_master");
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
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return due_; })) return;
            due_ = false;
        }
        // A passive checkpoint copies what no reader still needs and never
        // blocks readers or the writer; a busy database just waits for the
        // next round.
        sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

void WalCheckpointer::checkpointNow(const TLDatabase& db) {
    if (!db.path()) return;
    db.outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

}  // namespace tessaloom
