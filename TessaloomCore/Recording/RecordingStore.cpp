#include "TessaloomCore/Recording/RecordingStore.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <sqlite3.h>

#include <string>
#include <system_error>

namespace tessaloom {

namespace {

constexpr const char* kColumns =
    "started_at, ended_at, duration, audio_path, audio_deleted_at, text_path, title, summary, transcript, "
    "status, error, ready_at, batch_id, task_id, suggestion_id";

// Binds the fifteen fields after the id, from parameter `first` on.
void bindFields(Statement& q, const Recording& r, int first) {
    int i = first;
    auto next = [&](const auto& value) { q.bind(i++, value); };
    next(r.startedAt), next(r.endedAt), next(r.duration), next(r.audioPath), next(r.audioDeletedAt);
    next(r.textPath), next(r.title), next(r.summary), next(r.transcript), next(statusText(r.status));
    next(r.error), next(r.readyAt), next(r.batchId), next(r.taskId), next(r.suggestionId);
}

template <class... Args>
std::vector<Recording> query(Connection& c, const std::string& sql, const Args&... args) {
    auto q = c.prepare(sql);
    q.bindAll(args...);
    std::vector<Recording> out;
    while (q.step()) out.push_back(Recording::fromRow(q));
    return out;
}

}  // namespace

Recording RecordingStore::insert(const Recording& r) {
    return db_.write([&](Connection& c) {
        auto q = c.prepare(std::string("INSERT INTO recordings (id, ") + kColumns +
                           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, r.id);
        bindFields(q, r, 2);
        q.run();
        Recording stored = r;
        stored.id = c.lastInsertRowid();
        return stored;
    });
}

void RecordingStore::update(const Recording& r) {
    if (!r.id) throw DatabaseError(SQLITE_NOTFOUND, "recording without id");
    db_.write([&](Connection& c) {
        auto q = c.prepare(
            "UPDATE recordings SET started_at = ?, ended_at = ?, duration = ?, audio_path = ?, audio_deleted_at = ?, "
            "text_path = ?, title = ?, summary = ?, transcript = ?, status = ?, error = ?, ready_at = ?, "
            "batch_id = ?, task_id = ?, suggestion_id = ? WHERE id = ?");
        bindFields(q, r, 1);
        q.bind(16, *r.id);
        if (q.run() == 0) throw DatabaseError(SQLITE_NOTFOUND, "no recording " + std::to_string(*r.id));
    });
}

std::optional<Recording> RecordingStore::find(std::int64_t id) const {
    auto rows = db_.read([&](Connection& c) { return query(c, "SELECT * FROM recordings WHERE id = ?", id); });
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<Recording> RecordingStore::find(const std::string& textPath) const {
    auto rows = db_.read([&](Connection& c) {
        return query(c, "SELECT * FROM recordings WHERE text_path = ? ORDER BY id DESC LIMIT 1", textPath);
    });
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<Recording> RecordingStore::all() const {
    return db_.read([&](Connection& c) { return query(c, "SELECT * FROM recordings ORDER BY started_at DESC, id DESC"); });
}

std::vector<Recording> RecordingStore::unfinished() const {
    return db_.read([&](Connection& c) {
        return query(c,
                     "SELECT * FROM recordings WHERE status IN ('recording', 'transcribing') ORDER BY started_at, id");
    });
}

std::vector<Recording> RecordingStore::unprocessed(double upTo, double notOlderThan) const {
    return db_.read([&](Connection& c) {
        return query(c,
                     "SELECT * FROM recordings WHERE status = 'ready' AND batch_id IS NULL AND "
                     "trim(transcript, ' ' || char(9) || char(10) || char(13)) != ''\n"
                     "  AND ended_at <= ? AND ended_at >= ? ORDER BY started_at, id",
                     upTo, notOlderThan);
    });
}

// Only recordings with a complete transcript lose their audio: an empty or
// partial transcription (its `error` says why) keeps the sound, so the user
// can still transcribe it again.
std::vector<Recording> RecordingStore::expiredAudio(double now) const {
    const double cutoff = now - audioKeepDays * 86400.0;
    return db_.read([&](Connection& c) {
        return query(c,
                     "SELECT * FROM recordings WHERE status = 'ready' AND audio_deleted_at IS NULL AND ready_at IS NOT "
                     "NULL AND ready_at <= ? AND error IS NULL AND "
                     "trim(transcript, ' ' || char(9) || char(10) || char(13)) != ''\n"
                     "ORDER BY ready_at, id",
                     cutoff);
    });
}

int RecordingStore::deleteExpiredAudio(double now) {
    const auto folder = db_.recordingsDirectory();
    std::vector<std::int64_t> expired;
    std::vector<std::string> audio;
    for (const Recording& r : expiredAudio(now)) {
        // Listed whether it is there or not: a file not found may lie on
        // a disk away, and goes when it is back.
        std::error_code ec;
        if (!r.audioPath.empty() && liesInside(r.audioPath, folder)) {
            audio.push_back(r.audioPath);
        } else if (!r.audioPath.empty() && std::filesystem::exists(r.audioPath, ec)) {
            AppLog::write("녹음 파일이 녹음 폴더 밖에 있어 지우지 않음: " + r.audioPath);
            continue;
        }
        expired.push_back(*r.id);
    }
    if (expired.empty()) return 0;
    // The files are listed in the write that marks them gone: a program
    // stopped before they are removed removes them at its next start.
    db_.write([&](Connection& c) {
        for (const std::int64_t id : expired)
            c.run("UPDATE recordings SET audio_deleted_at = ? WHERE id = ?", now, id);
        FilesToRemove::note(c, audio);
    });
    FilesToRemove::remove(db_, audio, {folder});
    return static_cast<int>(expired.size());
}

void RecordingStore::deleteRow(std::int64_t id) {
    db_.write([&](Connection& c) { c.run("DELETE FROM recordings WHERE id = ?", id); });
}

std::vector<std::string> RecordingStore::remove(std::int64_t id) {
    const auto folder = db_.recordingsDirectory();
    std::vector<std::string> audio;
    db_.write([&](Connection& c) {
        {
            // Audio outside the recordings folder is not ours to delete.
            auto q = c.prepare("SELECT audio_path FROM recordings WHERE id = ?");
            q.bind(1, id);
            if (q.step())
                if (auto path = q.optText(0); path && !path->empty() && liesInside(*path, folder))
                    audio.push_back(*path);
        }
        FilesToRemove::note(c, audio);
        GraphTx graph(c);
        const auto node = graph.node("Resource", "recording:" + std::to_string(id));
        if (node) {
            c.run("DELETE FROM edges WHERE src = ? OR dst = ?", node->id, node->id);
            c.run("DELETE FROM nodes WHERE id = ?", node->id);
        }
        // The organizer's exchange about the batch that judged it quoted its
        // title and transcript.
        c.run("UPDATE batches SET user_prompt = NULL, raw_response = NULL, llm_patch = NULL, applied_patch = NULL "
              "WHERE id = (SELECT batch_id FROM recordings WHERE id = ?)",
              id);
        c.run("DELETE FROM recordings WHERE id = ?", id);
        // Merged now, the indexes let go of its words with its rows.
        constexpr const char* kRecordingIndexes[] = {"recordings_fts", "recordings_bigrams"};
        constexpr const char* kNodeIndexes[] = {"nodes_chat_fts", "nodes_bigrams"};
        Migrations::mergeSearchIndexes(c, kRecordingIndexes);
        if (node) Migrations::mergeSearchIndexes(c, kNodeIndexes);
    });
    auto left = FilesToRemove::remove(db_, audio, {folder});
    db_.scrubLog();
    return left;
}

bool RecordingStore::moveText(const std::string& from, const std::string& to) {
    return db_.write([&](Connection& c) {
        return c.run("UPDATE recordings SET text_path = ? WHERE text_path = ?", to, from) > 0;
    });
}

void RecordingStore::mark(Connection& c, const std::vector<std::int64_t>& ids, std::int64_t batchId) {
    if (ids.empty()) return;
    c.run("UPDATE recordings SET batch_id = ? WHERE id IN " + sqlIdList(ids), batchId);
}

void RecordingStore::assign(Connection& c, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> taskId) {
    if (ids.empty()) return;
    c.run("UPDATE recordings SET task_id = ? WHERE id IN " + sqlIdList(ids), taskId);
}

bool RecordingStore::liesInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code ec;
    const auto realFile = std::filesystem::weakly_canonical(file, ec);
    if (ec) return false;
    const auto realFolder = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto f = realFile.begin();
    for (auto d = realFolder.begin(); d != realFolder.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator
        if (f == realFile.end() || *f != *d) return false;
    }
    return f != realFile.end();
}

}  // namespace tessaloom
