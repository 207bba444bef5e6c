#include "TessaloomCore/Files/FileSuggestionStore.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"

#include <sqlite3.h>

namespace tessaloom {

namespace {

constexpr const char* kUpdate =
    "UPDATE file_suggestions SET ts = ?, path = ?, file_name = ?, origin_url = ?, suggested_folder = ?, "
    "confidence = ?, reason = ?, source = ?, status = ?, moved_to = ?, decided_at = ?, context = ?, "
    "moved_size = ?, moved_mtime_ns = ? WHERE id = ?";

int bindUpdate(Statement& q, const FileSuggestion& s) {
    q.bindAll(s.ts, s.path, s.fileName, URLCredentials::strippedOptional(s.originUrl), s.suggestedFolder,
              s.confidence, s.reason, s.source, s.status, s.movedTo, s.decidedAt, s.context, s.movedSize, s.movedModifiedNs);
    return 15;
}

std::vector<FileSuggestion> fetch(Statement q) {
    std::vector<FileSuggestion> out;
    while (q.step()) out.push_back(FileSuggestion::fromRow(q));
    return out;
}

}  // namespace

FileSuggestion FileSuggestion::fromRow(const Statement& r) {
    FileSuggestion s;
    s.id = r.requiredInt64("id");
    s.ts = r.requiredReal("ts");
    s.path = r.requiredText("path");
    s.fileName = r.requiredText("file_name");
    s.originUrl = r.optText("origin_url");
    s.suggestedFolder = r.requiredText("suggested_folder");
    s.confidence = r.requiredReal("confidence");
    s.reason = r.optText("reason");
    s.source = r.requiredText("source");
    s.status = r.requiredText("status");
    s.movedTo = r.optText("moved_to");
    s.decidedAt = r.optReal("decided_at");
    s.context = r.optText("context");
    s.movedSize = r.optInt64("moved_size");
    s.movedModifiedNs = r.optInt64("moved_mtime_ns");
    return s;
}

FileSuggestion FileSuggestionStore::insert(FileSuggestion s) const {
    s.originUrl = URLCredentials::strippedOptional(s.originUrl);
    return db_->write([&](Connection& c) {
        auto q = c.prepare(
            "INSERT INTO file_suggestions(id, ts, path, file_name, origin_url, suggested_folder, confidence, reason, "
            "source, status, moved_to, decided_at, context, moved_size, moved_mtime_ns) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bindAll(s.id, s.ts, s.path, s.fileName, s.originUrl, s.suggestedFolder, s.confidence, s.reason, s.source,
                  s.status, s.movedTo, s.decidedAt, s.context, s.movedSize, s.movedModifiedNs);
        q.run();
        s.id = c.lastInsertRowid();
        return s;
    });
}

std::optional<FileSuggestion> FileSuggestionStore::suggestion(std::int64_t id) const {
    return db_->read([&](Connection& c) -> std::optional<FileSuggestion> {
        auto q = c.prepare("SELECT * FROM file_suggestions WHERE id = ?");
        q.bind(1, id);
        if (!q.step()) return std::nullopt;
        return FileSuggestion::fromRow(q);
    });
}

std::vector<FileSuggestion> FileSuggestionStore::pending() const {
    return db_->read([](Connection& c) {
        return fetch(c.prepare("SELECT * FROM file_suggestions WHERE status = 'pending' ORDER BY ts DESC"));
    });
}

// Every status after "pending", listed so that the (status, ts) index
// serves the decided list and its count.
constexpr const char* kDecided = "('moved', 'ignored', 'gone', 'undone')";

std::vector<FileSuggestion> FileSuggestionStore::decided(int limit, int offset) const {
    return db_->read([&](Connection& c) {
        auto q = c.prepare(
            std::string("SELECT * FROM file_suggestions WHERE status IN ") + kDecided +
            " ORDER BY ts DESC, id DESC LIMIT ? OFFSET ?");
        q.bindAll(limit, offset);
        return fetch(std::move(q));
    });
}

std::int64_t FileSuggestionStore::decidedCount() const {
    return db_->read([](Connection& c) {
        return c.scalarInt(std::string("SELECT COUNT(*) FROM file_suggestions WHERE status IN ") + kDecided).value_or(0);
    });
}

void FileSuggestionStore::update(Connection& c, const FileSuggestion& s) {
    if (!s.id) throw DatabaseError(SQLITE_NOTFOUND, "file suggestion without an id");
    auto q = c.prepare(kUpdate);
    q.bind(bindUpdate(q, s), *s.id);
    if (q.run() == 0) throw DatabaseError(SQLITE_NOTFOUND, "no file suggestion " + std::to_string(*s.id));
}

void FileSuggestionStore::update(const FileSuggestion& s) const {
    db_->write([&](Connection& c) { update(c, s); });
}

bool FileSuggestionStore::update(const FileSuggestion& s, const std::string& expected) const {
    if (!s.id) throw DatabaseError(SQLITE_NOTFOUND, "file suggestion without an id");
    return db_->write([&](Connection& c) {
        auto q = c.prepare(std::string(kUpdate) + " AND status = ?");
        q.bind(bindUpdate(q, s), *s.id);
        q.bind(16, expected);
        return q.run() > 0;
    });
}

bool FileSuggestionStore::hasPending(const std::string& path) const {
    return db_->read([&](Connection& c) {
        return c.scalarInt("SELECT COUNT(*) FROM file_suggestions WHERE path = ? AND status = 'pending'", path)
                   .value_or(0) > 0;
    });
}

bool FileSuggestionStore::recentlyUndone(const std::string& path, double since) const {
    return db_->read([&](Connection& c) {
        return c.scalarInt(
                    "SELECT COUNT(*) FROM file_suggestions WHERE path = ? AND status = 'undone' AND decided_at >= ?",
                    path, since)
                   .value_or(0) > 0;
    });
}

std::vector<std::int64_t> FileSuggestionStore::closeGone(
    double now, const std::function<bool(const std::string&)>& fileExists) const {
    std::vector<std::int64_t> closed;
    for (auto s : pending()) {
        if (fileExists(s.path)) continue;
        s.status = "gone";
        s.decidedAt = now;
        // A file accepted between the read and this write is gone from its old
        // place because it was moved: that decision stands.
        if (update(s, "pending")) closed.push_back(*s.id);
    }
    return closed;
}

std::optional<std::string> FileSuggestionStore::learnedFolder(const std::string& key) const {
    return db_->read([&](Connection& c) -> std::optional<std::string> {
        auto q = c.prepare("SELECT folder FROM folder_prefs WHERE key = ?");
        q.bind(1, key);
        if (!q.step()) return std::nullopt;
        return q.optText(0);
    });
}

void FileSuggestionStore::learn(const std::string& key, const std::string& folder, double now) const {
    db_->write([&](Connection& c) {
        c.run("INSERT INTO folder_prefs(key, folder, count, updated_at) VALUES (?, ?, 1, ?)\n"
              "ON CONFLICT(key) DO UPDATE SET folder = excluded.folder,\n"
              "  count = CASE WHEN folder_prefs.folder = excluded.folder THEN folder_prefs.count + 1 ELSE 1 END,\n"
              "  updated_at = excluded.updated_at",
              key, folder, now);
    });
}

void FileSuggestionStore::forget(const std::string& key) const {
    db_->write([&](Connection& c) { c.run("DELETE FROM folder_prefs WHERE key = ?", key); });
}

}  // namespace tessaloom
