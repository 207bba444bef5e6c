#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>

namespace tessaloom::Migrations {
namespace {

// An external-content trigram index over `columns` of `table` (whose rowid is
// `id`), filled from the rows already there and kept current by three
// triggers named after the index. Names come from this file only.
std::string externalTrigramIndex(std::string_view index, std::string_view table,
                                 const std::vector<std::string_view>& columns) {
    std::vector<std::string> newValues, oldValues;
    for (auto column : columns) {
        newValues.push_back(fmt::format("new.{}", column));
        oldValues.push_back(fmt::format("old.{}", column));
    }
    const auto cols = fmt::format("{}", fmt::join(columns, ", "));
    const auto newCols = fmt::format("{}", fmt::join(newValues, ", "));
    const auto oldCols = fmt::format("{}", fmt::join(oldValues, ", "));
    return fmt::format(R"SQL(
CREATE VIRTUAL TABLE {0} USING fts5({2}, content='{1}', content_rowid='id', tokenize='trigram');
INSERT INTO {0}({0}) VALUES ('rebuild');
CREATE TRIGGER {0}_ai AFTER INSERT ON {1} BEGIN
    INSERT INTO {0}(rowid, {2}) VALUES (new.id, {3});
END;
CREATE TRIGGER {0}_ad AFTER DELETE ON {1} BEGIN
    INSERT INTO {0}({0}, rowid, {2}) VALUES ('delete', old.id, {4});
END;
CREATE TRIGGER {0}_au AFTER UPDATE ON {1} BEGIN
    INSERT INTO {0}({0}, rowid, {2}) VALUES ('delete', old.id, {4});
    INSERT INTO {0}(rowid, {2}) VALUES (new.id, {3});
END;
)SQL",
                       index, table, cols, newCols, oldCols);
}

// A short-word index over the rows of `table` already stored is filled
// after the step (fillShortWordIndexes): while the row `index` of
// "short_word_fill" names a range of ids still to fill, the triggers leave
// the rows of that range to the fill, which reads them as they are then. So
// the index always holds every row outside the range with its current text.
// `id` is the SQL expression of the row's id in the index.
std::string notAwaitingFill(std::string_view index, std::string_view id) {
    return fmt::format("NOT EXISTS (SELECT 1 FROM short_word_fill f WHERE f.name = '{0}' AND {1} > f.done AND "
                       "{1} <= f.boundary)",
                       index, id);
}

// The fill of `index` over the rows of `ids` stored now, up to its last id:
// read as a scalar subquery, which looks the last key up, where an aggregate
// in a derived table would read every row of a year's table before the
// window shows. Nothing to fill in an empty table.
std::string awaitFill(std::string_view index, std::string_view ids) {
    return fmt::format("INSERT INTO short_word_fill(name, done, boundary) SELECT '{0}', 0, m FROM (SELECT (SELECT "
                       "MAX(id) FROM {1}) AS m) WHERE m IS NOT NULL;\n",
                       index, ids);
}

constexpr const char* kFillTable =
    "CREATE TABLE IF NOT EXISTS short_word_fill (name TEXT PRIMARY KEY, done INTEGER NOT NULL, "
    "boundary INTEGER NOT NULL);\n";

// A bigram index over one text of each row of `table` (whose rowid is `id`):
// `text` is an SQL expression of the row named by its argument ("new",
// "old"). It keeps no copy of the text (contentless), no positions and no
// sizes, so it only names the rows that hold every pair of a query; the
// search tests those rows. Taking a row out needs its old text, which the
// update and delete triggers have. The rows already there are filled later.
// Names come from this file only.
std::string contentlessBigramIndex(std::string_view index, std::string_view table,
                                   const std::function<std::string(std::string_view)>& text,
                                   std::string_view updatedColumns) {
    return kFillTable + awaitFill(index, table) + fmt::format(R"SQL(
CREATE VIRTUAL TABLE {0} USING fts5(text, content='', tokenize='bigram', detail='none', columnsize=0);
CREATE TRIGGER {0}_ai AFTER INSERT ON {1} WHEN {5} BEGIN
    INSERT INTO {0}(rowid, text) VALUES (new.id, {2});
END;
CREATE TRIGGER {0}_ad AFTER DELETE ON {1} WHEN {6} BEGIN
    INSERT INTO {0}({0}, rowid, text) VALUES ('delete', old.id, {3});
END;
CREATE TRIGGER {0}_au AFTER UPDATE OF {4} ON {1} BEGIN
    INSERT INTO {0}({0}, rowid, text) SELECT 'delete', old.id, {3} WHERE {6};
    INSERT INTO {0}(rowid, text) SELECT new.id, {2} WHERE {5};
END;
)SQL",
                                    index, table, text("new"), text("old"), updatedColumns,
                                    notAwaitingFill(index, "new.id"), notAwaitingFill(index, "old.id"));
}

// Where the fill of each short-word index reads: the table whose ids key
// the index, and the rows of an id range (?1, ?2] with their texts.
struct FillSource {
    std::string_view index;
    std::string_view ids;
    std::string rows;
};

const std::vector<FillSource>& fillSources() {
    static const std::vector<FillSource> sources = [] {
        const auto plain = [](std::string_view index, std::string_view table, const std::string& text) {
            return FillSource{
                index, table,
                fmt::format("SELECT r.id, {} FROM {} r WHERE r.id > ?1 AND r.id <= ?2 ORDER BY r.id", text, table)};
        };
        return std::vector<FillSource>{
            plain("text_snapshots_bigrams", "text_snapshots", "r.text"),
            plain("observations_place_bigrams", "observations", observationPlaceText("r")),
            plain("screen_cards_bigrams", "screen_cards", cardSearchText("r")),
            {"app_messages_bigrams", "app_messages_bigram_rows",
             fmt::format("SELECT r.id, {} FROM app_messages_bigram_rows r JOIN app_messages m ON m.id = r.message_id "
                         "WHERE r.id > ?1 AND r.id <= ?2 AND json_extract(m.payload, '$.status') = 'complete' "
                         "ORDER BY r.id",
                         messageSearchText("m.payload"))},
            plain("nodes_bigrams", "nodes", nodeSearchText("r")),
            plain("chat_messages_bigrams", "chat_messages", chatMessageSearchText("r")),
            plain("digests_bigrams", "digests", digestSearchText("r")),
            plain("recordings_bigrams", "recordings", recordingSearchText("r")),
            {"app_conversation_titles_bigrams", "app_conversations_bigram_rows",
             "SELECT r.id, json_extract(c.payload, '$.title') FROM app_conversations_bigram_rows r JOIN app_conversations c "
             "ON c.id = r.conversation_id WHERE r.id > ?1 AND r.id <= ?2 ORDER BY r.id"},
        };
    }();
    return sources;
}

// The ids of a skill catalogue, in its order. Every entry must read as a
// skill (four texts, two optional texts), as the chat store reads it later,
// so that a catalogue the store cannot use never gets as far as the pins.
std::vector<std::string> catalogIDs(const std::filesystem::path& catalogue) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(catalogue, ec)) throw ChatToolError::unavailable("스킬 목록을 찾을 수 없습니다.");
    std::ifstream in(catalogue, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("cannot read the skill catalogue", catalogue,
                                                std::error_code(errno, std::generic_category()));
    const std::string data((std::istreambuf_iterator<char>(in)), {});

    const auto skills = nlohmann::json::parse(data).get<std::vector<nlohmann::json>>();
    std::vector<std::string> ids;
    for (const auto& skill : skills) {
        for (const char* key : {"title", "icon", "summary"}) (void)skill.at(key).get<std::string>();
        for (const char* key : {"instructionFile", "customInstructions"})
            if (skill.contains(key) && !skill[key].is_null()) (void)skill[key].get<std::string>();
        ids.push_back(skill.at("id").get<std::string>());
    }
    return ids;
}

}  // namespace

std::string messageSearchText(std::string_view payload) {
    return fmt::format(
        "COALESCE(json_extract({0}, '$.text'), '') || char(10) || "
        "COALESCE((SELECT group_concat(json_extract(value, '$.title') || char(10) || json_extract(value, "
        "'$.content'), char(10)) FROM json_each({0}, '$.artifacts')), '')",
        payload);
}

std::string cardSearchText(std::string_view row) {
    return fmt::format("{0}.activity || ' ' || {0}.content || ' ' || COALESCE({0}.uri, '')", row);
}

std::string observationPlaceText(std::string_view row) {
    return fmt::format("COALESCE({0}.window_title, '') || ' ' || COALESCE({0}.url, '') || ' ' || COALESCE({0}.doc_path, '')",
                       row);
}

std::string nodeSearchText(std::string_view row) {
    return fmt::format("{0}.title || ' ' || {0}.key || ' ' || {0}.props", row);
}

std::string chatMessageSearchText(std::string_view row) {
    return fmt::format("{0}.text || ' ' || COALESCE({0}.cwd, '')", row);
}

std::string digestSearchText(std::string_view row) { return fmt::format("{0}.title || ' ' || {0}.body", row); }

std::string recordingSearchText(std::string_view row) {
    return fmt::format("COALESCE({0}.title, '') || ' ' || COALESCE({0}.summary, '') || ' ' || {0}.transcript", row);
}

// Index pages a step of a merge writes: on a year's store a step holds the
// writer for milliseconds.
constexpr int kMergeStepPages = 64;

void mergeSearchIndexes(Connection& c, std::span<const char* const> indexes) {
    // A negative count puts every segment on one level and merges them all,
    // as "optimize" does, but stops after that many pages.
    for (const std::string index : indexes)
        c.exec(fmt::format("INSERT INTO \"{0}\"(\"{0}\", rank) VALUES ('merge', -1)", index));
}

bool stepSearchIndexMerge(Connection& c, const std::string& index) {
    // A positive count carries on the merge under way, and merges no new
    // segment into it; the index reports two changes or more when it wrote.
    const auto before = sqlite3_total_changes64(c.handle());
    c.exec(fmt::format("INSERT INTO \"{0}\"(\"{0}\", rank) VALUES ('merge', {1})", index, kMergeStepPages));
    return sqlite3_total_changes64(c.handle()) - before >= 2;
}

std::vector<std::string> searchIndexes(Connection& c) {
    auto q = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%fts5%' "
                       "ORDER BY name");
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

void v11ContextChat(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE app_conversations (
    id TEXT PRIMARY KEY,
    updated_at REAL NOT NULL,
    payload TEXT NOT NULL
);
CREATE TABLE app_messages (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES app_conversations(id) ON DELETE CASCADE,
    created_at REAL NOT NULL,
    payload TEXT NOT NULL
);
CREATE INDEX idx_app_messages_conversation ON app_messages(conversation_id, created_at);
CREATE TABLE app_automations (
    id TEXT PRIMARY KEY,
    payload TEXT NOT NULL
);
)SQL");
    c.exec(externalTrigramIndex("nodes_chat_fts", "nodes", {"title", "key", "props"}) +
           externalTrigramIndex("text_snapshots_chat_fts", "text_snapshots", {"text"}) +
           externalTrigramIndex("chat_messages_chat_fts", "chat_messages", {"text", "cwd"}));
}

void v12ChatProjects(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE app_projects (id TEXT PRIMARY KEY, updated_at REAL NOT NULL, payload TEXT NOT NULL);
ALTER TABLE app_conversations ADD COLUMN project_id TEXT REFERENCES app_projects(id) ON DELETE SET NULL;
CREATE INDEX idx_app_conversations_project ON app_conversations(project_id);
CREATE TABLE project_tasks (
    task_id INTEGER PRIMARY KEY REFERENCES nodes(id) ON DELETE CASCADE,
    project_id TEXT NOT NULL REFERENCES app_projects(id) ON DELETE CASCADE
);
CREATE INDEX idx_project_tasks_project ON project_tasks(project_id);
CREATE TABLE project_proposals (id TEXT PRIMARY KEY, payload TEXT NOT NULL);
CREATE TABLE project_reviewed (item_id TEXT PRIMARY KEY, decision TEXT NOT NULL);
)SQL");
}

void v13ProjectLibrary(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE app_library (
    id TEXT PRIMARY KEY,
    created_at REAL NOT NULL,
    origin_id TEXT UNIQUE,
    payload TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE TABLE library_deleted_origins (
    origin_id TEXT PRIMARY KEY
);
CREATE TABLE library_project_sources (
    project_id TEXT NOT NULL REFERENCES app_projects(id) ON DELETE CASCADE,
    item_id TEXT NOT NULL REFERENCES app_library(id) ON DELETE CASCADE,
    PRIMARY KEY (project_id, item_id)
);
CREATE TABLE library_conversation_sources (
    conversation_id TEXT NOT NULL REFERENCES app_conversations(id) ON DELETE CASCADE,
    item_id TEXT NOT NULL REFERENCES app_library(id) ON DELETE CASCADE,
    PRIMARY KEY (conversation_id, item_id)
);
)SQL");
}

void v14CompleteChatSearch(Connection& c) {
    // The index keeps its own copy of the text: only complete messages are in
    // it, so a streaming answer is never found half-written.
    c.exec(fmt::format(R"SQL(
CREATE VIRTUAL TABLE app_messages_fts USING fts5(message_id UNINDEXED, text, tokenize='trigram');
INSERT INTO app_messages_fts SELECT id, {0} FROM app_messages WHERE json_extract(payload, '$.status') = 'complete';
CREATE TRIGGER app_message_search_ai AFTER INSERT ON app_messages
WHEN json_extract(new.payload, '$.status') = 'complete' BEGIN
    INSERT INTO app_messages_fts(message_id, text) VALUES (new.id, {1});
END;
CREATE TRIGGER app_message_search_ad AFTER DELETE ON app_messages BEGIN
    DELETE FROM app_messages_fts WHERE message_id = old.id;
END;
CREATE TRIGGER app_message_search_au AFTER UPDATE ON app_messages BEGIN
    DELETE FROM app_messages_fts WHERE message_id = old.id;
    INSERT INTO app_messages_fts(message_id, text)
    SELECT new.id, {1} WHERE json_extract(new.payload, '$.status') = 'complete';
END;
)SQL",
                       messageSearchText("payload"), messageSearchText("new.payload")));
}

void v15Consolidation(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE usage_ledger (
    day TEXT NOT NULL,
    task_key TEXT NOT NULL DEFAULT '',
    target_kind TEXT NOT NULL,
    target_key TEXT NOT NULL,
    seconds REAL NOT NULL,
    first_at REAL NOT NULL,
    last_at REAL NOT NULL,
    hits INTEGER NOT NULL DEFAULT 0,
    frozen INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (day, task_key, target_kind, target_key)
);
CREATE INDEX idx_usage_ledger_task ON usage_ledger(task_key, day);
CREATE TABLE digests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    level TEXT NOT NULL,
    period TEXT NOT NULL,
    period_start REAL NOT NULL,
    period_end REAL NOT NULL,
    tz TEXT NOT NULL,
    task_key TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    structured TEXT NOT NULL,
    metrics TEXT NOT NULL,
    anchors TEXT NOT NULL,
    status TEXT NOT NULL,
    model TEXT,
    prompt_version INTEGER NOT NULL,
    input_hash TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    created_at REAL NOT NULL,
    verified_at REAL,
    UNIQUE (level, period, task_key)
);
CREATE INDEX idx_digests_task ON digests(task_key, period_start);
CREATE VIRTUAL TABLE digests_fts USING fts5(title, body, content='digests', content_rowid='id', tokenize='trigram');
CREATE TRIGGER digests_ai AFTER INSERT ON digests BEGIN
    INSERT INTO digests_fts(rowid, title, body) VALUES (new.id, new.title, new.body);
END;
CREATE TRIGGER digests_ad AFTER DELETE ON digests BEGIN
    INSERT INTO digests_fts(digests_fts, rowid, title, body) VALUES ('delete', old.id, old.title, old.body);
END;
CREATE TRIGGER digests_au AFTER UPDATE ON digests BEGIN
    INSERT INTO digests_fts(digests_fts, rowid, title, body) VALUES ('delete', old.id, old.title, old.body);
    INSERT INTO digests_fts(rowid, title, body) VALUES (new.id, new.title, new.body);
END;
CREATE TABLE consolidation_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE retention_pins (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    created_at REAL NOT NULL,
    UNIQUE (kind, key)
);
CREATE TABLE prompt_blobs (
    hash TEXT PRIMARY KEY,
    text TEXT NOT NULL
);
ALTER TABLE batches ADD COLUMN system_prompt_hash TEXT;
DROP VIEW v_batches;
CREATE VIEW v_batches AS
SELECT b.id,
       datetime(b.started_at, 'unixepoch', 'localtime') AS time,
       b.status, b.model, b.row_count, b.prompt_tokens, b.completion_tokens, b.error,
       b.user_prompt, b.llm_patch, b.applied_patch,
       COALESCE(b.system_prompt, p.text) AS system_prompt,
       b.stats, b.from_obs, b.to_obs
FROM batches b
LEFT JOIN prompt_blobs p ON p.hash = b.system_prompt_hash;
CREATE VIEW v_ledger AS
SELECT l.day,
       COALESCE(t.title, NULLIF(l.task_key, ''), '(업무 외)') AS task,
       l.target_kind, l.target_key, l.seconds, l.hits, l.frozen
FROM usage_ledger l
LEFT JOIN nodes t ON t.label = 'Task' AND t.key = l.task_key;
CREATE VIEW v_digests AS
SELECT id, level, period, task_key, title, status, body,
       datetime(created_at, 'unixepoch', 'localtime') AS created
FROM digests;
)SQL");

    // Batches keep a long system prompt that barely changes between runs:
    // store each distinct text once and leave the batch its hash.
    std::vector<std::string> prompts;
    {
        auto q = c.prepare("SELECT DISTINCT system_prompt FROM batches WHERE system_prompt IS NOT NULL");
        while (q.step()) prompts.push_back(q.text(0));
    }
    for (const auto& prompt : prompts) {
        const auto hash = Crypto::sha256Hex(prompt);
        c.run("INSERT OR IGNORE INTO prompt_blobs(hash, text) VALUES (?, ?)", hash, prompt);
        c.run("UPDATE batches SET system_prompt_hash = ?, system_prompt = NULL WHERE system_prompt = ?", hash, prompt);
    }
}

void v16Recordings(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE recordings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at REAL NOT NULL,
    ended_at REAL,
    duration REAL NOT NULL DEFAULT 0,
    audio_path TEXT NOT NULL,
    audio_deleted_at REAL,
    text_path TEXT,
    title TEXT,
    summary TEXT,
    transcript TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL,
    error TEXT,
    ready_at REAL,
    batch_id INTEGER,
    task_id INTEGER,
    suggestion_id INTEGER
);
CREATE INDEX idx_recordings_status ON recordings(status, batch_id, ended_at);
CREATE INDEX idx_recordings_text_path ON recordings(text_path);
CREATE VIRTUAL TABLE recordings_fts USING fts5(title, summary, transcript, content='recordings', content_rowid='id', tokenize='trigram');
CREATE TRIGGER recordings_ai AFTER INSERT ON recordings BEGIN
    INSERT INTO recordings_fts(rowid, title, summary, transcript) VALUES (new.id, new.title, new.summary, new.transcript);
END;
CREATE TRIGGER recordings_ad AFTER DELETE ON recordings BEGIN
    INSERT INTO recordings_fts(recordings_fts, rowid, title, summary, transcript)
    VALUES ('delete', old.id, old.title, old.summary, old.transcript);
END;
CREATE TRIGGER recordings_au AFTER UPDATE OF title, summary, transcript ON recordings BEGIN
    INSERT INTO recordings_fts(recordings_fts, rowid, title, summary, transcript)
    VALUES ('delete', old.id, old.title, old.summary, old.transcript);
    INSERT INTO recordings_fts(rowid, title, summary, transcript) VALUES (new.id, new.title, new.summary, new.transcript);
END;
)SQL");
}

void v17ChatPins(Connection& c) { c.exec("ALTER TABLE app_conversations ADD COLUMN pinned_at REAL"); }

void v17EventSuggestions(Connection& c) {
    c.exec("CREATE TABLE IF NOT EXISTS event_suggestions (\n"
           "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
           "  title TEXT NOT NULL,\n"
           "  day TEXT NOT NULL,\n"
           "  start_ts REAL NOT NULL,\n"
           "  end_ts REAL,\n"
           "  all_day INTEGER NOT NULL DEFAULT 0,\n"
           "  evidence_id INTEGER,\n"
           "  evidence TEXT NOT NULL DEFAULT '',\n"
           "  status TEXT NOT NULL DEFAULT 'pending',\n"
           "  created_at REAL NOT NULL,\n"
           "  UNIQUE(title, day)\n"
           ");\n"
           "CREATE INDEX IF NOT EXISTS idx_event_suggestions_status ON event_suggestions(status, start_ts);");
}

void v18ReviewProposals(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE IF NOT EXISTS review_proposals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    summary TEXT NOT NULL,
    payload TEXT NOT NULL,
    signature TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    created_at REAL NOT NULL,
    decided_at REAL
);
CREATE INDEX IF NOT EXISTS idx_review_proposals_status ON review_proposals(status, signature);
)SQL");
}

void v19ChatSkills(Connection& c) { c.exec("CREATE TABLE app_chat_skills (id TEXT PRIMARY KEY, payload TEXT NOT NULL)"); }

void v20ChatSkillDeletions(Connection& c) { c.exec("CREATE TABLE app_deleted_skills (id TEXT PRIMARY KEY)"); }

void v21ChatSkillPins(Connection& c) {
    c.exec("CREATE TABLE app_chat_skill_pins (id TEXT PRIMARY KEY, position INTEGER NOT NULL)");
    seedSkillPins(c, skillCatalogPath());
}

std::filesystem::path skillCatalogPath() {
    // Found like every other resource, so that an installed program never
    // depends on the folder it was built in. Where it is missing, the step
    // refuses with the message for a missing catalogue.
    return BundledResources::url("catalog", "json", "Skills").value_or(std::filesystem::path("Skills") / "catalog.json");
}

void seedSkillPins(Connection& c, const std::filesystem::path& catalogue) {
    const auto ids = catalogIDs(catalogue);
    constexpr std::size_t kFirstPins = 6;
    for (std::size_t i = 0; i < ids.size() && i < kFirstPins; ++i)
        c.run("INSERT INTO app_chat_skill_pins VALUES (?, ?)", ids[i], static_cast<std::int64_t>(i));
}

void v22FileSuggestionMoves(Connection& c) {
    c.exec(R"SQL(
ALTER TABLE file_suggestions ADD COLUMN moved_size INTEGER;
ALTER TABLE file_suggestions ADD COLUMN moved_mtime_ns INTEGER;
)SQL");
}

void v23ObservationTextIndex(Connection& c) {
    c.exec("CREATE INDEX IF NOT EXISTS idx_observations_text ON observations(text_id)");
}


void v24ContextSearchIndexes(Connection& c) {
    // The place index keeps no copy of the text (contentless), no positions
    // (detail none) and no sizes for ranking (columnsize 0): it only names
    // the observations whose place holds every trigram of a query, which the
    // search then checks against the row itself. Observations are many; this
    // keeps the index small.
    c.exec(fmt::format(R"SQL(
CREATE VIRTUAL TABLE observation_places_fts USING fts5(place, content='', tokenize='trigram', detail='none', columnsize=0);
INSERT INTO observation_places_fts(rowid, place) SELECT o.id, {0} FROM observations o;
CREATE TRIGGER observation_places_fts_ai AFTER INSERT ON observations BEGIN
    INSERT INTO observation_places_fts(rowid, place) VALUES (new.id, {1});
END;
CREATE TRIGGER observation_places_fts_ad AFTER DELETE ON observations BEGIN
    INSERT INTO observation_places_fts(observation_places_fts, rowid, place) VALUES ('delete', old.id, {2});
END;
CREATE TRIGGER observation_places_fts_au AFTER UPDATE OF window_title, url, doc_path ON observations BEGIN
    INSERT INTO observation_places_fts(observation_places_fts, rowid, place) VALUES ('delete', old.id, {2});
    INSERT INTO observation_places_fts(rowid, place) VALUES (new.id, {1});
END;
CREATE VIRTUAL TABLE app_conversation_titles_fts USING fts5(conversation_id UNINDEXED, title, tokenize='trigram', detail='none', columnsize=0);
INSERT INTO app_conversation_titles_fts SELECT id, json_extract(payload, '$.title') FROM app_conversations;
CREATE TRIGGER app_conversation_titles_fts_ai AFTER INSERT ON app_conversations BEGIN
    INSERT INTO app_conversation_titles_fts VALUES (new.id, json_extract(new.payload, '$.title'));
END;
CREATE TRIGGER app_conversation_titles_fts_ad AFTER DELETE ON app_conversations BEGIN
    DELETE FROM app_conversation_titles_fts WHERE conversation_id = old.id;
END;
CREATE TRIGGER app_conversation_titles_fts_au AFTER UPDATE OF id, payload ON app_conversations
WHEN old.id IS NOT new.id OR json_extract(old.payload, '$.title') IS NOT json_extract(new.payload, '$.title') BEGIN
    DELETE FROM app_conversation_titles_fts WHERE conversation_id = old.id;
    INSERT INTO app_conversation_titles_fts VALUES (new.id, json_extract(new.payload, '$.title'));
END;
CREATE INDEX idx_app_messages_created ON app_messages(created_at);
CREATE INDEX idx_nodes_updated ON nodes(updated_at);
)SQL",
                       observationPlaceText("o"), observationPlaceText("new"), observationPlaceText("old")));
}

void v25AddressCredentials(Connection& c) {
    // Every credential the writers strip sits after a "?" or a "#" or before
    // an "@", so only rows holding one of those are read; a year of
    // observations has few. A row changes only where stripping changes it.
    // The new addresses go in with one statement per table: the update
    // triggers then take the old words out of the search indexes in one
    // pass, where a statement per row would write a new index segment for
    // every row.
    struct Column {
        std::string_view table, column;
    };
    const Column columns[] = {
        {"observations", "url"}, {"file_events", "origin_url"}, {"file_suggestions", "origin_url"}, {"screen_cards", "uri"}};
    c.exec("CREATE TEMP TABLE stripped_addresses (id INTEGER PRIMARY KEY, address TEXT NOT NULL)");
    for (const auto& [table, column] : columns) {
        {
            auto q = c.prepare(fmt::format(
                "SELECT id, {1} FROM {0} WHERE instr({1}, '?') OR instr({1}, '#') OR instr({1}, '@')", table, column));
            auto keep = c.prepare("INSERT INTO temp.stripped_addresses(id, address) VALUES (?, ?)");
            while (q.step()) {
                const auto address = q.text(1);
                const auto clean = URLCredentials::stripped(address);
                if (clean == address) continue;
                keep.reset();
                keep.bindAll(q.int64(0), clean);
                keep.run();
            }
        }
        c.exec(fmt::format("UPDATE {0} SET {1} = (SELECT s.address FROM temp.stripped_addresses s WHERE s.id = {0}.id) "
                           "WHERE id IN (SELECT id FROM temp.stripped_addresses);\n"
                           "DELETE FROM temp.stripped_addresses;",
                           table, column));
    }
    c.exec("DROP TABLE temp.stripped_addresses");

    // Chat answers keep the places they cited as they read them then; only
    // those locations change.
    struct Source {
        std::string message, path, location;
    };
    std::vector<Source> sources;
    {
        auto q = c.prepare(R"SQL(
SELECT m.id, s.fullkey || '.location', json_extract(s.value, '$.location')
FROM app_messages m, json_each(m.payload, '$.sources') s
WHERE json_type(s.value, '$.location') = 'text'
  AND (instr(json_extract(s.value, '$.location'), '?') OR instr(json_extract(s.value, '$.location'), '#')
       OR instr(json_extract(s.value, '$.location'), '@')))SQL");
        while (q.step()) {
            auto location = URLCredentials::stripped(q.text(2));
            if (location != q.text(2)) sources.push_back({q.text(0), q.text(1), std::move(location)});
        }
    }
    auto cite = c.prepare("UPDATE app_messages SET payload = json_set(payload, ?, ?) WHERE id = ?");
    for (const auto& source : sources) {
        cite.reset();
        cite.bindAll(source.path, source.location, source.message);
        cite.run();
    }
}

void v27ShortWordIndexes(Connection& c) {
    const auto column = [](std::string_view name) {
        return [name](std::string_view row) { return fmt::format("{}.{}", row, name); };
    };
    c.exec(contentlessBigramIndex("text_snapshots_bigrams", "text_snapshots", column("text"), "id, text") +
           contentlessBigramIndex("observations_place_bigrams", "observations", observationPlaceText,
                                  "id, window_title, url, doc_path") +
           contentlessBigramIndex("screen_cards_bigrams", "screen_cards", cardSearchText, "id, activity, content, uri"));
    // Messages are keyed by text, and a table without an integer key may
    // renumber its rows when the file is rewritten: each message gets a row
    // number of its own here, which the index uses. The stored messages are
    // numbered from their key's index alone, in its order: reading every
    // answer to see which are complete would hold the first start after the
    // update for the time it takes to read them all. The fill indexes only
    // the complete ones, and the triggers take a message out of the index
    // only when it was complete, so a number given to an unfinished message
    // names nothing there.
    c.exec(fmt::format(R"SQL(
CREATE TABLE app_messages_bigram_rows (id INTEGER PRIMARY KEY, message_id TEXT NOT NULL UNIQUE);
CREATE VIRTUAL TABLE app_messages_bigrams USING fts5(text, content='', tokenize='bigram', detail='none', columnsize=0);
INSERT INTO app_messages_bigram_rows(message_id) SELECT id FROM app_messages ORDER BY id;
{3}
CREATE TRIGGER app_messages_bigrams_ai AFTER INSERT ON app_messages
WHEN json_extract(new.payload, '$.status') = 'complete' BEGIN
    INSERT INTO app_messages_bigram_rows(message_id) VALUES (new.id);
    INSERT INTO app_messages_bigrams(rowid, text)
    SELECT r.id, {0} FROM app_messages_bigram_rows r WHERE r.message_id = new.id AND {2};
END;
CREATE TRIGGER app_messages_bigrams_ad AFTER DELETE ON app_messages BEGIN
    INSERT INTO app_messages_bigrams(app_messages_bigrams, rowid, text)
    SELECT 'delete', r.id, {1} FROM app_messages_bigram_rows r
    WHERE r.message_id = old.id AND json_extract(old.payload, '$.status') = 'complete' AND {2};
    DELETE FROM app_messages_bigram_rows WHERE message_id = old.id;
END;
CREATE TRIGGER app_messages_bigrams_au AFTER UPDATE OF id, payload ON app_messages
WHEN old.id IS NOT new.id OR old.payload IS NOT new.payload BEGIN
    INSERT INTO app_messages_bigrams(app_messages_bigrams, rowid, text)
    SELECT 'delete', r.id, {1} FROM app_messages_bigram_rows r
    WHERE r.message_id = old.id AND json_extract(old.payload, '$.status') = 'complete' AND {2};
    DELETE FROM app_messages_bigram_rows WHERE message_id = old.id;
    INSERT INTO app_messages_bigram_rows(message_id)
    SELECT new.id WHERE json_extract(new.payload, '$.status') = 'complete';
    INSERT INTO app_messages_bigrams(rowid, text)
    SELECT r.id, {0} FROM app_messages_bigram_rows r WHERE r.message_id = new.id AND {2};
END;
)SQL",
                       messageSearchText("new.payload"), messageSearchText("old.payload"),
                       notAwaitingFill("app_messages_bigrams", "r.id"),
                       awaitFill("app_messages_bigrams", "app_messages_bigram_rows")));
}

void v28MoreShortWordIndexes(Connection& c) {
    c.exec(contentlessBigramIndex("nodes_bigrams", "nodes", nodeSearchText, "id, title, key, props") +
           contentlessBigramIndex("chat_messages_bigrams", "chat_messages", chatMessageSearchText, "id, text, cwd") +
           contentlessBigramIndex("digests_bigrams", "digests", digestSearchText, "id, title, body") +
           contentlessBigramIndex("recordings_bigrams", "recordings", recordingSearchText,
                                  "id, title, summary, transcript"));
    // Conversation titles, keyed through row numbers of their own as the
    // messages are.
    c.exec(fmt::format(R"SQL(
CREATE TABLE app_conversations_bigram_rows (id INTEGER PRIMARY KEY, conversation_id TEXT NOT NULL UNIQUE);
CREATE VIRTUAL TABLE app_conversation_titles_bigrams USING fts5(text, content='', tokenize='bigram', detail='none', columnsize=0);
INSERT INTO app_conversations_bigram_rows(conversation_id)
SELECT id FROM app_conversations WHERE json_extract(payload, '$.title') IS NOT NULL;
{1}
CREATE TRIGGER app_conversation_titles_bigrams_ai AFTER INSERT ON app_conversations
WHEN json_extract(new.payload, '$.title') IS NOT NULL BEGIN
    INSERT INTO app_conversations_bigram_rows(conversation_id) VALUES (new.id);
    INSERT INTO app_conversation_titles_bigrams(rowid, text)
    SELECT r.id, json_extract(new.payload, '$.title') FROM app_conversations_bigram_rows r WHERE r.conversation_id = new.id AND {0};
END;
CREATE TRIGGER app_conversation_titles_bigrams_ad AFTER DELETE ON app_conversations BEGIN
    INSERT INTO app_conversation_titles_bigrams(app_conversation_titles_bigrams, rowid, text)
    SELECT 'delete', r.id, json_extract(old.payload, '$.title') FROM app_conversations_bigram_rows r
    WHERE r.conversation_id = old.id AND {0};
    DELETE FROM app_conversations_bigram_rows WHERE conversation_id = old.id;
END;
CREATE TRIGGER app_conversation_titles_bigrams_au AFTER UPDATE OF id, payload ON app_conversations
WHEN old.id IS NOT new.id OR json_extract(old.payload, '$.title') IS NOT json_extract(new.payload, '$.title') BEGIN
    INSERT INTO app_conversation_titles_bigrams(app_conversation_titles_bigrams, rowid, text)
    SELECT 'delete', r.id, json_extract(old.payload, '$.title') FROM app_conversations_bigram_rows r
    WHERE r.conversation_id = old.id AND {0};
    DELETE FROM app_conversations_bigram_rows WHERE conversation_id = old.id;
    INSERT INTO app_conversations_bigram_rows(conversation_id)
    SELECT new.id WHERE json_extract(new.payload, '$.title') IS NOT NULL;
    INSERT INTO app_conversation_titles_bigrams(rowid, text)
    SELECT r.id, json_extract(new.payload, '$.title') FROM app_conversations_bigram_rows r WHERE r.conversation_id = new.id AND {0};
END;
)SQL",
                       notAwaitingFill("app_conversation_titles_bigrams", "r.id"),
                       awaitFill("app_conversation_titles_bigrams", "app_conversations_bigram_rows")));
}

void v29YearScaleReads(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE observation_tallies (name TEXT PRIMARY KEY, n INTEGER NOT NULL);
INSERT INTO observation_tallies(name, n) SELECT 'unprocessed', COUNT(*) FROM observations WHERE batch_id IS NULL;
CREATE TRIGGER observation_tallies_ai AFTER INSERT ON observations WHEN new.batch_id IS NULL BEGIN
    UPDATE observation_tallies SET n = n + 1 WHERE name = 'unprocessed';
END;
CREATE TRIGGER observation_tallies_ad AFTER DELETE ON observations WHEN old.batch_id IS NULL BEGIN
    UPDATE observation_tallies SET n = n - 1 WHERE name = 'unprocessed';
END;
CREATE TRIGGER observation_tallies_au AFTER UPDATE OF batch_id ON observations
WHEN (old.batch_id IS NULL) != (new.batch_id IS NULL) BEGIN
    UPDATE observation_tallies SET n = n + CASE WHEN new.batch_id IS NULL THEN 1 ELSE -1 END WHERE name = 'unprocessed';
END;
CREATE INDEX idx_app_conversations_updated ON app_conversations(updated_at, id);
CREATE INDEX idx_app_conversations_pinned ON app_conversations(pinned_at) WHERE pinned_at IS NOT NULL;
CREATE INDEX idx_nodes_label_updated ON nodes(label, updated_at);
CREATE INDEX idx_nodes_session_end ON nodes(COALESCE(json_extract(props, '$.end'), updated_at)) WHERE label = 'Session';
)SQL");
}

void v30GraphWriteIndexes(Connection& c) {
    // A node written again with the same texts (an upsert that only moves
    // its time) leaves its search entries as they are: taking them out and
    // putting them back costs every batch a flush of the indexes per write.
    const std::string changed =
        "old.id IS NOT new.id OR old.title IS NOT new.title OR old.key IS NOT new.key OR old.props IS NOT new.props";
    c.exec(fmt::format(R"SQL(
DROP TRIGGER nodes_chat_fts_au;
CREATE TRIGGER nodes_chat_fts_au AFTER UPDATE ON nodes WHEN {0} BEGIN
    INSERT INTO nodes_chat_fts(nodes_chat_fts, rowid, title, key, props) VALUES ('delete', old.id, old.title, old.key, old.props);
    INSERT INTO nodes_chat_fts(rowid, title, key, props) VALUES (new.id, new.title, new.key, new.props);
END;
DROP TRIGGER nodes_bigrams_au;
CREATE TRIGGER nodes_bigrams_au AFTER UPDATE OF id, title, key, props ON nodes WHEN {0} BEGIN
    INSERT INTO nodes_bigrams(nodes_bigrams, rowid, text) SELECT 'delete', old.id, {1} WHERE {3};
    INSERT INTO nodes_bigrams(rowid, text) SELECT new.id, {2} WHERE {4};
END;
-- The few links of tasks to their projects, which every batch with project
-- time reconsiders, without reading every link of the graph.
CREATE INDEX idx_edges_on ON edges(src, dst) WHERE type = 'ON';
)SQL",
                       changed, nodeSearchText("old"), nodeSearchText("new"), notAwaitingFill("nodes_bigrams", "old.id"),
                       notAwaitingFill("nodes_bigrams", "new.id")));
}

void v31FilesToRemove(Connection& c) { c.exec("CREATE TABLE files_to_remove (path TEXT NOT NULL PRIMARY KEY)"); }

void v32NamedPathFolders(Connection& c) {
    // Whether a remaining row still names a file is asked of the rows in the
    // folders near the file, not of every picture of the year: the folder
    // each picture lies in (the text up to its last "/", which `rtrim` with
    // every other character of the text gives), and apart the few paths not
    // written as the program writes them. The removal's queries repeat these
    // expressions word for word, or SQLite does not use the indexes. The
    // links among the files those rows name are found through the folders'
    // listings, each kept with the folder's identity and change time and
    // listed again only when that moves; the links' names are joined with
    // "/", which no name holds.
    c.exec("CREATE TABLE folder_links (folder TEXT PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER NOT NULL, "
           "changed INTEGER NOT NULL, links TEXT NOT NULL) WITHOUT ROWID");
    for (const char* table : {"observations", "screen_cards"})
        c.exec(fmt::format(R"SQL(
CREATE INDEX idx_{0}_picture_folder ON {0}(rtrim(screenshot_path, replace(screenshot_path, '/', '')))
    WHERE screenshot_path IS NOT NULL;
CREATE INDEX idx_{0}_odd_picture ON {0}(screenshot_path)
    WHERE screenshot_path IS NOT NULL AND (typeof(screenshot_path) <> 'text'
        OR instr(CAST(screenshot_path AS BLOB), x'00') > 0 OR screenshot_path NOT GLOB '/?*'
        OR screenshot_path GLOB '*/' OR screenshot_path GLOB '*//*' OR screenshot_path GLOB '*/./*'
        OR screenshot_path GLOB '*/../*' OR screenshot_path GLOB '*/.' OR screenshot_path GLOB '*/..');
)SQL",
                           table));
}

void v33BytePictureFolders(Connection& c) {
    // `rtrim` reads its set as UTF-8 characters: with the path's own bytes as
    // the set, a lead byte before a "/" took the byte after it as its own,
    // and a Latin-1 path got no folder. Now every byte but "/" and NUL stands
    // in the set alone. A listing taken within the two seconds after its
    // folder last changed is not trusted, as a change in the same second may
    // leave a coarse change time where it was; the listings kept so far have
    // no time and are each taken again once.
    c.exec("ALTER TABLE folder_links ADD COLUMN listed INTEGER NOT NULL DEFAULT 0");
    // Every byte but "/" and NUL, each a character of its own to `rtrim`.
    constexpr const char* kEveryOtherByte =
        "67706A2E303132333435363738395FC001C102C203C304C405C506C607C708C809C90ACA0BCB0CCC0DCD0ECE0FCF10D011D112D213D3"
        "14D415D516D617D718D819D91ADA1BDB1CDC1DDD1EDE1FDF20E021E122E223E324E425E526E627E728E829E92AEA2BEB2CEC2DED3AEE"
        "3BEF3CF03DF13EF23FF340F441F542F643F744F845F946FA47FB48FC49FD4AFE4BFF4C4D4E4F505152535455565758595A5B5C5D5E60"
        "61626364656668696B6C6D6E6F7172737475767778797A7B7C7D7E7F808182838485868788898A8B8C8D8E8F90919293949596979899"
        "9A9B9C9D9E9FA0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
    for (const char* table : {"observations", "screen_cards"})
        c.exec(fmt::format(R"SQL(
DROP INDEX idx_{0}_picture_folder;
CREATE INDEX idx_{0}_picture_folder ON {0}(rtrim(screenshot_path, x'{1}'))
    WHERE screenshot_path IS NOT NULL;
)SQL",
                           table, kEveryOtherByte));
}

void v34ReferenceIndexes(Connection& c) {
    // With foreign keys on, each observation an erase or a prune deleted had
    // every download's event read for one still naming it: a task of
    // thousands of rows held every collector's write for a minute. The
    // pictures' indexes hold every row: kept to the rows with a picture, as
    // the odd pictures' index is, SQLite would read the odd ones through
    // them, every picture of the year, instead of through their own. The
    // same erase asks of every resource whether an edge of a few kinds still
    // reaches it: by target alone, it read every other edge of a page seen
    // in thousands of sessions.
    c.exec(R"SQL(
CREATE INDEX idx_file_events_observation ON file_events(observation_id);
CREATE INDEX idx_library_project_sources_item ON library_project_sources(item_id);
CREATE INDEX idx_library_conversation_sources_item ON library_conversation_sources(item_id);
CREATE INDEX idx_observations_picture ON observations(screenshot_path);
CREATE INDEX idx_screen_cards_picture ON screen_cards(screenshot_path);
CREATE INDEX idx_edges_dst_type ON edges(dst, type);
)SQL");
}

ShortWordFill fillShortWordIndexes(Connection& c, double budgetSeconds, std::size_t budgetBytes) {
    const auto start = std::chrono::steady_clock::now();
    const auto spent = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= budgetSeconds;
    };
    ShortWordFill filled;
    // Row by row, so that a slice ends at its budget whatever the rows'
    // size: a row of a recording's transcript costs a hundred short titles.
    bool more = true;
    while (more) {
        std::string name;
        std::int64_t done = 0, boundary = 0;
        {
            auto q = c.prepare("SELECT name, done, boundary FROM short_word_fill ORDER BY name LIMIT 1");
            if (!q.step()) break;
            name = q.text(0);
            done = q.int64(1);
            boundary = q.int64(2);
        }
        const auto& sources = fillSources();
        const auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.index == name; });
        if (source == sources.end()) {
            c.run("DELETE FROM short_word_fill WHERE name = ?", name);
            continue;
        }
        auto rows = c.prepare(source->rows);
        rows.bindAll(done, boundary);
        auto insert = c.prepare(fmt::format("INSERT INTO {}(rowid, text) VALUES (?, ?)", name));
        bool finished = true;
        while (rows.step()) {
            const auto text = rows.optText(1);
            insert.reset();
            insert.bindAll(rows.int64(0), text);
            insert.run();
            ++filled.rows;
            done = rows.int64(0);
            filled.bytes += text ? text->size() : 0;
            if (filled.bytes >= budgetBytes || spent()) {
                finished = done >= boundary;
                more = false;
                break;
            }
        }
        if (finished) c.run("DELETE FROM short_word_fill WHERE name = ?", name);
        else c.run("UPDATE short_word_fill SET done = ? WHERE name = ?", done, name);
        if (spent()) break;
    }
    return filled;
}

std::vector<std::string> pendingShortWordIndexes(Connection& c) {
    std::vector<std::string> out;
    auto q = c.prepare("SELECT name FROM short_word_fill ORDER BY name");
    while (q.step()) out.push_back(q.text(0));
    return out;
}

std::int64_t shortWordRowsLeft(Connection& c) {
    std::int64_t left = 0;
    for (const auto& source : fillSources()) {
        auto q = c.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE id > (SELECT done FROM short_word_fill WHERE name "
                                       "= ?1) AND id <= (SELECT boundary FROM short_word_fill WHERE name = ?1)",
                                       source.ids));
        q.bind(1, source.index);
        if (q.step()) left += q.int64(0);
    }
    return left;
}

}  // namespace tessaloom::Migrations

namespace tessaloom::Migrations {

namespace {

// Folds one resource node into another that has the same page's key: its
// links move over (a link both had adds its weight and hits and widens its
// span), and the folded node goes.
void foldResource(std::int64_t from, std::int64_t into, Connection& c) {
    constexpr const char* kAddOnConflict =
        " ON CONFLICT(src, dst, type) DO UPDATE SET "
        "props = json_patch(excluded.props, edges.props), "
        "weight = edges.weight + excluded.weight, "
        "hits = edges.hits + excluded.hits, "
        "first_at = MIN(edges.first_at, excluded.first_at), "
        "last_at = MAX(edges.last_at, excluded.last_at)";
    c.run(std::string("INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at) "
                      "SELECT ?1, dst, type, props, weight, hits, first_at, last_at FROM edges "
                      "WHERE src = ?2 AND dst NOT IN (?1, ?2) ORDER BY id") +
              kAddOnConflict,
          into, from);
    c.run(std::string("INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at) "
                      "SELECT src, ?1, type, props, weight, hits, first_at, last_at FROM edges "
                      "WHERE dst = ?2 AND src NOT IN (?1, ?2) ORDER BY id") +
              kAddOnConflict,
          into, from);
    c.run("DELETE FROM edges WHERE src = ?1 OR dst = ?1", from);
    c.run("UPDATE nodes SET created_at = MIN(created_at, (SELECT created_at FROM nodes WHERE id = ?1)), "
          "updated_at = MAX(updated_at, (SELECT updated_at FROM nodes WHERE id = ?1)) WHERE id = ?2",
          from, into);
    c.run("DELETE FROM nodes WHERE id = ?", from);
}

}  // namespace

void v26ResourceKeyCredentials(Connection& c) {
    // A page's key was made from its normalised address, and a route
    // fragment ("#/callback?code=…") once kept its parameters' values. The
    // addresses themselves lost them in the step before, so the next batch
    // would file the same page under the clean key: the old node takes that
    // key, or folds into the node that already has it. The usage ledger and
    // the stored judge exchanges name pages by the same key.
    struct Renamed {
        std::int64_t id;
        std::string key, clean;
    };
    std::vector<Renamed> renamed;
    {
        auto q = c.prepare("SELECT id, key FROM nodes WHERE label = 'Resource' "
                           "AND (instr(key, '?') OR instr(key, '#') OR instr(key, '@')) ORDER BY id");
        while (q.step()) {
            std::string key = q.text(1);
            std::string clean = URLCredentials::stripped(key);
            if (clean != key) renamed.push_back({q.int64(0), std::move(key), std::move(clean)});
        }
    }
    for (const auto& r : renamed) {
        if (auto into = c.scalarInt("SELECT id FROM nodes WHERE label = 'Resource' AND key = ?", r.clean))
            foldResource(r.id, *into, c);
        else
            c.run("UPDATE nodes SET key = ? WHERE id = ?", r.clean, r.id);

        c.run("INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, hits, "
              "frozen) SELECT day, task_key, target_kind, ?1, seconds, first_at, last_at, hits, frozen "
              "FROM usage_ledger WHERE target_kind = 'resource' AND target_key = ?2 "
              "ON CONFLICT(day, task_key, target_kind, target_key) DO UPDATE SET "
              "seconds = usage_ledger.seconds + excluded.seconds, "
              "first_at = MIN(usage_ledger.first_at, excluded.first_at), "
              "last_at = MAX(usage_ledger.last_at, excluded.last_at), "
              "hits = usage_ledger.hits + excluded.hits, "
              "frozen = MAX(usage_ledger.frozen, excluded.frozen)",
              r.clean, r.key);
        c.run("DELETE FROM usage_ledger WHERE target_kind = 'resource' AND target_key = ?", r.key);
    }
    if (renamed.empty()) return;
    // A longer key first, so that a key that begins another is not replaced
    // inside it.
    std::sort(renamed.begin(), renamed.end(),
              [](const Renamed& a, const Renamed& b) { return a.key.size() > b.key.size(); });

    // Most stored exchanges were pruned long ago; the rest are read once.
    for (const char* column : {"user_prompt", "raw_response", "llm_patch", "applied_patch"}) {
        std::vector<std::pair<std::int64_t, std::string>> changed;
        auto q = c.prepare(fmt::format("SELECT id, {0} FROM batches WHERE instr({0}, '#') OR instr({0}, '?') "
                                       "OR instr({0}, '@')",
                                       column));
        while (q.step()) {
            std::string text = q.text(1);
            bool touched = false;
            for (const auto& r : renamed)
                for (auto at = text.find(r.key); at != std::string::npos; at = text.find(r.key, at + r.clean.size())) {
                    text.replace(at, r.key.size(), r.clean);
                    touched = true;
                }
            if (touched) changed.emplace_back(q.int64(0), std::move(text));
        }
        auto update = c.prepare(fmt::format("UPDATE batches SET {0} = ? WHERE id = ?", column));
        for (const auto& [id, text] : changed) {
            update.reset();
            update.bindAll(text, id);
            update.run();
        }
    }
}

}  // namespace tessaloom::Migrations
