#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessaloom;
using tessaloom::testing::ScopedEnv;
using tessaloom::testing::TempDatabase;
using tessaloom::testing::TempDir;

namespace {

std::vector<std::string> stepIdentifiers() {
    std::vector<std::string> ids;
    for (const auto& s : TLDatabase::migrator()) ids.push_back(s.identifier);
    return ids;
}

bool hasObject(TLDatabase& db, const std::string& type, const std::string& name) {
    return db.read([&](Connection& c) {
        return c.scalarInt("SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name = ?", type, name).value_or(0) == 1;
    });
}

unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(TLDatabase, registersAllStepsInTheirBindingOrder) {
    const std::vector<std::string> expected = {
        "v1", "v2-batch-prompts", "v3-readable-views", "v4-chat-messages", "v5-chat-batch",
        "v6-file-suggestions", "v7-row-tasks", "v8-off-task", "v9-task-reason", "v10-screen-cards",
        "v11-context-chat", "v12-chat-projects", "v13-project-library", "v14-complete-chat-search",
        "v15-consolidation", "v16-recordings", "v17-chat-pins", "v17-event-suggestions",
        "v18-review-proposals", "v19-chat-skills", "v20-chat-skill-deletions", "v21-chat-skill-pins",
        "v22-file-suggestion-moves", "v23-observation-text-index", "v24-context-search-indexes",
        "v25-address-credentials", "v26-resource-key-credentials", "v27-short-word-indexes",
        "v28-more-short-word-indexes", "v29-year-scale-reads", "v30-graph-write-indexes", "v31-files-to-remove",
        "v32-named-path-folders", "v33-byte-picture-folders",
        "v34-reference-indexes"};
    EXPECT_EQ(stepIdentifiers(), expected);
}

TEST(TLDatabase, freshInMemoryDatabaseHasEveryStepAndItsOwnFolders) {
    auto a = TLDatabase::inMemory();
    auto b = TLDatabase::inMemory();
    EXPECT_EQ(a->appliedMigrations(), stepIdentifiers());
    EXPECT_FALSE(a->path().has_value());
    const auto tmp = std::filesystem::temp_directory_path();
    EXPECT_EQ(a->libraryDirectory(), tmp / ("Ombrik-library-" + a->memoryLibraryID()));
    EXPECT_EQ(a->recordingsDirectory(), tmp / ("Ombrik-recordings-" + a->memoryLibraryID()));
    EXPECT_NE(a->libraryDirectory(), b->libraryDirectory());
    for (const char* table : {"text_snapshots", "batches", "observations", "file_events", "idle_spans", "nodes",
                              "edges", "chat_messages", "chat_cursors", "file_suggestions", "folder_prefs",
                              "screen_cards", "screen_cards_fts"})
        EXPECT_TRUE(hasObject(*a, "table", table)) << table;
    for (const char* view : {"v_rows", "v_batches", "v_nodes", "v_edges", "v_sessions", "v_chats",
                             "v_file_suggestions", "v_row_tasks", "v_cards"})
        EXPECT_TRUE(hasObject(*a, "view", view)) << view;
}

TEST(TLDatabase, fileDatabaseIsPrivateInWalModeAndReopensWithoutChange) {
    TempDir dir;
    const auto file = dir / "deep" / "er" / "tessaloom.sqlite";
    {
        TLDatabase db(file.string());
        EXPECT_EQ(db.path(), file.string());
        EXPECT_EQ(db.read([](Connection& c) { auto q = c.prepare("PRAGMA journal_mode"); q.step(); return q.text(0); }),
                  "wal");
        EXPECT_EQ(db.read([](Connection& c) { return c.scalarInt("PRAGMA foreign_keys"); }), 1);
        EXPECT_EQ(db.libraryDirectory(), file.parent_path() / "library");
        EXPECT_EQ(db.recordingsDirectory(), file.parent_path() / "recordings");
        EXPECT_FALSE(std::filesystem::exists(db.libraryDirectory()));
    }
    EXPECT_EQ(modeOf(dir / "deep"), 0700u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    TLDatabase again(file.string());
    EXPECT_EQ(again.appliedMigrations(), stepIdentifiers());
}

TEST(TLDatabase, databaseStoppedAtAnEarlierStepMigratesForward) {
    TempDir dir;
    const auto file = (dir / "old.sqlite").string();
    {
        // Build a database as an older release left it: steps 1 to 10 only.
        Connection c(file, Connection::Mode::readWrite);
        c.exec("CREATE TABLE tl_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        const auto& steps = TLDatabase::migrator();
        for (std::size_t i = 0; i < 10; ++i) {
            steps[i].body(c);
            c.run("INSERT INTO tl_migrations(identifier) VALUES (?)", steps[i].identifier);
        }
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name) VALUES (1, 'timer', 'a', 'A')");
    }
    TLDatabase db(file);
    EXPECT_EQ(db.appliedMigrations(), stepIdentifiers());
    EXPECT_EQ(db.read([](Connection& c) { return c.scalarInt("SELECT COUNT(*) FROM observations"); }), 1);
}

// A step that reshapes runs with foreign keys off and is refused whole when
// it leaves a row without its parent; a step that only adds keeps them on,
// so such a row is refused as it is written, and the store is not read
// whole after it.
TEST(TLDatabase, stepsAreHeldToForeignKeysAsTheyNeed) {
    Connection c(std::string(), Connection::Mode::memory);
    c.exec("PRAGMA foreign_keys = ON");
    c.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (id INTEGER PRIMARY KEY, "
           "parent_id INTEGER REFERENCES parent(id))");
    std::vector<std::optional<std::int64_t>> keysSeen;
    const auto orphan = [&](Connection& s) {
        keysSeen.push_back(s.scalarInt("PRAGMA foreign_keys"));
        s.run("INSERT INTO child(parent_id) VALUES (7)");
    };
    const auto applied = [&] {
        std::vector<std::string> out;
        auto q = c.prepare("SELECT identifier FROM tl_migrations ORDER BY rowid");
        while (q.step()) out.push_back(q.text(0));
        return out;
    };

    EXPECT_THROW(TLDatabase::applyMigrations(c, {{"reshape", orphan}}), DatabaseError);
    EXPECT_THROW(TLDatabase::applyMigrations(c, {{"add", orphan, true}}), DatabaseError);
    EXPECT_EQ(keysSeen, (std::vector<std::optional<std::int64_t>>{0, 1}));
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM child"), 0);
    EXPECT_EQ(c.scalarInt("PRAGMA foreign_keys"), 1);

    TLDatabase::applyMigrations(c, {{"reshape", [](Connection& s) { s.exec("CREATE TABLE a (x)"); }},
                                    {"add", [](Connection& s) { s.exec("CREATE INDEX b ON child(parent_id)"); }, true}});
    EXPECT_EQ(applied(), (std::vector<std::string>{"reshape", "add"}));
    EXPECT_EQ(c.scalarInt("PRAGMA foreign_keys"), 1);
}

// A step marked as only adding runs with foreign keys on and skips the
// check of the whole store, so it may only add: tables, indexes, triggers
// and new rows, each checked as it is written. Altered or dropped tables and
// updated or deleted rows would go unchecked, or take rows along through
// their keys. Every registered step is run over a store holding rows that
// the steps which rewrite stored rows act on, and whatever a marked step
// alters, updates, deletes or drops outside the tables it made itself is
// named.
TEST(TLDatabase, everyStepMarkedAsOnlyAddingOnlyAdds) {
    Connection c(std::string(), Connection::Mode::memory);
    struct Watch {
        bool on = false;
        std::vector<std::pair<int, std::string>> actions;  // action, table
    } watch;
    sqlite3_set_authorizer(
        c.handle(),
        [](void* data, int action, const char* a, const char* b, const char*, const char* trigger) {
            auto& w = *static_cast<Watch*>(data);
            if (!w.on || trigger) return SQLITE_OK;
            const char* table = action == SQLITE_ALTER_TABLE ? b : a;
            switch (action) {
                case SQLITE_ALTER_TABLE:
                case SQLITE_DROP_TABLE:
                case SQLITE_DROP_VTABLE:
                case SQLITE_UPDATE:
                case SQLITE_DELETE: w.actions.emplace_back(action, table ? table : ""); break;
                default: break;
            }
            return SQLITE_OK;
        },
        &watch);
    const auto tables = [&] {
        std::set<std::string> out;
        auto q = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
        while (q.step()) out.insert(q.text(0));
        return out;
    };
    const std::map<int, std::string> verbs = {{SQLITE_ALTER_TABLE, "alters"}, {SQLITE_DROP_TABLE, "drops"},
                                              {SQLITE_DROP_VTABLE, "drops"},   {SQLITE_UPDATE, "updates"},
                                              {SQLITE_DELETE, "deletes from"}};
    std::vector<std::string> marked, misdeeds;
    for (const auto& step : TLDatabase::migrator()) {
        const auto before = tables();
        watch = {step.addsOnly, {}};
        TLDatabase::applyMigrations(c, {step});
        watch.on = false;
        if (step.identifier == "v1") {
            // A page address that kept a sign-in code, in the rows and the graph.
            c.exec("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title, url) VALUES "
                   "(1, 1, 'focus', 'org.mozilla.firefox', 'Firefox', '로그인', "
                   "'https://sso.example.com/callback?code=abc123&state=9')");
            c.exec("INSERT INTO nodes(label, key, title, created_at, updated_at) VALUES "
                   "('Resource', 'https://sso.example.com/callback?code=abc123', '로그인', 1, 1)");
        }
        if (!step.addsOnly) continue;
        marked.push_back(step.identifier);
        const auto after = tables();
        for (const auto& [action, table] : watch.actions) {
            // A dropped trigger leaves the schema's own table through a delete.
            const bool ownTable = table == "sqlite_master" || (after.contains(table) && !before.contains(table));
            if ((action == SQLITE_UPDATE || action == SQLITE_DELETE) && ownTable) continue;
            misdeeds.push_back(step.identifier + " " + verbs.at(action) + " " + table);
        }
    }
    EXPECT_FALSE(marked.empty());
    EXPECT_EQ(misdeeds, std::vector<std::string>{});
}

// Deleting a row that other rows may refer to asks, with foreign keys on,
// whether any still does: without an index that the referring columns lead,
// each row deleted reads the whole referring table. Every table of a fresh
// store is looked at, so a reference added later cannot go without one.
TEST(TLDatabase, everyForeignKeyLeadsAnIndex) {
    auto db = TLDatabase::inMemory();
    const auto missing = db->read([](Connection& c) {
        const auto column = [&](const std::string& sql, const std::string& name, int at) {
            std::vector<std::string> out;
            auto q = c.prepare(sql);
            q.bind(1, name);
            while (q.step()) out.push_back(q.isNull(at) ? std::string() : q.text(at));
            return out;
        };
        std::vector<std::string> out;
        for (const auto& table :
             column("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> ?", "sqlite_sequence", 0)) {
            // Each key's referring columns, in the key's order.
            std::map<std::int64_t, std::set<std::string>> keys;
            {
                auto q = c.prepare("SELECT id, \"from\" FROM pragma_foreign_key_list(?)");
                q.bind(1, table);
                while (q.step()) keys[q.int64(0)].insert(q.text(1));
            }
            if (keys.empty()) continue;
            // The leading columns of each whole index (a partial one leaves
            // rows out), and the rowid's own column.
            std::vector<std::vector<std::string>> leads;
            for (const auto& index : column("SELECT name FROM pragma_index_list(?) WHERE partial = 0", table, 0))
                leads.push_back(column("SELECT name FROM pragma_index_info(?) ORDER BY seqno", index, 0));
            {
                auto q = c.prepare("SELECT name, type FROM pragma_table_info(?) WHERE pk > 0");
                q.bind(1, table);
                std::vector<std::pair<std::string, std::string>> pk;
                while (q.step()) pk.emplace_back(q.text(0), q.text(1));
                if (pk.size() == 1 && pk[0].second == "INTEGER") leads.push_back({pk[0].first});
            }
            for (const auto& [id, columns] : keys) {
                const bool served = std::any_of(leads.begin(), leads.end(), [&](const auto& lead) {
                    return lead.size() >= columns.size() &&
                           std::set<std::string>(lead.begin(), lead.begin() + static_cast<std::ptrdiff_t>(columns.size())) ==
                               columns;
                });
                if (served) continue;
                std::string named = table + "(";
                for (const auto& name : columns) named += (named.back() == '(' ? "" : ", ") + name;
                out.push_back(named + ")");
            }
        }
        return out;
    });
    EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(TLDatabase, refusesWhatIsNotADatabaseAndLeavesItUntouched) {
    TempDir dir;
    const auto junk = dir / "notes.sqlite";
    const std::string content = "this is a text file, not a database\n";
    { std::ofstream(junk) << content; }
    EXPECT_THROW(TLDatabase(junk.string()), DatabaseError);
    std::ifstream in(junk);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(back, content);
    EXPECT_FALSE(std::filesystem::exists(junk.string() + "-wal"));

    // A folder where the file should be cannot be opened either.
    EXPECT_ANY_THROW(TLDatabase(dir.path().string()));
}

TEST(TLDatabase, refusesAnotherProgramsDatabaseAndOneFromANewerReleaseUntouched) {
    struct Case { const char* what; std::string setup; const char* says; };
    const Case cases[] = {
        {"another program's tables", "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                                     "INSERT INTO notes(body) VALUES ('keep me');", "다른 프로그램"},
        {"a step of a newer release", "CREATE TABLE tl_migrations (identifier TEXT NOT NULL PRIMARY KEY);"
                                      "INSERT INTO tl_migrations VALUES ('v1'), ('v99FromTheFuture');", "v99FromTheFuture"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = (dir / "other.sqlite").string();
        { Connection(file, Connection::Mode::readWrite).exec(c.setup); }
        std::ifstream before(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(before)), {});
        try {
            TLDatabase db(file);
            ADD_FAILURE() << c.what << " was opened";
        } catch (const DatabaseError& e) {
            EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
        }
        std::ifstream after(file, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(file + "-wal")) << c.what;
    }
    // An empty file is a new database, not a foreign one.
    TempDir dir;
    const auto empty = dir / "empty.sqlite";
    { std::ofstream{empty}; }
    EXPECT_NO_THROW(TLDatabase(empty.string()));
}

// Each kind of the store's failures, met for real, says in one Korean
// sentence what happened and what the user can do; SQLite's own words stay
// in the text the log keeps.
TEST(DatabaseError, eachKindOfFailureSaysWhatTheUserCanDo) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> fail;
        DatabaseError::Kind kind;
        const char* sentence;
    };
    constexpr const char* kBusy = "다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.";
    constexpr const char* kReadOnly = "저장소 파일에 쓸 수 없습니다. 설정의 기록 폴더에 쓰기 권한이 있는지 확인하세요.";
    constexpr const char* kCorrupt =
        "저장소 파일이 손상되었습니다. 앱을 다시 시작해도 그대로면 기록 폴더를 백업본으로 되돌리세요.";
    constexpr const char* kFull = "디스크 공간이 부족해 저장하지 못했습니다. 공간을 비운 뒤 다시 시도하세요.";
    constexpr const char* kOther = "저장소에서 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요.";
    const auto file = [](TempDir& dir) { return (dir / "tessaloom.sqlite").string(); };
    const Case cases[] = {
        {"another program holds the write",
         [&](TempDir& dir) {
             TLDatabase db(file(dir));
             Connection holder(file(dir), Connection::Mode::readWrite);
             holder.exec("BEGIN IMMEDIATE");
             Connection other(file(dir), Connection::Mode::readWrite);
             sqlite3_busy_timeout(other.handle(), 0);
             other.exec("BEGIN IMMEDIATE");
         },
         DatabaseError::Kind::busy, kBusy},
        {"a table still being read is dropped",
         [](TempDir&) {
             Connection c(std::string(), Connection::Mode::memory);
             c.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)");
             auto reading = c.prepare("SELECT x FROM t");
             reading.step();
             c.exec("DROP TABLE t");
         },
         DatabaseError::Kind::busy, kBusy},
        {"the disk is full",
         [&](TempDir& dir) {
             TLDatabase db(file(dir));
             db.write([](Connection& c) {
                 const auto pages = c.scalarInt("PRAGMA page_count").value_or(0);
                 c.exec("PRAGMA max_page_count = " + std::to_string(pages));
                 c.exec("CREATE TABLE filler (body BLOB); INSERT INTO filler VALUES (randomblob(100000))");
             });
         },
         DatabaseError::Kind::full, kFull},
        {"the file can only be read",
         [&](TempDir& dir) {
             { TLDatabase db(file(dir)); }
             Connection c(file(dir), Connection::Mode::readOnly);
             c.exec("CREATE TABLE notes (body TEXT)");
         },
         DatabaseError::Kind::readOnly, kReadOnly},
        {"its folder is gone",
         [](TempDir& dir) { Connection c((dir / "gone" / "tessaloom.sqlite").string(), Connection::Mode::readOnly); },
         DatabaseError::Kind::readOnly, kReadOnly},
        {"the file is not a database",
         [&](TempDir& dir) {
             { std::ofstream(file(dir)) << std::string(8192, 'x'); }
             TLDatabase db(file(dir));
         },
         DatabaseError::Kind::corrupt, kCorrupt},
        {"a page of the file is damaged",
         [&](TempDir& dir) {
             {
                 Connection c(file(dir), Connection::Mode::readWrite);
                 c.exec("CREATE TABLE notes (body TEXT)");
                 for (int i = 0; i < 200; ++i) c.run("INSERT INTO notes VALUES (?)", std::string(100, 'n'));
             }
             {
                 std::fstream out(file(dir), std::ios::in | std::ios::out | std::ios::binary);
                 out.seekp(4096);
                 out << std::string(4096, '\xff');
             }
             Connection c(file(dir), Connection::Mode::readOnly);
             c.scalarInt("SELECT count(*) FROM notes");
         },
         DatabaseError::Kind::corrupt, kCorrupt},
        {"a rule of the store refuses the write",
         [&](TempDir& dir) {
             TLDatabase db(file(dir));
             db.write([](Connection& c) {
                 c.exec("CREATE TABLE notes (body TEXT);"
                        "CREATE TRIGGER keep BEFORE INSERT ON notes BEGIN SELECT RAISE(ABORT, 'kept as it is'); END;"
                        "INSERT INTO notes VALUES ('x')");
             });
         },
         DatabaseError::Kind::other, kOther},
        {"another connection wrote since this one began reading",
         [&](TempDir& dir) {
             TLDatabase db(file(dir));
             Connection reader(file(dir), Connection::Mode::readWrite);
             reader.exec("BEGIN");
             reader.scalarInt("SELECT count(*) FROM idle_spans");
             db.write([](Connection& c) { c.run("INSERT INTO idle_spans(start_ts) VALUES (1)"); });
             reader.run("INSERT INTO idle_spans(start_ts) VALUES (2)");
         },
         DatabaseError::Kind::busy, kBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        try {
            c.fail(dir);
            ADD_FAILURE() << "nothing failed";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.description(), c.sentence);
            EXPECT_NE(std::string(e.what()).find(e.message()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(e.code())), std::string::npos) << e.what();
        }
    }

    // The engine reports extended codes, which tell more of their primary
    // code's failure: a store whose log another program is recovering is
    // busy, a damaged search index is a damaged file. The log's index that
    // cannot grow is most often a full disk.
    struct Extended {
        int code;
        const char* name;
        DatabaseError::Kind kind;
        const char* sentence;
    };
    using K = DatabaseError::Kind;
    const Extended extended[] = {
        {SQLITE_BUSY_RECOVERY, "BUSY_RECOVERY", K::busy, kBusy},
        {SQLITE_BUSY_SNAPSHOT, "BUSY_SNAPSHOT", K::busy, kBusy},
        {SQLITE_BUSY_TIMEOUT, "BUSY_TIMEOUT", K::busy, kBusy},
        {SQLITE_LOCKED_SHAREDCACHE, "LOCKED_SHAREDCACHE", K::busy, kBusy},
        {SQLITE_LOCKED_VTAB, "LOCKED_VTAB", K::busy, kBusy},
        {SQLITE_CORRUPT_VTAB, "CORRUPT_VTAB", K::corrupt, kCorrupt},
        {SQLITE_CORRUPT_SEQUENCE, "CORRUPT_SEQUENCE", K::corrupt, kCorrupt},
        {SQLITE_CORRUPT_INDEX, "CORRUPT_INDEX", K::corrupt, kCorrupt},
        {SQLITE_READONLY_RECOVERY, "READONLY_RECOVERY", K::readOnly, kReadOnly},
        {SQLITE_READONLY_CANTLOCK, "READONLY_CANTLOCK", K::readOnly, kReadOnly},
        {SQLITE_READONLY_ROLLBACK, "READONLY_ROLLBACK", K::readOnly, kReadOnly},
        {SQLITE_READONLY_DBMOVED, "READONLY_DBMOVED", K::readOnly, kReadOnly},
        {SQLITE_READONLY_CANTINIT, "READONLY_CANTINIT", K::readOnly, kReadOnly},
        {SQLITE_READONLY_DIRECTORY, "READONLY_DIRECTORY", K::readOnly, kReadOnly},
        {SQLITE_CANTOPEN_ISDIR, "CANTOPEN_ISDIR", K::readOnly, kReadOnly},
        {SQLITE_CANTOPEN_FULLPATH, "CANTOPEN_FULLPATH", K::readOnly, kReadOnly},
        {SQLITE_IOERR_SHMSIZE, "IOERR_SHMSIZE", K::full, kFull},
        {SQLITE_IOERR_WRITE, "IOERR_WRITE", K::other, kOther},
        {SQLITE_IOERR_FSYNC, "IOERR_FSYNC", K::other, kOther},
        {SQLITE_CONSTRAINT_FOREIGNKEY, "CONSTRAINT_FOREIGNKEY", K::other, kOther},
    };
    for (const auto& c : extended) {
        const DatabaseError e(c.code, "engine's words");
        EXPECT_EQ(e.kind(), c.kind) << c.name << " " << c.code;
        EXPECT_EQ(e.description(), c.sentence) << c.name << " " << c.code;
    }
}

TEST(TLDatabase, defaultPathHonoursNonEmptyEnvironmentOverride) {
    {
        ScopedEnv env("TESSALOOM_DB", "/tmp/x/custom.sqlite");
        EXPECT_EQ(TLDatabase::defaultPath(), "/tmp/x/custom.sqlite");
    }
    ScopedEnv env("TESSALOOM_DB", "");
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(TLDatabase::defaultPath(), "/srv/data/Tessaloom/tessaloom.sqlite");
}

TEST(TLDatabase, failedWriteLeavesNothingAndNestedWritesJoin) {
    TempDatabase t;
    auto& db = t.get();
    auto count = [&] { return db.read([](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM idle_spans"); }); };
    EXPECT_THROW(db.write([](Connection& c) {
        c.run("INSERT INTO idle_spans(start_ts) VALUES (1)");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 0);

    db.write([&](Connection& c) {
        c.run("INSERT INTO idle_spans(start_ts) VALUES (1)");
        // A store called from inside this transaction joins it and sees the row.
        EXPECT_EQ(db.read([](Connection& r) { return *r.scalarInt("SELECT COUNT(*) FROM idle_spans"); }), 1);
        EXPECT_THROW(db.write([](Connection& inner) {
            inner.run("INSERT INTO idle_spans(start_ts) VALUES (2)");
            throw std::runtime_error("inner");
        }),
                     std::runtime_error);
    });
    EXPECT_EQ(count(), 1);
}

TEST(TLDatabase, readersSeeCommittedSnapshotsWhileAWriteIsOpen) {
    TempDatabase t;
    auto& db = t.get();
    db.write([&](Connection& c) {
        c.run("INSERT INTO idle_spans(start_ts) VALUES (1)");
        std::int64_t seen = -1;
        std::thread([&] { seen = db.read([](Connection& r) { return *r.scalarInt("SELECT COUNT(*) FROM idle_spans"); }); })
            .join();
        EXPECT_EQ(seen, 0);
    });
}

TEST(TLDatabase, schemaRules) {
    auto db = TLDatabase::inMemory();
    db->write([](Connection& c) {
        c.run("INSERT INTO nodes(id, label, key, title, created_at, updated_at) VALUES (1, 'Task', 't', '보고서', 0, 0)");
        c.run("INSERT INTO nodes(id, label, key, created_at, updated_at) VALUES (2, 'Session', 's', 0, 0)");
        c.run("INSERT INTO edges(src, dst, type, first_at, last_at) VALUES (2, 1, 'PART_OF', 0, 0)");
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, task_id, off_task) "
              "VALUES (1, 'timer', 'a', 'A', 1, 1)");
        c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, kind, "
              "created_at) VALUES (0, 1, 7, 'a', 'A', 'reading', 'quarterly revenue table', 'doc', 0)");
    });
    auto read = [&](const char* sql) { return db->read([&](Connection& c) { auto q = c.prepare(sql); q.step(); return q.optText(0); }); };

    EXPECT_EQ(read("SELECT task FROM v_row_tasks WHERE id = 1"), "(이탈)");
    EXPECT_EQ(read("SELECT task FROM v_sessions"), "보고서");
    EXPECT_EQ(read("SELECT rowid FROM screen_cards_fts WHERE screen_cards_fts MATCH 'reven'"), "1");

    db->write([](Connection& c) { c.run("UPDATE screen_cards SET content = 'weekly planning notes'"); });
    EXPECT_FALSE(read("SELECT rowid FROM screen_cards_fts WHERE screen_cards_fts MATCH 'reven'").has_value());
    EXPECT_EQ(read("SELECT rowid FROM screen_cards_fts WHERE screen_cards_fts MATCH 'plan'"), "1");

    // Deleting a node removes its edges; observations keep the task id.
    db->write([](Connection& c) { c.run("DELETE FROM nodes WHERE id = 1"); });
    EXPECT_EQ(read("SELECT COUNT(*) FROM edges"), "0");
    EXPECT_EQ(read("SELECT task_id FROM observations"), "1");
}

TEST(TLDatabase, theLogIsCopiedIntoTheDatabaseFileWithoutAnyWriterDoingIt) {
    TempDatabase t;
    const auto file = t.filePath();
    const auto before = std::filesystem::file_size(file);
    // About 6 MB of distinct texts, far more than one log's worth of pages.
    const std::string chunk(6000, 'x');
    for (int i = 0; i < 1000; ++i)
        t.get().write([&](Connection& c) {
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, 0)",
                  std::to_string(i), chunk + std::to_string(i));
        });
    bool copied = false;
    for (int i = 0; i < 1200 && !copied; ++i) {
        copied = std::filesystem::file_size(file) > before + 3'000'000;
        if (!copied) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(copied) << "database file stayed at " << std::filesystem::file_size(file) << " bytes";
}

// A delete's text that a reader of the pool still needed leaves the log as
// soon as that reader goes back to the pool. The timed tries of the scrub
// are a day away, so nothing else can empty the log within the test.
TEST(TLDatabase, theLastPooledReaderGoingBackEmptiesTheLogItHeld) {
    TempDir dir;
    const auto file = (dir / "tessaloom.sqlite").string();
    TLDatabase db(file, {.first = std::chrono::hours(24), .last = std::chrono::hours(24)});
    const std::string secret = "walrus-4417-words-a-reader-kept";
    db.write([&](Connection& c) {
        c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES ('h', 'ax', ?, 0)", secret);
    });
    const auto onDisk = [&] {
        std::string bytes;
        for (const auto& path : {file, file + "-wal"}) {
            std::ifstream in(path, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), {});
        }
        return bytes.find(secret) != std::string::npos;
    };
    std::promise<void> opened, deleted;
    std::jthread reader([&, deleted = deleted.get_future()] {
        db.read([&](Connection& c) {
            c.scalarInt("SELECT count(*) FROM text_snapshots");
            opened.set_value();
            deleted.wait();
        });
    });
    opened.get_future().wait();
    db.write([](Connection& c) { c.run("DELETE FROM text_snapshots"); });
    db.scrubLog();
    EXPECT_TRUE(onDisk()) << "the reader's old pages are kept for it";
    deleted.set_value();
    reader.join();
    EXPECT_TRUE(tessaloom::testing::eventually(15, [&] { return !onDisk(); }));
    EXPECT_EQ(std::filesystem::file_size(file + "-wal"), 0u);
}

// A kept statement lent again while its first loan still reads gets one of
// its own, and every loan starts from the first row with nothing bound.
TEST(Connection, keptStatementsAreLentOneUseAtATime) {
    auto db = TLDatabase::inMemory();
    db->write([](Connection& c) {
        c.exec("CREATE TABLE kept (x INTEGER); INSERT INTO kept VALUES (1), (2), (3)");
        const char* sql = "SELECT x FROM kept WHERE x >= ? ORDER BY x";
        {
            auto outer = c.cached(sql);
            outer->bind(1, 1);
            ASSERT_TRUE(outer->step());
            EXPECT_EQ(outer->int64(0), 1);
            {
                auto inner = c.cached(sql);
                inner->bind(1, 2);
                ASSERT_TRUE(inner->step());
                EXPECT_EQ(inner->int64(0), 2);
            }
            ASSERT_TRUE(outer->step());
            EXPECT_EQ(outer->int64(0), 2);
        }
        auto again = c.cached(sql);
        EXPECT_FALSE(again->step());  // NULL bound: x >= NULL holds for no row
        again->reset();
        again->bind(1, 3);
        ASSERT_TRUE(again->step());
        EXPECT_EQ(again->int64(0), 3);
    });
}

// Run as children: one dies in the middle of a write larger than its page
// cache, so that the log holds pages of a write that never committed and the
// next open has the log's index to rebuild; then several open the store at
// the same moment, as programs started together after a crash do. While one
// of them rebuilds the index the others find the store busy: each waits, and
// every one opens.
TEST(TLDatabaseCrash, storesOpenedTogetherAfterAKillAllOpen) {
    if (const char* path = std::getenv("OMBRIK_TEST_OPEN_DB")) {
        if (std::string(std::getenv("OMBRIK_TEST_OPEN_ROLE")) == "write") {
            TLDatabase db(path);
            db.write([](Connection& c) {
                c.exec("CREATE TABLE filler (body BLOB)");
                c.exec("INSERT INTO filler VALUES ('kept')");
            });
            db.write([](Connection& c) {
                c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                       "INSERT INTO filler SELECT randomblob(8000) FROM n");
                std::raise(SIGKILL);
            });
            std::_Exit(3);
        }
        const int ready = std::atoi(std::getenv("OMBRIK_TEST_OPEN_READY"));
        ::close(std::atoi(std::getenv("OMBRIK_TEST_OPEN_GO_WRITER")));
        char byte = 1;
        if (::write(ready, &byte, 1) != 1) std::_Exit(4);
        ::close(ready);
        // Every child waits here until the parent lets them all go at once.
        while (::read(std::atoi(std::getenv("OMBRIK_TEST_OPEN_GO")), &byte, 1) > 0) {
        }
        try {
            TLDatabase db(path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "open failed: %s\n", e.what());
            std::_Exit(1);
        }
        std::_Exit(0);
    }
    constexpr int kRounds = 6;
    constexpr int kOpeners = 8;
    const std::string filter = "TLDatabaseCrash.storesOpenedTogetherAfterAKillAllOpen";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string path = (dir / "tessaloom.sqlite").string();
        const int killed = tessaloom::testing::runThisProgram(filter, {"OMBRIK_TEST_OPEN_DB=" + path, "OMBRIK_TEST_OPEN_ROLE=write"});
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "status " << killed;
        ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u) << "nothing left to recover";

        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> openers;
        for (int i = 0; i < kOpeners; ++i)
            openers.push_back(tessaloom::testing::startThisProgram(
                filter, {"OMBRIK_TEST_OPEN_DB=" + path, "OMBRIK_TEST_OPEN_ROLE=open",
                         "OMBRIK_TEST_OPEN_READY=" + std::to_string(ready[1]), "OMBRIK_TEST_OPEN_GO=" + std::to_string(go[0]),
                         "OMBRIK_TEST_OPEN_GO_WRITER=" + std::to_string(go[1])}));
        ::close(ready[1]);
        // Each child says it is ready; one that died first closes its end.
        char byte = 0;
        for (int seen = 0; seen < kOpeners && ::read(ready[0], &byte, 1) == 1; ++seen) {
        }
        ::close(ready[0]);
        ::close(go[1]);
        ::close(go[0]);
        int opened = 0;
        for (const pid_t pid : openers) {
            const int status = tessaloom::testing::waitForProgram(pid);
            opened += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        EXPECT_EQ(opened, kOpeners);

        TLDatabase db(path);
        EXPECT_EQ(db.read([](Connection& c) {
                      auto q = c.prepare("PRAGMA integrity_check");
                      return q.step() ? q.text(0) : std::string();
                  }),
                  "ok");
        EXPECT_EQ(db.read([](Connection& c) { return c.scalarInt("SELECT count(*) FROM filler"); }), 1);
    }
}
