#include "TessaloomCore/Storage/EventStore.hpp"

#include "TessaloomCore/Models/AppCatalog.hpp"

#include "TessaloomCore/Models/TransientPages.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/PictureFolder.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace tessaloom {
namespace {

template <class Record>
std::vector<Record> fetchAll(Statement& q) {
    std::vector<Record> out;
    while (q.step()) out.push_back(Record::fromRow(q));
    return out;
}

template <class Record, class... Args>
std::vector<Record> fetchAll(Connection& c, std::string_view sql, const Args&... args) {
    auto q = c.prepare(sql);
    q.bindAll(args...);
    return fetchAll<Record>(q);
}

// Every batch column, with the system prompt resolved from the shared prompt
// table when the batch keeps only its hash.
constexpr const char* kBatchDetailSelect =
    "SELECT b.id, b.started_at, b.finished_at, b.from_obs, b.to_obs, b.row_count, b.status, b.model, "
    "b.prompt_tokens, b.completion_tokens, b.error, b.raw_response, b.stats, "
    "COALESCE(b.system_prompt, p.text) AS system_prompt, b.user_prompt, b.llm_patch, b.applied_patch, "
    "b.system_prompt_hash "
    "FROM batches b LEFT JOIN prompt_blobs p ON p.hash = b.system_prompt_hash ";

}  // namespace

const std::set<std::string>& EventStore::contentlessBundles() {
    static const std::set<std::string> bundles(AppCatalog::contentlessApps.begin(), AppCatalog::contentlessApps.end());
    return bundles;
}

// ---- observations and texts

std::int64_t EventStore::insert(Observation& observation) {
    db_->write([&](Connection& c) { observation.insert(c); });
    return *observation.id;
}

std::int64_t EventStore::upsertText(const std::string& text, const std::string& source, double at) {
    // Hash outside the transaction so the write lock covers only the lookup
    // and the insert.
    const std::string hash = Crypto::sha256Hex(text);
    return db_->write([&](Connection& c) -> std::int64_t {
        if (auto id = c.scalarInt("SELECT id FROM text_snapshots WHERE hash = ?", hash)) return *id;
        c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, ?, ?, ?)", hash, source, text, at);
        return c.lastInsertRowid();
    });
}

void EventStore::attach(std::int64_t observationId, std::optional<std::int64_t> textId,
                        std::optional<std::string> screenshotPath) {
    db_->write([&](Connection& c) {
        c.run("UPDATE observations SET text_id = COALESCE(?, text_id), "
              "screenshot_path = COALESCE(?, screenshot_path) WHERE id = ?",
              textId, screenshotPath, observationId);
    });
}

void EventStore::attachScreen(std::int64_t observationId, std::optional<std::string> path, std::uint64_t hash) {
    db_->write([&](Connection& c) {
        c.run("UPDATE observations SET screenshot_path = COALESCE(?, screenshot_path), screen_hash = ? WHERE id = ?",
              path, static_cast<std::int64_t>(hash), observationId);
    });
}

void EventStore::insertFileEvent(FileEvent& event) {
    db_->write([&](Connection& c) { event.insert(c); });
}

std::map<std::int64_t, std::string> EventStore::texts(std::vector<std::int64_t> ids) const {
    std::map<std::int64_t, std::string> out;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return out;
    return db_->read([&](Connection& c) {
        auto q = c.prepare("SELECT id, text FROM text_snapshots WHERE id IN " + sqlIdList(ids));
        while (q.step()) out.emplace(q.int64(0), q.text(1));
        return out;
    });
}

// ---- idle spans

void EventStore::openIdle(double at) {
    db_->write([&](Connection& c) {
        if (c.scalarInt("SELECT COUNT(*) FROM idle_spans WHERE end_ts IS NULL").value_or(0) == 0)
            c.run("INSERT INTO idle_spans(start_ts) VALUES (?)", at);
    });
}

void EventStore::closeIdle(double at) {
    db_->write([&](Connection& c) { c.run("UPDATE idle_spans SET end_ts = ? WHERE end_ts IS NULL", at); });
}

std::vector<IdleSpan> EventStore::idleSpans(double from, double to) const {
    return db_->read([&](Connection& c) { return idleSpans(c, from, to); });
}

std::vector<IdleSpan> EventStore::idleSpans(Connection& c, double from, double to) {
    return fetchAll<IdleSpan>(
        c, "SELECT * FROM idle_spans WHERE start_ts <= ? AND COALESCE(end_ts, ?) >= ? ORDER BY start_ts", to, to, from);
}

// ---- coding-assistant messages

int EventStore::insertChatMessages(const std::vector<ChatMessage>& messages,
                                   const std::vector<std::pair<std::string, std::int64_t>>& cursors) {
    if (messages.empty() && cursors.empty()) return 0;
    return db_->write([&](Connection& c) {
        int inserted = 0;
        auto q = c.prepare(
            "INSERT OR IGNORE INTO chat_messages(ts, tool, session_id, cwd, text, ingested_at) VALUES (?, ?, ?, ?, ?, ?)");
        for (const auto& m : messages) {
            q.reset();
            q.bindAll(m.ts, m.tool, m.sessionId, m.cwd, m.text, m.ingestedAt);
            inserted += q.run();
        }
        for (const auto& [path, offset] : cursors)
            c.run("INSERT INTO chat_cursors(path, offset) VALUES (?, ?) "
                  "ON CONFLICT(path) DO UPDATE SET offset = excluded.offset",
                  path, offset);
        return inserted;
    });
}

std::optional<std::int64_t> EventStore::chatCursor(const std::string& path) const {
    return db_->read([&](Connection& c) { return c.scalarInt("SELECT offset FROM chat_cursors WHERE path = ?", path); });
}

void EventStore::setChatCursor(const std::string& path, std::int64_t offset) {
    db_->write([&](Connection& c) {
        c.run("INSERT INTO chat_cursors(path, offset) VALUES (?, ?) "
              "ON CONFLICT(path) DO UPDATE SET offset = excluded.offset",
              path, offset);
    });
}

std::vector<ChatMessage> EventStore::chatMessages(double from, double to) const {
    return db_->read([&](Connection& c) {
        return fetchAll<ChatMessage>(c, "SELECT * FROM chat_messages WHERE ts >= ? AND ts <= ? ORDER BY ts", from, to);
    });
}

std::optional<ChatMessage> EventStore::chatMessage(std::int64_t id) const {
    return db_->read([&](Connection& c) -> std::optional<ChatMessage> {
        auto rows = fetchAll<ChatMessage>(c, "SELECT * FROM chat_messages WHERE id = ?", id);
        if (rows.empty()) return std::nullopt;
        return rows.front();
    });
}

std::vector<ChatMessage> EventStore::unprocessedChatMessages(double upTo, double notOlderThan) const {
    return db_->read([&](Connection& c) {
        return fetchAll<ChatMessage>(
            c, "SELECT * FROM chat_messages WHERE batch_id IS NULL AND ts <= ? AND ts >= ? ORDER BY ts", upTo,
            notOlderThan);
    });
}

std::vector<ChatMessage> EventStore::assignedChatMessages() const {
    return db_->read([&](Connection& c) {
        return fetchAll<ChatMessage>(c, "SELECT * FROM chat_messages WHERE batch_id IS NOT NULL ORDER BY ts, id");
    });
}

// ---- queue

std::vector<Observation> EventStore::unprocessed(int limit) const {
    return db_->read([&](Connection& c) {
        return fetchAll<Observation>(
            c, "SELECT * FROM observations WHERE batch_id IS NULL ORDER BY ts ASC, id ASC LIMIT ?", limit);
    });
}

std::optional<double> EventStore::oldestUnprocessedTs() const {
    return db_->read([](Connection& c) { return c.scalarReal("SELECT MIN(ts) FROM observations WHERE batch_id IS NULL"); });
}

std::optional<double> EventStore::nextObservationTs(const Observation& after) const {
    return db_->read([&](Connection& c) {
        // The bound on the time alone keeps the read on the index of times.
        return c.scalarReal(
            "SELECT ts FROM observations WHERE ts >= ?1 AND (ts > ?1 OR id > ?2) ORDER BY ts, id LIMIT 1", after.ts,
            after.id.value_or(0));
    });
}

void EventStore::mark(Connection& c, const std::vector<std::int64_t>& ids, std::int64_t batchId) {
    if (ids.empty()) return;
    c.run("UPDATE observations SET batch_id = ? WHERE id IN " + sqlIdList(ids), batchId);
}

void EventStore::markChats(Connection& c, const std::vector<std::int64_t>& ids, std::int64_t batchId) {
    if (ids.empty()) return;
    c.run("UPDATE chat_messages SET batch_id = ? WHERE id IN " + sqlIdList(ids), batchId);
}

void EventStore::assign(Connection& c, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> taskId,
                        bool relevant, bool offTask, const std::optional<std::string>& reason) {
    if (ids.empty()) return;
    c.run("UPDATE observations SET task_id = ?, resource_relevant = ?, off_task = ?, task_reason = ? WHERE id IN " +
              sqlIdList(ids),
          taskId, relevant, offTask, reason);
}

void EventStore::assignChats(Connection& c, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> taskId) {
    if (ids.empty()) return;
    c.run("UPDATE chat_messages SET task_id = ? WHERE id IN " + sqlIdList(ids), taskId);
}

std::vector<Observation> EventStore::assignedObservations() const {
    return db_->read([](Connection& c) {
        return fetchAll<Observation>(c, "SELECT * FROM observations WHERE batch_id IS NOT NULL ORDER BY ts, id");
    });
}

EventStore::ReopenResult EventStore::reopenBatches(const std::vector<std::int64_t>& batchIds) {
    if (batchIds.empty()) return {};
    const std::string list = sqlIdList(batchIds);
    return db_->write([&](Connection& c) {
        ReopenResult r;
        r.lastTs = c.scalarReal("SELECT MAX(ts) FROM observations WHERE batch_id IN " + list);
        r.rows = c.run("UPDATE observations SET batch_id = NULL, task_id = NULL, resource_relevant = 1, off_task = 0, "
                       "task_reason = NULL WHERE batch_id IN " + list);
        c.run("UPDATE chat_messages SET batch_id = NULL, task_id = NULL WHERE batch_id IN " + list);
        c.run("UPDATE recordings SET batch_id = NULL, task_id = NULL WHERE batch_id IN " + list);
        c.run("UPDATE batches SET status = 'replaced' WHERE id IN " + list);
        return r;
    });
}

// ---- screens

std::vector<Observation> EventStore::recent(int limit) const {
    return db_->read([&](Connection& c) {
        return fetchAll<Observation>(c, "SELECT * FROM observations ORDER BY ts DESC, id DESC LIMIT ?", limit);
    });
}

EventStore::Counts EventStore::counts(double since) const {
    return db_->read([&](Connection& c) {
        Counts out;
        // The day's rows through the time index; the waiting ones as the
        // triggers keep them, however many a long pause left.
        out.total = c.scalarInt("SELECT COUNT(*) FROM observations WHERE ts >= ?", since).value_or(0);
        out.unprocessed =
            c.scalarInt("SELECT n FROM observation_tallies WHERE name = 'unprocessed'").value_or(0);
        return out;
    });
}

std::vector<BatchRecord> EventStore::recentBatches(int limit) const {
    return db_->read([&](Connection& c) {
        return fetchAll<BatchRecord>(c, std::string(kBatchDetailSelect) + "ORDER BY b.id DESC LIMIT ?", limit);
    });
}

// The summary columns of a batch: the large texts are left out.
constexpr const char* kBatchSummarySelect =
    "SELECT id, started_at, finished_at, from_obs, to_obs, row_count, status, model, prompt_tokens, "
    "completion_tokens, error, NULL AS raw_response, stats, NULL AS system_prompt, NULL AS user_prompt, "
    "NULL AS llm_patch, NULL AS applied_patch FROM batches ";

std::vector<BatchRecord> EventStore::recentBatchSummaries(int limit) const {
    return db_->read([&](Connection& c) {
        return fetchAll<BatchRecord>(c, std::string(kBatchSummarySelect) + "ORDER BY id DESC LIMIT ?", limit);
    });
}

std::vector<BatchRecord> EventStore::batchSummariesBefore(std::int64_t beforeId, int limit) const {
    return db_->read([&](Connection& c) {
        return fetchAll<BatchRecord>(c, std::string(kBatchSummarySelect) + "WHERE id < ? ORDER BY id DESC LIMIT ?",
                                     beforeId, limit);
    });
}

std::vector<Observation> EventStore::observationsOfBatches(const std::vector<std::int64_t>& batchIds) const {
    std::vector<Observation> out;
    if (batchIds.empty()) return out;
    return db_->read([&](Connection& c) {
        for (const auto& slice : sqlIdListSlices(batchIds)) {
            auto rows = fetchAll<Observation>(c, "SELECT * FROM observations WHERE batch_id IN " + slice);
            out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        }
        std::sort(out.begin(), out.end(), [](const Observation& a, const Observation& b) {
            return a.ts != b.ts ? a.ts > b.ts : a.id.value_or(0) > b.id.value_or(0);
        });
        return out;
    });
}

std::optional<BatchRecord> EventStore::batch(std::int64_t id) const {
    return db_->read([&](Connection& c) -> std::optional<BatchRecord> {
        auto rows = fetchAll<BatchRecord>(c, std::string(kBatchDetailSelect) + "WHERE b.id = ?", id);
        if (rows.empty()) return std::nullopt;
        return rows.front();
    });
}

std::vector<std::pair<std::string, double>> EventStore::offTaskSeconds(double from, double to, double maxGap) const {
    struct Span {
        std::string appName, appBundle;
        std::optional<std::string> title, url;
        double dwell;
    };
    auto spans = db_->read([&](Connection& c) {
        std::vector<Span> out;
        auto q = c.prepare(
            "WITH spans AS (SELECT app_name, app_bundle, window_title, url, off_task, "
            "MIN(COALESCE(LEAD(ts) OVER (ORDER BY ts, id), ts) - ts, ?) AS dwell "
            "FROM observations WHERE ts >= ? AND ts < ?) "
            "SELECT app_name, app_bundle, window_title, url, dwell FROM spans WHERE off_task = 1");
        q.bindAll(maxGap, from, to);
        while (q.step())
            out.push_back({q.text(0), q.text(1), q.optText(2), q.optText(3), q.optReal(4).value_or(0)});
        return out;
    });

    std::vector<std::pair<std::string, double>> sums;
    std::unordered_map<std::string, std::size_t> index;
    const auto& contentless = contentlessBundles();
    for (const auto& s : spans) {
        if (contentless.count(s.appBundle)) continue;
        if (TransientPages::isTransient(s.url ? std::optional<std::string_view>(*s.url) : std::nullopt,
                                        s.title ? std::optional<std::string_view>(*s.title) : std::nullopt))
            continue;
        const std::string title = s.title.value_or("");
        const bool blankTitle = title.find_first_not_of(" \t") == std::string::npos;
        if (blankTitle && s.url.value_or("").empty()) continue;
        auto [it, fresh] = index.emplace(s.appName, sums.size());
        if (fresh) sums.emplace_back(s.appName, 0.0);
        sums[it->second].second += s.dwell;
    }
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sums;
}

// ---- screenshot upkeep

namespace {

int clearScreenshotsIn(Connection& c, const std::string& folder) {
    // The rows whose text starts with the folder and "/" are those whose
    // picture folder lies in that range: ranged over the folders' index, a
    // day's clearing reads that day's rows, not the year's.
    const std::string from = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    const std::string until = from.substr(0, from.size() - 1) + "0";  // '0' follows '/'
    int changed = 0;
    for (const char* table : {"observations", "screen_cards"})
        changed += c.run(fmt::format("UPDATE {0} SET screenshot_path = NULL WHERE screenshot_path IS NOT NULL "
                                     "AND {1} >= ? AND {1} < ?",
                                     table, kPictureFolderSQL),
                         from, until);
    return changed;
}

}  // namespace

int EventStore::clearScreenshotPaths(const std::string& folder) {
    return db_->write([&](Connection& c) { return clearScreenshotsIn(c, folder); });
}

void EventStore::removeScreenshotFolder(const std::filesystem::path& folder, const std::filesystem::path& captures) {
    const std::vector<std::string> listed{folder.string()};
    db_->write([&](Connection& c) {
        clearScreenshotsIn(c, folder.string());
        FilesToRemove::note(c, listed);
    });
    FilesToRemove::remove(*db_, listed, {captures});
}

int EventStore::clearMissingScreenshotFolders(const std::function<bool(const std::string&)>& fileExists) {
    const auto exists = fileExists ? fileExists : [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::exists(p, ec);
    };
    const auto paths = db_->read([](Connection& c) {
        std::vector<std::string> out;
        auto q = c.prepare(
            "SELECT DISTINCT screenshot_path FROM observations WHERE screenshot_path IS NOT NULL\n"
            "UNION SELECT DISTINCT screenshot_path FROM screen_cards WHERE screenshot_path IS NOT NULL");
        while (q.step()) out.push_back(q.text(0));
        return out;
    });
    std::vector<std::string> folders;
    for (const auto& p : paths) {
        const auto slash = p.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    // A day whose folder is on a disk away is not known to be gone.
    const FilesToRemove::AwayFolders away(*db_);
    int cleared = 0;
    for (const auto& folder : folders) {
        if (folder.empty() || exists(folder) || away.holds(folder)) continue;
        clearScreenshotPaths(folder);
        ++cleared;
    }
    return cleared;
}

}  // namespace tessaloom
