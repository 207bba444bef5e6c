#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/ShortWordIndexFill.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/BigramIndexCheck.hpp"
#include "support/EarlierStore.hpp"
#include "support/TestSupport.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

using namespace tessaloom;
using tessaloom::testing::TempDatabase;
using tessaloom::testing::TempDir;
using tessaloom::testing::schemaOf;
using tessaloom::testing::stepsBefore;

namespace {

using Names = std::vector<std::string>;

// A database as an older release left it: the first `applied` steps run and
// recorded, then `seed` writes the rows that release had.
std::string databaseStoppedAt(const TempDir& dir, std::size_t applied,
                              const std::function<void(Connection&)>& seed = {}) {
    const auto file = (dir / ("stopped-at-" + std::to_string(applied) + ".sqlite")).string();
    tessaloom::testing::makeStoreStoppedAt(file, applied, seed);
    return file;
}

Names columnsOf(TLDatabase& db, const std::string& name) {
    return db.read([&](Connection& c) {
        Names out;
        auto q = c.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
        q.bind(1, name);
        while (q.step()) out.push_back(q.text(0));
        return out;
    });
}

std::int64_t count(TLDatabase& db, const std::string& sql, const std::optional<std::string>& arg = std::nullopt) {
    return db.read([&](Connection& c) {
        auto q = c.prepare(sql);
        if (arg) q.bind(1, *arg);
        q.step();
        return q.int64(0);
    });
}

std::int64_t matches(TLDatabase& db, const std::string& fts, const std::string& word) {
    return count(db, "SELECT COUNT(*) FROM " + fts + " WHERE " + fts + " MATCH ?", "\"" + word + "\"");
}

Names texts(TLDatabase& db, const std::string& sql) {
    return db.read([&](Connection& c) {
        Names out;
        auto q = c.prepare(sql);
        while (q.step()) out.push_back(q.optText(0).value_or("<null>"));
        return out;
    });
}

void writeFile(const std::filesystem::path& p, const std::string& content) { std::ofstream(p) << content; }

// Rows of an index without positions that hold every trigram of an ASCII `word`.
std::int64_t trigramMatches(TLDatabase& db, const std::string& fts, const std::string& word) {
    std::string query;
    for (std::size_t i = 0; i + 3 <= word.size(); ++i) query += (i ? " AND \"" : "\"") + word.substr(i, 3) + "\"";
    return count(db, "SELECT COUNT(*) FROM " + fts + " WHERE " + fts + " MATCH ?", query);
}

}  // namespace

TEST(FeatureMigrations, createTheTablesViewsAndColumnsTheStoresUse) {
    TempDatabase t;
    auto& db = t.get();
    struct Case {
        const char* name;
        Names columns;
    };
    const Case cases[] = {
        // chat
        {"app_conversations", {"id", "updated_at", "payload", "project_id", "pinned_at"}},
        {"app_messages", {"id", "conversation_id", "created_at", "payload"}},
        {"app_automations", {"id", "payload"}},
        {"nodes_chat_fts", {"title", "key", "props"}},
        {"text_snapshots_chat_fts", {"text"}},
        {"chat_messages_chat_fts", {"text", "cwd"}},
        {"app_messages_fts", {"message_id", "text"}},
        {"app_chat_skills", {"id", "payload"}},
        {"app_deleted_skills", {"id"}},
        {"app_chat_skill_pins", {"id", "position"}},
        // projects and library
        {"app_projects", {"id", "updated_at", "payload"}},
        {"project_tasks", {"task_id", "project_id"}},
        {"project_proposals", {"id", "payload"}},
        {"project_reviewed", {"item_id", "decision"}},
        {"app_library", {"id", "created_at", "origin_id", "payload", "text"}},
        {"library_deleted_origins", {"origin_id"}},
        {"library_project_sources", {"project_id", "item_id"}},
        {"library_conversation_sources", {"conversation_id", "item_id"}},
        // consolidation
        {"usage_ledger",
         {"day", "task_key", "target_kind", "target_key", "seconds", "first_at", "last_at", "hits", "frozen"}},
        {"digests",
         {"id", "level", "period", "period_start", "period_end", "tz", "task_key", "title", "body", "structured",
          "metrics", "anchors", "status", "model", "prompt_version", "input_hash", "attempts", "created_at",
          "verified_at"}},
        {"digests_fts", {"title", "body"}},
        {"consolidation_state", {"key", "value"}},
        {"retention_pins", {"id", "kind", "key", "created_at"}},
        {"prompt_blobs", {"hash", "text"}},
        {"batches",
         {"id", "started_at", "finished_at", "from_obs", "to_obs", "row_count", "status", "model", "prompt_tokens",
          "completion_tokens", "error", "raw_response", "stats", "system_prompt", "user_prompt", "llm_patch",
          "applied_patch", "system_prompt_hash"}},
        {"v_batches",
         {"id", "time", "status", "model", "row_count", "prompt_tokens", "completion_tokens", "error", "user_prompt",
          "llm_patch", "applied_patch", "system_prompt", "stats", "from_obs", "to_obs"}},
        {"v_ledger", {"day", "task", "target_kind", "target_key", "seconds", "hits", "frozen"}},
        {"v_digests", {"id", "level", "period", "task_key", "title", "status", "body", "created"}},
        // recordings, calendar, review
        {"recordings",
         {"id", "started_at", "ended_at", "duration", "audio_path", "audio_deleted_at", "text_path", "title", "summary",
          "transcript", "status", "error", "ready_at", "batch_id", "task_id", "suggestion_id"}},
        {"recordings_fts", {"title", "summary", "transcript"}},
        {"event_suggestions",
         {"id", "title", "day", "start_ts", "end_ts", "all_day", "evidence_id", "evidence", "status", "created_at"}},
        {"review_proposals",
         {"id", "kind", "summary", "payload", "signature", "status", "created_at", "decided_at"}},
    };
    for (const auto& c : cases) EXPECT_EQ(columnsOf(db, c.name), c.columns) << c.name;

    const Names triggers = {"nodes_chat_fts_ai", "nodes_chat_fts_ad", "nodes_chat_fts_au",
                            "text_snapshots_chat_fts_ai", "text_snapshots_chat_fts_ad", "text_snapshots_chat_fts_au",
                            "chat_messages_chat_fts_ai", "chat_messages_chat_fts_ad", "chat_messages_chat_fts_au",
                            "app_message_search_ai", "app_message_search_ad", "app_message_search_au",
                            "digests_ai", "digests_ad", "digests_au",
                            "recordings_ai", "recordings_ad", "recordings_au"};
    const Names indices = {"idx_app_messages_conversation", "idx_app_conversations_project", "idx_project_tasks_project",
                           "idx_usage_ledger_task", "idx_digests_task", "idx_recordings_status",
                           "idx_recordings_text_path", "idx_event_suggestions_status", "idx_review_proposals_status"};
    for (const auto& [type, names] : {std::pair{"trigger", triggers}, std::pair{"index", indices}})
        for (const auto& name : names)
            EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = '") + type + "' AND name = ?",
                            name),
                      1)
                << name;
}

TEST(FeatureMigrations, aDatabaseStoppedAtAnEarlierStepEndsWithTheFreshSchema) {
    TempDatabase fresh;
    const auto expected = schemaOf(fresh.get());
    Names all;
    for (const auto& s : TLDatabase::migrator()) all.push_back(s.identifier);
    for (std::size_t stoppedAt : {10u, 14u}) {
        TempDir dir;
        const auto file = databaseStoppedAt(dir, stoppedAt);
        TLDatabase db(file);
        EXPECT_EQ(db.appliedMigrations(), all) << stoppedAt;
        EXPECT_EQ(schemaOf(db), expected) << stoppedAt;
    }
}

TEST(FeatureMigrations, fullTextIndexesFollowInsertUpdateAndDelete) {
    struct Case {
        const char* fts;
        const char* insert;  // stores a row holding "quarterly"
        const char* update;  // replaces it with "planning"
        const char* remove;
    };
    const Case cases[] = {
        {"nodes_chat_fts",
         "INSERT INTO nodes(id, label, key, title, created_at, updated_at) VALUES (1, 'Task', 'k', 'quarterly report', 0, 0)",
         "UPDATE nodes SET title = 'planning' WHERE id = 1", "DELETE FROM nodes WHERE id = 1"},
        {"text_snapshots_chat_fts",
         "INSERT INTO text_snapshots(id, hash, source, text, created_at) VALUES (1, 'h', 'ax', 'quarterly numbers', 0)",
         "UPDATE text_snapshots SET text = 'planning' WHERE id = 1", "DELETE FROM text_snapshots WHERE id = 1"},
        {"chat_messages_chat_fts",
         "INSERT INTO chat_messages(id, ts, tool, session_id, cwd, text, ingested_at) "
         "VALUES (1, 0, 'codex', 's', '/src/quarterly', 'fix tests', 0)",
         "UPDATE chat_messages SET cwd = '/src/planning' WHERE id = 1", "DELETE FROM chat_messages WHERE id = 1"},
        {"digests_fts",
         "INSERT INTO digests(id, level, period, period_start, period_end, tz, task_key, title, body, structured, "
         "metrics, anchors, status, prompt_version, input_hash, created_at) "
         "VALUES (1, 'week', '2025-W10', 0, 1, 'UTC', 't', 'quarterly close', 'b', '{}', '{}', '[]', 'draft', 1, 'h', 0)",
         "UPDATE digests SET title = 'planning' WHERE id = 1", "DELETE FROM digests WHERE id = 1"},
        {"recordings_fts",
         "INSERT INTO recordings(id, started_at, audio_path, status, transcript) "
         "VALUES (1, 0, '', 'ready', '분기 quarterly 회의')",
         "UPDATE recordings SET transcript = 'planning' WHERE id = 1", "DELETE FROM recordings WHERE id = 1"},
    };
    for (const auto& c : cases) {
        TempDatabase t;
        auto& db = t.get();
        db.write([&](Connection& conn) { conn.exec(c.insert); });
        EXPECT_EQ(matches(db, c.fts, "arter"), 1) << c.fts;
        db.write([&](Connection& conn) { conn.exec(c.update); });
        EXPECT_EQ(matches(db, c.fts, "arter"), 0) << c.fts;
        EXPECT_EQ(matches(db, c.fts, "plann"), 1) << c.fts;
        db.write([&](Connection& conn) { conn.exec(c.remove); });
        EXPECT_EQ(matches(db, c.fts, "plann"), 0) << c.fts;
    }
}

TEST(FeatureMigrations, recordSearchIndexesAreBuiltForExistingRows) {
    TempDir dir;
    TLDatabase db(databaseStoppedAt(dir, stepsBefore("v24-context-search-indexes"), [](Connection& c) {
        c.run("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title, url) "
              "VALUES (7, 10, 'focus', 'org.app', '앱', '분기 보고서 초안', 'https://docs.example.com/d/1')");
        c.run("INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c', 0, '{\"title\":\"예산검토 회의록\"}')");
        c.run("INSERT INTO app_messages VALUES ('m', 'c', 10, '{\"status\":\"complete\",\"text\":\"내용\"}')");
    }));
    std::set<std::string> found;
    // Queries of long words only: both are looked up in the new indexes.
    for (const char* query : {"docs.example", "예산검토"})
        for (const auto& source : ContextSearch(db, std::nullopt, {}, true).search(query, 0, 100)) found.insert(source.id);
    EXPECT_EQ(found, (std::set<std::string>{"observation:7", "message:m"}));
}

// The short-word indexes take in the rows a database already had when the
// step ran, filled after start-up a slice at a time and on again after the
// program stopped half way, then follow every insert, update and delete,
// including a message that becomes complete or stops being so, a renamed
// message and the messages a deleted conversation takes along. Writes that
// come while the fill is under way reach rows filled, rows still to fill and
// new rows alike. Until an index is full, search reads its table and
// answers the same.
TEST(FeatureMigrations, shortWordIndexesHoldTheRowsThereAndFollowEveryWrite) {
    TempDir dir;
    const auto file = databaseStoppedAt(dir, stepsBefore("v27-short-word-indexes"), [](Connection& c) {
        c.exec(R"SQL(
INSERT INTO text_snapshots(id, hash, source, text, created_at) VALUES (1, 'a', 'ax', '휴가 신청서', 0), (2, 'b', 'ax', 'Draft EDIT', 0);
INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title, url, doc_path, text_id) VALUES
    (1, 1, 'focus', 'a', '앱', '휴가 계획', NULL, NULL, 1),
    (2, 2, 'focus', 'a', '앱', NULL, 'https://ex.com/Ed', '/home/문서/가', 2);
INSERT INTO screen_cards(id, ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, kind, created_at, uri)
    VALUES (1, 1, 2, 1, 'a', '앱', '휴가 신청', '내용 ED', 'page', 0, 'https://ex.com/가');
INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c', 0, json_object('title', '대화')), ('d', 0, '{}');
INSERT INTO app_messages VALUES
    ('m1', 'c', 1, json_object('status', 'complete', 'text', '휴가 가요',
                               'artifacts', json_array(json_object('title', 'Ed', 'content', '본문')))),
    ('m2', 'c', 2, json_object('status', 'streaming', 'text', '휴가 중')),
    ('m3', 'd', 3, json_object('status', 'complete', 'text', '신청 본문'));
INSERT INTO nodes(id, label, key, title, props, created_at, updated_at) VALUES
    (1, 'Topic', 'topic:1', '휴가 계획', '{}', 1, 1), (2, 'Topic', 'topic:2', '본문', '{"note":"Ed"}', 2, 2);
INSERT INTO chat_messages(id, ts, tool, session_id, cwd, text, ingested_at) VALUES (1, 1, 'claude', 's', '/home/가', '휴가 신청', 0);
)SQL");
    });
    auto db = std::make_unique<TLDatabase>(file);
    const auto pending = [&] { return db->read([](Connection& c) { return Migrations::pendingShortWordIndexes(c); }); };
    const auto fillSlice = [&] { db->write([](Connection& c) { Migrations::fillShortWordIndexes(c, 0, 1); }); };
    const auto answers = [&](const std::string& query) {
        std::set<std::string> out;
        for (const auto& s : ContextSearch(*db, std::nullopt, {}, true).search(query, 0, 100)) out.insert(s.id);
        return out;
    };
    EXPECT_EQ(pending(), (Names{"app_conversation_titles_bigrams", "app_messages_bigrams", "chat_messages_bigrams",
                                "nodes_bigrams", "observations_place_bigrams", "screen_cards_bigrams",
                                "text_snapshots_bigrams"}));
    const std::vector<std::string> pairs = {"휴가", "ed", " 가", "본문", "신청", "ex", "가", "E"};

    // Halfway: the conversation's title, the messages, the coding
    // assistant's message and one node are in; then the writes; then the
    // program stops.
    for (int i = 0; i < 5; ++i) fillSlice();
    EXPECT_EQ(pending(), (Names{"nodes_bigrams", "observations_place_bigrams", "screen_cards_bigrams",
                                "text_snapshots_bigrams"}));
    db->write([](Connection& c) {
        c.exec(R"SQL(
INSERT INTO text_snapshots(id, hash, source, text, created_at) VALUES (3, 'c', 'ax', '본문 신청', 0);
UPDATE text_snapshots SET text = '다른 글' WHERE id = 1;
UPDATE observations SET text_id = NULL WHERE id = 2;
DELETE FROM text_snapshots WHERE id = 2;
INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title) VALUES (3, 3, 'focus', 'a', '앱', 'EX 본문');
UPDATE observations SET window_title = '다른 창', url = 'https://휴가.example' WHERE id = 1;
UPDATE observations SET doc_path = NULL WHERE id = 2;
UPDATE screen_cards SET content = '본문', uri = NULL WHERE id = 1;
INSERT INTO screen_cards(id, ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, kind, created_at)
    VALUES (2, 3, 4, 2, 'a', '앱', 'Ed', '신청', 'page', 0);
UPDATE app_messages SET payload = json_set(payload, '$.status', 'complete') WHERE id = 'm2';
UPDATE app_messages SET payload = json_set(payload, '$.status', 'interrupted') WHERE id = 'm1';
UPDATE app_messages SET id = 'm4', payload = json_set(payload, '$.text', 'ED 가요') WHERE id = 'm3';
UPDATE app_conversations SET payload = json_object('title', '휴가 대화') WHERE id = 'd';
INSERT INTO app_conversations(id, updated_at, payload) VALUES ('e', 0, json_object('title', 'Ed 계획'));
UPDATE nodes SET title = '휴가 끝' WHERE id = 1;
UPDATE nodes SET props = '{"note":"가"}' WHERE id = 2;
)SQL");
    });
    db.reset();
    db = std::make_unique<TLDatabase>(file);
    EXPECT_EQ(pending(), (Names{"nodes_bigrams", "observations_place_bigrams", "screen_cards_bigrams",
                                "text_snapshots_bigrams"}));
    const auto throughTables = answers("휴가"), oneThroughTables = answers("가");
    EXPECT_FALSE(throughTables.empty());
    while (!pending().empty()) fillSlice();
    EXPECT_EQ(answers("휴가"), throughTables);
    EXPECT_EQ(answers("가"), oneThroughTables);
    EXPECT_EQ(tessaloom::testing::bigramIndexDifferences(*db, pairs), "");
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM text_snapshots_bigrams WHERE text_snapshots_bigrams MATCH '\"본문\"'"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM app_messages_bigram_rows"), 2);

    db->write([](Connection& c) {
        c.exec("DELETE FROM app_conversations WHERE id = 'c'; DELETE FROM observations WHERE id = 3; "
               "DELETE FROM screen_cards WHERE id = 2; DELETE FROM nodes WHERE id = 1; DELETE FROM chat_messages;");
    });
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM app_messages WHERE conversation_id = 'c'"), 0);
    EXPECT_EQ(tessaloom::testing::bigramIndexDifferences(*db, pairs), "");
}

// A fill that stopped part way has taken in every row up to the last it
// reached, that row included: a write to that row reaches the index at once,
// as it does for every row before it.
TEST(FeatureMigrations, theLastRowAStoppedFillTookFollowsItsWrites) {
    const char* writes[] = {"DELETE FROM text_snapshots WHERE id = 2",
                            "UPDATE text_snapshots SET text = '다른 글' WHERE id = 2"};
    for (const char* write : writes) {
        TempDir dir;
        TLDatabase db(databaseStoppedAt(dir, stepsBefore("v27-short-word-indexes"), [](Connection& c) {
            c.exec("INSERT INTO text_snapshots(id, hash, source, text, created_at) VALUES "
                   "(1, 'a', 'ax', '휴가 신청', 0), (2, 'b', 'ax', '휴가 계획', 0), (3, 'c', 'ax', '휴가 끝', 0)");
        }));
        const auto done = [&] { return count(db, "SELECT done FROM short_word_fill WHERE name = 'text_snapshots_bigrams'"); };
        db.write([](Connection& c) { Migrations::fillShortWordIndexes(c, 0, 1); });
        db.write([](Connection& c) { Migrations::fillShortWordIndexes(c, 0, 1); });
        ASSERT_EQ(done(), 2);
        db.write([&](Connection& c) { c.exec(write); });
        while (!db.read([](Connection& c) { return Migrations::pendingShortWordIndexes(c); }).empty())
            db.write([](Connection& c) { Migrations::fillShortWordIndexes(c, 0, 1); });
        EXPECT_EQ(tessaloom::testing::bigramIndexDifferences(db, {"휴가", "계획", "다른"}), "") << write;
    }
}

// The program fills what a step left on a thread of its own. A filler
// stopped part way keeps what it filled: the next one takes in the rest
// only, and says so in the log.
TEST(FeatureMigrations, shortWordIndexesAreFilledOnAThreadOfTheirOwn) {
    constexpr std::int64_t kRows = 3000;
    const auto waitFor = [](const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120); !done();) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    // Each row holds 3 KB of text: a slice takes in a megabyte of them at
    // the most, and the whole fill takes many slices.
    static_assert(kRows * 3000 >= 8 * ShortWordIndexFill::Pace::kMostBytes);
    const auto seed = [](Connection& c) {
        std::string filler;
        while (filler.size() < 3000) filler += " 보고서";
        c.exec("BEGIN");
        auto insert = c.prepare("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, 0)");
        for (std::int64_t i = 1; i <= kRows; ++i) {
            insert.reset();
            insert.bindAll("h" + std::to_string(i), (i % 100 == 7 ? "휴가 신청" : "회의록 " + std::to_string(i)) + filler);
            insert.run();
        }
        c.exec("COMMIT");
    };
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<TLDatabase> db;
    const auto pending = [&] { return db->read([](Connection& c) { return Migrations::pendingShortWordIndexes(c); }); };
    const auto done = [&] { return count(*db, "SELECT COALESCE((SELECT done FROM short_word_fill), -1)"); };
    // The first filler is stopped once a slice of its work is in. Should it
    // have finished by then on a starved machine, it runs again on a new store.
    std::int64_t stoppedAt = 0;
    for (int attempt = 0; stoppedAt == 0; ++attempt) {
        ASSERT_LT(attempt, 20) << "every filler finished before it could be stopped";
        db.reset();
        dir = std::make_unique<TempDir>();
        db = std::make_unique<TLDatabase>(databaseStoppedAt(*dir, stepsBefore("v27-short-word-indexes"), seed));
        ASSERT_EQ(pending(), Names{"text_snapshots_bigrams"});
        {
            ShortWordIndexFill fill(*db);
            ASSERT_TRUE(fill.start());
            ASSERT_TRUE(waitFor([&] { return done() != 0; }));
        }  // stops after the slice under way
        if (!pending().empty()) stoppedAt = done();
    }
    ASSERT_GT(stoppedAt, 0);
    ASSERT_LT(stoppedAt, kRows);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM text_snapshots_bigrams WHERE text_snapshots_bigrams MATCH '\"휴가\"'"),
              (stoppedAt + 93) / 100);

    tessaloom::testing::ScopedEnv logBeside("TESSALOOM_DB", (*dir / "tessaloom.sqlite").c_str());
    AppLog::setTesting(false);
    bool finished = false;
    {
        ShortWordIndexFill fill(*db);
        EXPECT_TRUE(fill.start());
        finished = waitFor([&] { return fill.finished(); });
    }
    AppLog::flush();
    AppLog::setTesting(true);
    ASSERT_TRUE(finished);
    std::ifstream in(*dir / "app.log");
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(log.find(fmt::format("짧은 단어 검색 색인을 만드는 중: 기록 {}개 ", kRows - stoppedAt)), std::string::npos)
        << log;
    EXPECT_NE(log.find(fmt::format("짧은 단어 검색 색인 완료: 기록 {}개,", kRows - stoppedAt)), std::string::npos) << log;
    EXPECT_EQ(pending(), Names{});
    EXPECT_EQ(tessaloom::testing::bigramIndexDifferences(*db, {"휴가", "록 ", "3"}), "");
    EXPECT_FALSE(ShortWordIndexFill(*db).start());
}

// The waiting count starts from the rows a store already had.
TEST(FeatureMigrations, waitingCountStartsFromTheStoredRows) {
    TempDir dir;
    TLDatabase db(databaseStoppedAt(dir, stepsBefore("v29-year-scale-reads"), [](Connection& c) {
        c.exec(R"SQL(
INSERT INTO batches(id, started_at, status) VALUES (1, 0, 'ok');
INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, batch_id) VALUES
    (1, 'focus', 'a', '앱', NULL), (2, 'focus', 'a', '앱', 1), (3, 'focus', 'a', '앱', NULL);
)SQL");
    }));
    EXPECT_EQ(count(db, "SELECT n FROM observation_tallies WHERE name = 'unprocessed'"), 2);
}

// The check reads the index itself, not the map beside it: a delete that
// forgets the index leaves an entry the check names.
TEST(FeatureMigrations, theShortWordCheckSeesWhatAMissingDeleteTriggerLeaves) {
    TempDatabase t;
    auto& db = t.get();
    db.write([](Connection& c) {
        c.exec(R"SQL(
INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c', 0, '{}');
INSERT INTO app_messages VALUES ('m1', 'c', 1, json_object('status', 'complete', 'text', '휴가 가요'));
)SQL");
    });
    ASSERT_EQ(tessaloom::testing::bigramIndexDifferences(db, {"휴가"}), "");
    db.write([](Connection& c) {
        c.exec(R"SQL(
DROP TRIGGER app_messages_bigrams_ad;
CREATE TRIGGER app_messages_bigrams_ad AFTER DELETE ON app_messages BEGIN
    DELETE FROM app_messages_bigram_rows WHERE message_id = old.id;
END;
DELETE FROM app_messages WHERE id = 'm1';
)SQL");
    });
    EXPECT_NE(tessaloom::testing::bigramIndexDifferences(db, {"휴가"}).find("stale index row"), std::string::npos);
}

TEST(FeatureMigrations, messageSearchHoldsExactlyTheCompleteMessages) {
    TempDatabase t;
    auto& db = t.get();
    auto save = [&](const char* id, const nlohmann::json& payload) {
        db.write([&](Connection& c) {
            c.run("INSERT INTO app_messages VALUES (?, 'c1', 0, ?) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload",
                  id, payload.dump());
        });
    };
    auto found = [&](const char* word) {
        return texts(db, std::string("SELECT message_id FROM app_messages_fts WHERE app_messages_fts MATCH '\"") +
                             word + "\"' ORDER BY message_id");
    };
    db.write([](Connection& c) { c.run("INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c1', 0, '{}')"); });

    save("m1", {{"status", "complete"},
                {"text", "deployment checklist"},
                {"artifacts", {{{"title", "release plan"}, {"content", "rollback steps"}}, {{"title", "no content"}}}}});
    save("m2", {{"status", "running"}, {"text", "streaming answer"}});
    EXPECT_EQ(found("deploy"), Names{"m1"});
    EXPECT_EQ(found("rollback"), Names{"m1"});
    EXPECT_EQ(found("release"), Names{"m1"});
    EXPECT_EQ(found("no content"), Names{});  // an artifact without content adds nothing
    EXPECT_EQ(found("streaming"), Names{});

    // The answer that completes enters once; an edit re-indexes it in place.
    save("m2", {{"status", "complete"}, {"text", "streaming answer"}});
    save("m2", {{"status", "complete"}, {"text", "finished answer"}});
    EXPECT_EQ(found("streaming"), Names{});
    EXPECT_EQ(found("answer"), Names{"m2"});

    // A message that stops being complete leaves; a deleted conversation takes its messages along.
    save("m1", {{"status", "failed"}, {"text", "deployment checklist"}});
    EXPECT_EQ(found("deploy"), Names{});
    db.write([](Connection& c) { c.run("DELETE FROM app_conversations WHERE id = 'c1'"); });
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM app_messages_fts"), 0);
}

TEST(FeatureMigrations, recordsStoredBeforeTheSearchStepsAreIndexedWhenTheyRun) {
    TempDir dir;
    {
        TLDatabase db(databaseStoppedAt(dir, 10, [](Connection& c) {
            c.run("INSERT INTO nodes(label, key, title, props, created_at, updated_at) "
                  "VALUES ('Resource', 'url:x', 'x', '{\"note\":\"kubernetes\"}', 0, 0)");
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES ('h', 'ax', 'invoice draft', 0)");
            c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at) VALUES (0, 'codex', 's', 'migrate', 0)");
        }));
        EXPECT_EQ(matches(db, "nodes_chat_fts", "kubern"), 1);
        EXPECT_EQ(matches(db, "text_snapshots_chat_fts", "invoice"), 1);
        EXPECT_EQ(matches(db, "chat_messages_chat_fts", "migr"), 1);
    }
    {
        TLDatabase db(databaseStoppedAt(dir, 13, [](Connection& c) {
            c.run("INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c', 0, '{}')");
            c.run("INSERT INTO app_messages VALUES ('done', 'c', 1, '{\"status\":\"complete\",\"text\":\"budget review\"}')");
            c.run("INSERT INTO app_messages VALUES ('cut', 'c', 2, '{\"status\":\"interrupted\",\"text\":\"budget cut\"}')");
            c.run("INSERT INTO app_messages VALUES ('bare', 'c', 3, '{\"status\":\"complete\"}')");
        }));
        EXPECT_EQ(texts(db, "SELECT message_id FROM app_messages_fts WHERE app_messages_fts MATCH 'budget'"),
                  Names{"done"});
        // A complete message without text is still indexed (with empty text).
        EXPECT_EQ(texts(db, "SELECT message_id || ':' || text FROM app_messages_fts ORDER BY message_id"),
                  (Names{"bare:\n", "done:budget review\n"}));
    }
}

TEST(FeatureMigrations, consolidationMovesBatchPromptsIntoSharedTexts) {
    TempDir dir;
    const std::string korean = "당신은 활동 기록을 업무로 묶는 도우미입니다.";
    TLDatabase db(databaseStoppedAt(dir, 14, [&](Connection& c) {
        const char* insert = "INSERT INTO batches(started_at, status, system_prompt) VALUES (0, 'done', ?)";
        c.run(insert, korean);
        c.run(insert, "abc");
        c.run(insert, korean);
        c.run(insert, std::nullopt);
    }));

    EXPECT_EQ(texts(db, "SELECT hash || '=' || text FROM prompt_blobs ORDER BY text"),
              (Names{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad=abc",
                     Crypto::sha256Hex(korean) + "=" + korean}));
    EXPECT_EQ(texts(db, "SELECT system_prompt FROM batches ORDER BY id"), (Names{"<null>", "<null>", "<null>", "<null>"}));
    EXPECT_EQ(texts(db, "SELECT system_prompt_hash FROM batches ORDER BY id"),
              (Names{Crypto::sha256Hex(korean), Crypto::sha256Hex("abc"), Crypto::sha256Hex(korean), "<null>"}));

    // The view shows the prompt wherever it lives: moved, or still on the row.
    db.write([](Connection& c) {
        c.run("INSERT INTO batches(started_at, status, system_prompt) VALUES (0, 'done', 'kept on the row')");
    });
    EXPECT_EQ(texts(db, "SELECT system_prompt FROM v_batches ORDER BY id"),
              (Names{korean, "abc", korean, "<null>", "kept on the row"}));
}

TEST(FeatureMigrations, chatProjectAndLibraryLinksGoWithTheirOwners) {
    TempDatabase t;
    auto& db = t.get();
    db.write([](Connection& c) {
        c.run("INSERT INTO nodes(id, label, key, title, created_at, updated_at) VALUES (7, 'Task', 't7', 'T', 0, 0)");
        c.run("INSERT INTO app_projects VALUES ('p', 0, '{}')");
        c.run("INSERT INTO app_conversations(id, updated_at, payload, project_id) VALUES ('c', 0, '{}', 'p')");
        c.run("INSERT INTO app_messages VALUES ('m', 'c', 0, '{}')");
        c.run("INSERT INTO project_tasks VALUES (7, 'p')");
        c.run("INSERT INTO app_library VALUES ('i', 0, NULL, '{}', '')");
        c.run("INSERT OR IGNORE INTO library_project_sources VALUES ('p', 'i')");
        c.run("INSERT OR IGNORE INTO library_conversation_sources VALUES ('c', 'i')");
        c.run("INSERT OR IGNORE INTO library_conversation_sources VALUES ('c', 'i')");
    });
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM library_conversation_sources"), 1);

    // A project's deletion frees its conversation and drops its task and library links.
    db.write([](Connection& c) { c.run("DELETE FROM app_projects WHERE id = 'p'"); });
    EXPECT_EQ(texts(db, "SELECT project_id FROM app_conversations"), Names{"<null>"});
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM project_tasks") + count(db, "SELECT COUNT(*) FROM library_project_sources"),
              0);

    db.write([](Connection& c) {
        c.run("INSERT INTO app_projects VALUES ('q', 0, '{}')");
        c.run("INSERT INTO project_tasks VALUES (7, 'q')");
    });
    db.write([](Connection& c) { c.run("DELETE FROM nodes WHERE id = 7"); });
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM project_tasks"), 0);

    db.write([](Connection& c) { c.run("DELETE FROM app_conversations WHERE id = 'c'"); });
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM app_messages") + count(db, "SELECT COUNT(*) FROM library_conversation_sources"),
              0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM app_library"), 1);  // the item stays

    // A link to something that does not exist is refused.
    EXPECT_THROW(db.write([](Connection& c) { c.run("INSERT INTO library_project_sources VALUES ('gone', 'i')"); }),
                 DatabaseError);
}

TEST(FeatureMigrations, uniqueKeysBehindTheStoresUpsertsAndDuplicateRules) {
    TempDatabase t;
    auto& db = t.get();
    struct Case {
        const char* what;
        const char* statement;  // run twice
        const char* check;      // one row with the expected value after both runs
        const char* expected;
    };
    const Case cases[] = {
        {"event suggestions: one per title and day",
         "INSERT OR IGNORE INTO event_suggestions(title, day, start_ts, end_ts, all_day, evidence_id, evidence, status, "
         "created_at)\nVALUES ('회의', '2025-03-01', 0, NULL, 1, NULL, '', 'pending', 0)",
         "SELECT status || COUNT(*) FROM event_suggestions", "pending1"},
        {"retention pins: one per kind and key",
         "INSERT OR IGNORE INTO retention_pins(kind, key, created_at) VALUES ('task', 't', 1)",
         "SELECT kind || COUNT(*) FROM retention_pins", "task1"},
        {"usage ledger: rows of one day, task and target add up",
         "INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, hits, frozen) "
         "VALUES ('2025-03-01', 't', 'app', 'a', 30, 0, 1, 1, 0) "
         "ON CONFLICT(day, task_key, target_kind, target_key) DO UPDATE SET seconds = usage_ledger.seconds + "
         "excluded.seconds",
         "SELECT CAST(SUM(seconds) AS INTEGER) || '/' || COUNT(*) FROM usage_ledger", "60/1"},
        {"digests: one per level, period and task",
         "INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, metrics, "
         "anchors, status, model, prompt_version, input_hash, attempts, created_at, verified_at) "
         "VALUES ('week', '2025-W10', 0, 1, 'UTC', 't', 'x', 'b', '{}', '{}', '[]', 'draft', NULL, 1, 'h', 0, 0, NULL) "
         "ON CONFLICT(level, period, task_key) DO UPDATE SET attempts = digests.attempts + 1 RETURNING id",
         "SELECT attempts || '/' || COUNT(*) FROM digests", "1/1"},
        {"projects: one row per id",
         "INSERT INTO app_projects VALUES ('p', 5, '{}') ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, "
         "updated_at = excluded.updated_at",
         "SELECT updated_at || '/' || COUNT(*) FROM app_projects", "5.0/1"},
        {"review decisions: one per item",
         "INSERT INTO project_reviewed VALUES ('task:1', 'manual') ON CONFLICT(item_id) DO UPDATE SET decision = "
         "excluded.decision",
         "SELECT decision || COUNT(*) FROM project_reviewed", "manual1"},
        {"deleted origins remembered once", "INSERT OR IGNORE INTO library_deleted_origins VALUES ('message:m')",
         "SELECT COUNT(*) FROM library_deleted_origins", "1"},
    };
    for (const auto& c : cases) {
        db.write([&](Connection& conn) {
            for (int i = 0; i < 2; ++i) {
                auto q = conn.prepare(c.statement);
                while (q.step()) {
                }
            }
        });
        EXPECT_EQ(texts(db, c.check), Names{c.expected}) << c.what;
    }

    // Columns left out take the defaults their readers count on.
    db.write([](Connection& c) {
        c.run("INSERT INTO recordings(started_at, audio_path, status) VALUES (0, '', 'recording')");
        c.run("INSERT INTO review_proposals(kind, summary, payload, signature, created_at) VALUES ('laterDone', 's', "
              "'{}', '', 0)");
    });
    EXPECT_EQ(texts(db, "SELECT duration || '|' || transcript || '|' FROM recordings"), Names{"0.0||"});
    EXPECT_EQ(texts(db, "SELECT status FROM review_proposals"), Names{"pending"});

    // One library item per origin.
    db.write([](Connection& c) { c.run("INSERT INTO app_library VALUES ('a', 0, 'artifact-1', '{}', '')"); });
    EXPECT_THROW(db.write([](Connection& c) { c.run("INSERT INTO app_library VALUES ('b', 0, 'artifact-1', '{}', '')"); }),
                 DatabaseError);
}

TEST(FeatureMigrations, freshDatabasePinsTheFirstSixCatalogueSkills) {
    std::ifstream in(Migrations::skillCatalogPath());
    const auto catalogue = nlohmann::json::parse(in);
    Names firstSix;
    for (const auto& skill : catalogue) {
        if (firstSix.size() < 6) firstSix.push_back(skill.at("id").get<std::string>());
        // Every shipped skill names an instruction file that is shipped too.
        const auto file = Migrations::skillCatalogPath().parent_path() / skill.at("instructionFile").get<std::string>();
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
    ASSERT_GT(catalogue.size(), 6u);

    TempDatabase t;
    EXPECT_EQ(texts(t.get(), "SELECT id FROM app_chat_skill_pins ORDER BY position"), firstSix);
    EXPECT_EQ(texts(t.get(), "SELECT group_concat(position) FROM app_chat_skill_pins"), Names{"0,1,2,3,4,5"});
}

TEST(FeatureMigrations, seedingSkillPinsReadsTheWholeCatalogue) {
    auto skill = [](const std::string& id) {
        return nlohmann::json{{"id", id}, {"title", id}, {"icon", "doc"}, {"summary", ""}, {"instructionFile", id + ".md"}};
    };
    nlohmann::json eight = nlohmann::json::array(), two = nlohmann::json::array();
    for (int i = 0; i < 8; ++i) eight.push_back(skill("s" + std::to_string(i)));
    two = {skill("a"), nlohmann::json{{"id", "b"}, {"title", "B"}, {"icon", "x"}, {"summary", "y"},
                                      {"customInstructions", "own"}}};
    auto broken = two;
    broken[1].erase("summary");

    struct Case {
        const char* what;
        std::string content;
        Names pins;
        bool fails;
    };
    const Case cases[] = {
        {"more than six", eight.dump(), {"s0", "s1", "s2", "s3", "s4", "s5"}, false},
        {"fewer than six", two.dump(), {"a", "b"}, false},
        {"an entry that is not a skill", broken.dump(), {}, true},
        {"not a list", R"({"id":"a"})", {}, true},
        {"not JSON", "[", {}, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "catalog.json";
        writeFile(file, c.content);
        auto db = TLDatabase::inMemory();
        auto seed = [&] {
            db->write([&](Connection& conn) {
                conn.exec("DELETE FROM app_chat_skill_pins");
                Migrations::seedSkillPins(conn, file);
            });
        };
        if (c.fails) {
            EXPECT_ANY_THROW(seed()) << c.what;
        } else {
            EXPECT_NO_THROW(seed()) << c.what;
            EXPECT_EQ(texts(*db, "SELECT id FROM app_chat_skill_pins ORDER BY position"), c.pins) << c.what;
        }
    }

    // Without a catalogue the step refuses with the chat's own message.
    TempDir dir;
    auto db = TLDatabase::inMemory();
    try {
        db->write([&](Connection& c) { Migrations::seedSkillPins(c, dir / "catalog.json"); });
        ADD_FAILURE() << "a missing catalogue was accepted";
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.description(), "스킬 목록을 찾을 수 없습니다.");
    }
}

TEST(FeatureMigrations, addressesStoredWithCredentialsLoseThemAndOrdinaryOnesStayAsWritten) {
    struct Case {
        const char* stored;
        const char* expected;  // nullptr: kept byte for byte
    };
    const Case cases[] = {
        {"https://mail.example.com/inbox?access_token=tokQuailfeather7&view=all",
         "https://mail.example.com/inbox?access_token&view=all"},
        {"https://sso.example.com/cb?CODE=codeMarrowlane42#state=stateOakhollow9",
         "https://sso.example.com/cb?CODE#state"},
        {"https://bucket.s3.example.com/f.zip?X-Amz-Signature=sigBramblecrest5&x=1",
         "https://bucket.s3.example.com/f.zip?X-Amz-Signature&x=1"},
        {"https://alice:pwdThistlegrove3@files.example.com/report.pdf", "https://files.example.com/report.pdf"},
        {"https://app.example.com/#/callback?id_token=idtWillowmere8", "https://app.example.com/#/callback?id_token"},
        // Ordinary addresses, including ones the row filter reads.
        {"https://docs.example.com/d/1", nullptr},
        {"HTTPS://Docs.Example.com/a%2Fb?Q=%ED%95%9C&tab=2#Section-3", nullptr},
        {"https://social.example.com/@someone?lang=ko", nullptr},
        {"mailto:someone@example.com?subject=hi", nullptr},
        {"not an address ? # @", nullptr},
    };
    const char* secrets[] = {"tokQuailfeather7", "codeMarrowlane42", "stateOakhollow9", "sigBramblecrest5",
                             "pwdThistlegrove3", "idtWillowmere8"};

    // An answer citing two places, one with a sign-in code in the address.
    const std::string citing =
        R"({"status":"complete","text":"회의록 정리","sources":[{"id":"observation:1","title":"메일","location":)"
        R"("https://mail.example.com/inbox?access_token=tokQuailfeather7&view=all","excerpt":"…"},{"id":"observation:6",)"
        R"("title":"문서","location":"https://docs.example.com/d/1","excerpt":"…"}],"artifacts":[]})";
    const std::string plainCiting =
        R"({"status":"complete", "text":"a \u00e9 1.50","sources":[{"id":"o","title":"t","location":"https://social.example.com/@someone?lang=ko","excerpt":""}]})";

    TempDir dir;
    TLDatabase db(databaseStoppedAt(dir, stepsBefore("v25-address-credentials"), [&](Connection& c) {
        std::int64_t id = 1;
        for (const auto& k : cases) {
            c.run("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title, url) "
                  "VALUES (?, 10, 'focus', 'org.app', '앱', '창', ?)",
                  id, k.stored);
            c.run("INSERT INTO file_events(id, ts, path, kind, origin_url) VALUES (?, 10, '/home/u/f', 'created', ?)", id,
                  k.stored);
            c.run("INSERT INTO file_suggestions(id, ts, path, file_name, origin_url, suggested_folder, confidence, "
                  "source, status) VALUES (?, 10, '/home/u/f', 'f', ?, '/home/u/docs', 0.5, 'llm', 'pending')",
                  id, k.stored);
            c.run("INSERT INTO screen_cards(id, ts_start, ts_end, screen_hash, app_bundle, app_name, uri, activity, "
                  "content, kind, created_at) VALUES (?, 10, 20, 1, 'org.app', '앱', ?, '보기', '내용', 'web', 10)",
                  id, k.stored);
            ++id;
        }
        c.run("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name) VALUES (99, 10, 'focus', 'a', 'A')");
        c.run("INSERT INTO app_conversations(id, updated_at, payload) VALUES ('c', 0, '{}')");
        c.run("INSERT INTO app_messages VALUES ('cited', 'c', 1, ?)", citing);
        c.run("INSERT INTO app_messages VALUES ('plain', 'c', 2, ?)", plainCiting);
    }));

    for (const char* column : {"observations.url", "file_events.origin_url", "file_suggestions.origin_url",
                               "screen_cards.uri"}) {
        const std::string name(column);
        const auto dot = name.find('.');
        const auto stored = texts(db, "SELECT " + name.substr(dot + 1) + " FROM " + name.substr(0, dot) + " ORDER BY id");
        ASSERT_GE(stored.size(), std::size(cases)) << column;
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(stored[i], cases[i].expected ? cases[i].expected : cases[i].stored) << column;
    }
    EXPECT_EQ(texts(db, "SELECT url FROM observations WHERE id = 99"), Names{"<null>"});
    auto expectedCiting = citing;
    expectedCiting.replace(expectedCiting.find("=tokQuailfeather7"), std::string_view("=tokQuailfeather7").size(), "");
    EXPECT_EQ(texts(db, "SELECT payload FROM app_messages ORDER BY created_at"),
              (Names{expectedCiting, plainCiting}));

    // The search indexes lost the old words with the rows and hold the new ones.
    for (const char* secret : secrets) {
        EXPECT_EQ(trigramMatches(db, "observation_places_fts", secret), 0) << secret;
        EXPECT_EQ(matches(db, "screen_cards_fts", secret), 0) << secret;
        EXPECT_TRUE(ContextSearch(db, std::nullopt, {}, true).search(secret, 0, 100).empty()) << secret;
    }
    for (const char* host : {"mail.example.com/inbox", "files.example.com/report", "social.example.com"})
        EXPECT_EQ(trigramMatches(db, "observation_places_fts", host), 1) << host;
    EXPECT_EQ(matches(db, "screen_cards_fts", "bucket.s3.example"), 1);
}

TEST(FeatureMigrations, pageKeysWithRouteCredentialsLoseThemAndFoldIntoThePageTheyNowName) {
    // 1 is renamed; 2 folds into 3, which already has the clean key; 4 takes
    // the clean key and 5, whose key begins with 4's, folds into it; 6 is an
    // ordinary page with a route.
    const char* callback = "https://app.example.com/#/callback?code=codeHazelmoor4";
    const char* sso = "https://sso.example.com/#/cb?code=codeFernwick2&x=1";
    const char* ssoClean = "https://sso.example.com/#/cb?code&x=1";
    const char* shortCode = "https://p.example.com/#/cb?code=tokOsier";
    const char* longCode = "https://p.example.com/#/cb?code=tokOsier99";
    const char* route = "https://docs.example.com/#/page?tab=2";
    TempDir dir;
    TLDatabase db(databaseStoppedAt(dir, stepsBefore("v26-resource-key-credentials"), [&](Connection& c) {
        std::int64_t id = 1;
        for (const char* key : {callback, sso, ssoClean, shortCode, longCode, route})
            c.run("INSERT INTO nodes(id, label, key, title, created_at, updated_at) "
                  "VALUES (?, 'Resource', ?, '쪽', ?, ?)",
                  id, key, 100 + id, 200 + id), ++id;
        c.run("INSERT INTO nodes(id, label, key, title, created_at, updated_at) VALUES "
              "(10, 'Session', 's1', '작업', 1, 1), (11, 'ResourceType', 'web', '웹', 1, 1)");
        c.run("INSERT INTO edges(src, dst, type, weight, hits, first_at, last_at) VALUES "
              "(10, 1, 'TOUCHED', 30, 2, 50, 60), (10, 2, 'TOUCHED', 10, 1, 40, 45), (10, 3, 'TOUCHED', 5, 1, 70, 75), "
              "(2, 11, 'INSTANCE_OF', 0, 1, 40, 40), (10, 5, 'TOUCHED', 7, 1, 80, 81)");
        c.run("INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, hits) VALUES "
              "('2026-12-01', 't', 'resource', ?1, 60, 40, 45, 2), ('2026-12-01', 't', 'resource', ?2, 40, 70, 75, 1), "
              "('2026-12-02', 't', 'resource', ?1, 20, 90, 95, 1)",
              sso, ssoClean);
        c.run("INSERT INTO batches(id, started_at, status, user_prompt, raw_response) VALUES (1, 1, 'applied', ?, ?)",
              std::string("- ") + callback + " | 로그인\n- " + longCode + " | 콜백",
              std::string("{\"resource\":\"") + sso + "\"}");
    }));

    EXPECT_EQ(texts(db, "SELECT id || ' ' || key || ' ' || created_at || ' ' || updated_at FROM nodes "
                        "WHERE label = 'Resource' ORDER BY id"),
              (Names{"1 https://app.example.com/#/callback?code 101.0 201.0", std::string("3 ") + ssoClean + " 102.0 203.0",
                     "4 https://p.example.com/#/cb?code 104.0 205.0", std::string("6 ") + route + " 106.0 206.0"}));
    EXPECT_EQ(texts(db, "SELECT src || '>' || dst || ' ' || type || ' ' || weight || ' ' || hits || ' ' || first_at || '-' "
                        "|| last_at FROM edges ORDER BY src, dst"),
              (Names{"3>11 INSTANCE_OF 0.0 1 40.0-40.0", "10>1 TOUCHED 30.0 2 50.0-60.0", "10>3 TOUCHED 15.0 2 40.0-75.0",
                     "10>4 TOUCHED 7.0 1 80.0-81.0"}));
    EXPECT_EQ(texts(db, "SELECT day || ' ' || target_key || ' ' || seconds || ' ' || hits || ' ' || first_at || '-' || "
                        "last_at FROM usage_ledger ORDER BY day"),
              (Names{std::string("2026-12-01 ") + ssoClean + " 100.0 3 40.0-75.0",
                     std::string("2026-12-02 ") + ssoClean + " 20.0 1 90.0-95.0"}));
    EXPECT_EQ(texts(db, "SELECT user_prompt || ' / ' || raw_response FROM batches"),
              Names{std::string("- https://app.example.com/#/callback?code | 로그인\n- https://p.example.com/#/cb?code | 콜백 / "
                                "{\"resource\":\"") +
                    ssoClean + "\"}"});
}
