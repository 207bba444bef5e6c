#include "TessaloomCore/Storage/Migrations.hpp"

namespace tessaloom::Migrations {

std::vector<MigrationStep> steps() {
    // The order is binding: identifiers are not sorted, and the two "v17"
    // steps both run. Steps marked true only add.
    return {
        {"v1", v1},
        {"v2-batch-prompts", v2BatchPrompts},
        {"v3-readable-views", v3ReadableViews},
        {"v4-chat-messages", v4ChatMessages},
        {"v5-chat-batch", v5ChatBatch},
        {"v6-file-suggestions", v6FileSuggestions},
        {"v7-row-tasks", v7RowTasks},
        {"v8-off-task", v8OffTask},
        {"v9-task-reason", v9TaskReason},
        {"v10-screen-cards", v10ScreenCards},
        {"v11-context-chat", v11ContextChat},
        {"v12-chat-projects", v12ChatProjects},
        {"v13-project-library", v13ProjectLibrary},
        {"v14-complete-chat-search", v14CompleteChatSearch},
        {"v15-consolidation", v15Consolidation},
        {"v16-recordings", v16Recordings},
        {"v17-chat-pins", v17ChatPins},
        {"v17-event-suggestions", v17EventSuggestions},
        {"v18-review-proposals", v18ReviewProposals},
        {"v19-chat-skills", v19ChatSkills},
        {"v20-chat-skill-deletions", v20ChatSkillDeletions},
        {"v21-chat-skill-pins", v21ChatSkillPins},
        {"v22-file-suggestion-moves", v22FileSuggestionMoves},
        {"v23-observation-text-index", v23ObservationTextIndex, true},
        {"v24-context-search-indexes", v24ContextSearchIndexes, true},
        {"v25-address-credentials", v25AddressCredentials},
        {"v26-resource-key-credentials", v26ResourceKeyCredentials},
        {"v27-short-word-indexes", v27ShortWordIndexes, true},
        {"v28-more-short-word-indexes", v28MoreShortWordIndexes, true},
        {"v29-year-scale-reads", v29YearScaleReads, true},
        {"v30-graph-write-indexes", v30GraphWriteIndexes, true},
        {"v31-files-to-remove", v31FilesToRemove, true},
        {"v32-named-path-folders", v32NamedPathFolders, true},
        {"v33-byte-picture-folders", v33BytePictureFolders},
        {"v34-reference-indexes", v34ReferenceIndexes, true},
    };
}

void v1(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE text_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hash TEXT NOT NULL UNIQUE,
    source TEXT NOT NULL,
    text TEXT NOT NULL,
    created_at REAL NOT NULL
);
CREATE TABLE batches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at REAL NOT NULL,
    finished_at REAL,
    from_obs INTEGER,
    to_obs INTEGER,
    row_count INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL,
    model TEXT,
    prompt_tokens INTEGER NOT NULL DEFAULT 0,
    completion_tokens INTEGER NOT NULL DEFAULT 0,
    error TEXT,
    raw_response TEXT,
    stats TEXT
);
CREATE TABLE observations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts REAL NOT NULL,
    trigger_kind TEXT NOT NULL,
    app_bundle TEXT NOT NULL,
    app_name TEXT NOT NULL,
    window_title TEXT,
    url TEXT,
    doc_path TEXT,
    text_id INTEGER REFERENCES text_snapshots(id),
    screenshot_path TEXT,
    batch_id INTEGER REFERENCES batches(id)
);
CREATE INDEX idx_observations_batch_ts ON observations(batch_id, ts);
CREATE INDEX idx_observations_ts ON observations(ts);
CREATE TABLE file_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts REAL NOT NULL,
    path TEXT NOT NULL,
    kind TEXT NOT NULL,
    origin_url TEXT,
    observation_id INTEGER REFERENCES observations(id)
);
CREATE TABLE idle_spans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    start_ts REAL NOT NULL,
    end_ts REAL
);
CREATE TABLE nodes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    label TEXT NOT NULL,
    key TEXT NOT NULL,
    subtype TEXT,
    title TEXT NOT NULL DEFAULT '',
    props TEXT NOT NULL DEFAULT '{}',
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    UNIQUE(label, key)
);
CREATE INDEX idx_nodes_label ON nodes(label);
CREATE TABLE edges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    src INTEGER NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
    dst INTEGER NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
    type TEXT NOT NULL,
    props TEXT NOT NULL DEFAULT '{}',
    weight REAL NOT NULL DEFAULT 0,
    hits INTEGER NOT NULL DEFAULT 1,
    first_at REAL NOT NULL,
    last_at REAL NOT NULL,
    UNIQUE(src, dst, type)
);
CREATE INDEX idx_edges_src ON edges(src);
CREATE INDEX idx_edges_dst ON edges(dst);
)SQL");
}

void v2BatchPrompts(Connection& c) {
    c.exec(R"SQL(
ALTER TABLE batches ADD COLUMN system_prompt TEXT;
ALTER TABLE batches ADD COLUMN user_prompt TEXT;
ALTER TABLE batches ADD COLUMN llm_patch TEXT;
ALTER TABLE batches ADD COLUMN applied_patch TEXT;
)SQL");
}

void v3ReadableViews(Connection& c) {
    c.exec(R"SQL(
CREATE VIEW v_rows AS
SELECT o.id,
       datetime(o.ts, 'unixepoch', 'localtime') AS time,
       o.trigger_kind, o.app_name, o.app_bundle, o.window_title, o.url, o.doc_path,
       t.source AS text_source, t.text, o.screenshot_path, o.batch_id
FROM observations o
LEFT JOIN text_snapshots t ON t.id = o.text_id;

CREATE VIEW v_batches AS
SELECT id,
       datetime(started_at, 'unixepoch', 'localtime') AS time,
       status, model, row_count, prompt_tokens, completion_tokens, error,
       user_prompt, llm_patch, applied_patch, system_prompt, stats, from_obs, to_obs
FROM batches;

CREATE VIEW v_nodes AS
SELECT id, label, subtype, title, key, props,
       datetime(created_at, 'unixepoch', 'localtime') AS created,
       datetime(updated_at, 'unixepoch', 'localtime') AS updated
FROM nodes;

CREATE VIEW v_edges AS
SELECT e.id,
       s.label AS from_label, s.title AS from_title,
       e.type,
       d.label AS to_label, d.title AS to_title,
       e.weight, e.hits, e.props,
       datetime(e.last_at, 'unixepoch', 'localtime') AS last_at
FROM edges e
JOIN nodes s ON s.id = e.src
JOIN nodes d ON d.id = e.dst;

CREATE VIEW v_sessions AS
SELECT s.id,
       t.title AS task,
       datetime(json_extract(s.props, '$.start'), 'unixepoch', 'localtime') AS start_time,
       datetime(json_extract(s.props, '$.end'), 'unixepoch', 'localtime') AS end_time,
       json_extract(s.props, '$.active_seconds') AS active_seconds,
       json_extract(s.props, '$.summary') AS summary
FROM nodes s
JOIN edges e ON e.src = s.id AND e.type = 'PART_OF'
JOIN nodes t ON t.id = e.dst
WHERE s.label = 'Session';
)SQL");
}

void v4ChatMessages(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE chat_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts REAL NOT NULL,
    tool TEXT NOT NULL,
    session_id TEXT NOT NULL,
    cwd TEXT,
    text TEXT NOT NULL,
    ingested_at REAL NOT NULL,
    UNIQUE(tool, session_id, ts)
);
CREATE INDEX idx_chat_messages_ts ON chat_messages(ts);
CREATE TABLE chat_cursors (
    path TEXT PRIMARY KEY,
    offset INTEGER NOT NULL
);
CREATE VIEW v_chats AS
SELECT id, datetime(ts, 'unixepoch', 'localtime') AS time, tool, session_id, cwd, text
FROM chat_messages;
)SQL");
}

void v5ChatBatch(Connection& c) {
    c.exec(R"SQL(
ALTER TABLE chat_messages ADD COLUMN batch_id INTEGER REFERENCES batches(id);
CREATE INDEX idx_chat_messages_batch ON chat_messages(batch_id, ts);
)SQL");
}

void v6FileSuggestions(Connection& c) {
    c.exec(R"SQL(
CREATE TABLE file_suggestions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts REAL NOT NULL,
    path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    origin_url TEXT,
    suggested_folder TEXT NOT NULL,
    confidence REAL NOT NULL,
    reason TEXT,
    source TEXT NOT NULL,
    status TEXT NOT NULL,
    moved_to TEXT,
    decided_at REAL,
    context TEXT
);
CREATE INDEX idx_file_suggestions_status ON file_suggestions(status, ts);
CREATE TABLE folder_prefs (
    key TEXT PRIMARY KEY,
    folder TEXT NOT NULL,
    count INTEGER NOT NULL DEFAULT 1,
    updated_at REAL NOT NULL
);
CREATE VIEW v_file_suggestions AS
SELECT id, datetime(ts, 'unixepoch', 'localtime') AS time, file_name, origin_url,
       suggested_folder, confidence, reason, source, status, moved_to
FROM file_suggestions;
)SQL");
}

void v7RowTasks(Connection& c) {
    c.exec(R"SQL(
ALTER TABLE observations ADD COLUMN task_id INTEGER;
ALTER TABLE observations ADD COLUMN resource_relevant INTEGER NOT NULL DEFAULT 1;
ALTER TABLE chat_messages ADD COLUMN task_id INTEGER;
CREATE INDEX idx_observations_task ON observations(task_id);
CREATE VIEW v_row_tasks AS
SELECT o.id, datetime(o.ts, 'unixepoch', 'localtime') AS time,
       o.app_name, o.window_title, o.url, o.doc_path,
       n.title AS task, o.resource_relevant, o.batch_id
FROM observations o
LEFT JOIN nodes n ON n.id = o.task_id;
)SQL");
}

void v8OffTask(Connection& c) {
    c.exec("ALTER TABLE observations ADD COLUMN off_task INTEGER NOT NULL DEFAULT 0;");
}

void v9TaskReason(Connection& c) {
    c.exec(R"SQL(
ALTER TABLE observations ADD COLUMN task_reason TEXT;
DROP VIEW IF EXISTS v_row_tasks;
CREATE VIEW v_row_tasks AS
SELECT o.id, datetime(o.ts, 'unixepoch', 'localtime') AS time,
       o.app_name, o.window_title, o.url, o.doc_path,
       CASE WHEN o.off_task = 1 THEN '(이탈)' ELSE n.title END AS task,
       o.task_reason AS reason,
       o.resource_relevant, o.batch_id
FROM observations o
LEFT JOIN nodes n ON n.id = o.task_id;
)SQL");
}

void v10ScreenCards(Connection& c) {
    c.exec(R"SQL(
ALTER TABLE observations ADD COLUMN screen_hash INTEGER;
ALTER TABLE observations ADD COLUMN card_id INTEGER;
CREATE TABLE screen_cards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts_start REAL NOT NULL,
    ts_end REAL NOT NULL,
    screen_hash INTEGER NOT NULL,
    screenshot_path TEXT,
    app_bundle TEXT NOT NULL,
    app_name TEXT NOT NULL,
    window_title TEXT,
    uri TEXT,
    activity TEXT NOT NULL,
    content TEXT NOT NULL,
    kind TEXT NOT NULL,
    entities TEXT NOT NULL DEFAULT '{}',
    batch_id INTEGER,
    created_at REAL NOT NULL
);
CREATE INDEX idx_screen_cards_ts ON screen_cards(ts_start);
CREATE INDEX idx_observations_card ON observations(card_id);
CREATE VIRTUAL TABLE screen_cards_fts USING fts5(
    activity, content, entities, window_title, uri, app_name,
    content='screen_cards', content_rowid='id', tokenize='trigram'
);
CREATE TRIGGER screen_cards_ai AFTER INSERT ON screen_cards BEGIN
    INSERT INTO screen_cards_fts(rowid, activity, content, entities, window_title, uri, app_name)
    VALUES (new.id, new.activity, new.content, new.entities, new.window_title, new.uri, new.app_name);
END;
CREATE TRIGGER screen_cards_ad AFTER DELETE ON screen_cards BEGIN
    INSERT INTO screen_cards_fts(screen_cards_fts, rowid, activity, content, entities, window_title, uri, app_name)
    VALUES ('delete', old.id, old.activity, old.content, old.entities, old.window_title, old.uri, old.app_name);
END;
CREATE TRIGGER screen_cards_au AFTER UPDATE ON screen_cards BEGIN
    INSERT INTO screen_cards_fts(screen_cards_fts, rowid, activity, content, entities, window_title, uri, app_name)
    VALUES ('delete', old.id, old.activity, old.content, old.entities, old.window_title, old.uri, old.app_name);
    INSERT INTO screen_cards_fts(rowid, activity, content, entities, window_title, uri, app_name)
    VALUES (new.id, new.activity, new.content, new.entities, new.window_title, new.uri, new.app_name);
END;
CREATE VIEW v_cards AS
SELECT id,
       datetime(ts_start, 'unixepoch', 'localtime') AS start,
       datetime(ts_end, 'unixepoch', 'localtime') AS "end",
       app_name, window_title, activity, content, kind, entities, uri
FROM screen_cards;
)SQL");
}

}  // namespace tessaloom::Migrations
