// What a write lists for removal goes after it or at the next open, and
// nothing else: not the database, its companions or the program's other
// files, not the data folder or a kind's folder, nothing outside the folder
// of its kind, and nothing a remaining row still names, however the two
// paths are spelt.
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Platform/MountTable.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/PictureFolder.hpp"
#include "TessaloomCore/Storage/Pruner.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"
#include "core/KillingFiles.hpp"
#include "support/EarlierStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>

namespace tessaloom {
namespace {
namespace listedFiles {

namespace fs = std::filesystem;
using testing::RefusingFolder;
using testing::ScopedEnv;
using testing::TempDatabase;
using testing::TempDir;

void putFile(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "bytes";
}

bool present(const fs::path& entry) { return fs::exists(fs::symlink_status(entry)); }

// The app log beside the database at `database`, written for one test.
class OpenLog {
public:
    explicit OpenLog(const fs::path& database) : file_(database.parent_path() / "app.log"), env_("TESSALOOM_DB", database.c_str()) {
        AppLog::setTesting(false);
    }
    ~OpenLog() {
        AppLog::flush();
        AppLog::setTesting(true);
    }
    // The lines that end with ": " and `text`.
    int linesNaming(const std::string& text) const {
        AppLog::flush();
        std::ifstream in(file_);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.ends_with(": " + text)) ++n;
        return n;
    }

private:
    fs::path file_;
    ScopedEnv env_;
};

void observe(Connection& c, double ts, const std::string& screenshot, std::optional<std::int64_t> task = std::nullopt) {
    c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, task_id, screenshot_path) "
          "VALUES (?, 'poll', 'a', 'a', 'w', ?, ?)",
          ts, task, screenshot);
}

Recording recordingOf(const fs::path& audio, double readyAt, std::optional<double> audioDeletedAt = std::nullopt) {
    Recording r;
    r.startedAt = readyAt - 70;
    r.endedAt = readyAt - 10;
    r.duration = 60;
    r.status = Recording::Status::ready;
    r.readyAt = readyAt;
    r.transcript = "말";
    r.audioPath = audio.string();
    r.audioDeletedAt = audioDeletedAt;
    return r;
}

std::int64_t count(TLDatabase& db, const std::string& sql) {
    return db.read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
}


// A store whose rows name a library item, a recording, pictures of
// observations and cards (one spelt with "./", one through a link), and a
// recording whose audio has expired. Its list holds leftovers that must go
// and entries that must stay, each refusal one line in the app log.
TEST(FilesToRemove, theNextStartRemovesTheLeftoversAndNothingTheStoreOrItsRowsStillNeed) {
    TempDir root;
    const fs::path data = root / "data";
    const fs::path database = data / "tessaloom.sqlite";
    OpenLog log(database);

    const std::string day = "data/captures/2026-01-01";
    for (const std::string& file :
         {day + "/one.jpg", day + "/two.jpg", day + "/three.jpg", std::string("data/captures/2026-01-02/card.jpg"),
          std::string("data/recordings/live.m4a"), std::string("data/recordings/expired.m4a"),
          std::string("data/notes.txt"), std::string("data/captures2/x.jpg"), std::string("outside/victim.txt"),
          std::string("outside/second.txt"), std::string("outside/folder/third.txt"),
          std::string("data/library/gone/note.md"), std::string("data/recordings/old.m4a"),
          std::string("data/captures/2025-12-01/old.jpg"), std::string("data/captures/2025-12-02/a.jpg"),
          std::string("data/captures/relative.jpg")})
        putFile(root / file);
    fs::create_directory_symlink(data / "captures/2026-01-01", data / "captures/alias");
    fs::create_directory_symlink(root / "outside/folder", data / "captures/out");

    std::string item, itemFile;
    {
        TLDatabase db(database.string());
        LibraryStore library(db);
        const auto saved = library.saveResponse(ConversationMessage("c1", "assistant", "본문", "complete"), "기획안");
        item = fs::relative(library.directory() / saved.id, root.path()).string();
        itemFile = fs::relative(library.url(saved), root.path()).string();
        RecordingStore recordings(db);
        recordings.insert(recordingOf(data / "recordings/live.m4a", 100));
        recordings.insert(recordingOf(data / "recordings/expired.m4a", 100, 200));
        db.write([&](Connection& c) {
            observe(c, 1, (root / day / "one.jpg").string());
            observe(c, 2, (root / day / "./two.jpg").string());
            observe(c, 3, (data / "captures/alias/three.jpg").string());
            c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, "
                  "kind, created_at, screenshot_path) VALUES (1, 2, 1, 'a', 'a', 'x', 'y', 'page', 1, ?)",
                  (data / "captures/2026-01-02/card.jpg").string());
        });
    }

    struct Case {
        std::string noted;  // under the temporary folder, unless relative
        bool refused;       // kept, with a line in the log
        std::string look;   // what is gone, or stays when refused
        bool relative = false;
    };
    const Case cases[] = {
        // The store and the top folders.
        {"data/tessaloom.sqlite", true, "data/tessaloom.sqlite"},
        {"data/tessaloom.sqlite-wal", true, "data/tessaloom.sqlite-wal"},
        {"data/tessaloom.sqlite-shm", true, "data/tessaloom.sqlite-shm"},
        {"data/tessaloom.sqlite-journal", true, ""},
        {"data", true, "data/tessaloom.sqlite"},
        {"data/captures", true, day + "/one.jpg"},
        {"data/library", true, itemFile},
        {"data/recordings", true, "data/recordings/live.m4a"},
        {"data/library/..", true, "data/recordings/live.m4a"},
        // Outside every kind's folder.
        {"data/notes.txt", true, "data/notes.txt"},
        {"data/captures2/x.jpg", true, "data/captures2/x.jpg"},
        {"outside/victim.txt", true, "outside/victim.txt"},
        {"data/../outside/second.txt", true, "outside/second.txt"},
        {"data/captures/out/third.txt", true, "outside/folder/third.txt"},
        // What a row names, holds, or lies in.
        {item, true, itemFile},
        {itemFile, true, itemFile},
        {"data/recordings/live.m4a", true, "data/recordings/live.m4a"},
        {day + "/one.jpg", true, day + "/one.jpg"},
        {day + "/./one.jpg", true, day + "/one.jpg"},
        {day + "/two.jpg", true, day + "/two.jpg"},
        {day + "/three.jpg", true, day + "/three.jpg"},
        {"data/captures/alias/one.jpg", true, day + "/one.jpg"},
        {"data/captures/alias", true, "data/captures/alias"},
        {day, true, day + "/one.jpg"},
        {"data/captures/2026-01-02/card.jpg", true, "data/captures/2026-01-02/card.jpg"},
        // Leftovers.
        {"data/library/gone", false, "data/library/gone/note.md"},
        {"data/recordings/old.m4a", false, "data/recordings/old.m4a"},
        {"data/recordings/expired.m4a", false, "data/recordings/expired.m4a"},
        {"data/captures/2025-12-01/old.jpg", false, "data/captures/2025-12-01/old.jpg"},
        {"data/captures/2025-12-02", false, "data/captures/2025-12-02/a.jpg"},
        {"data/captures/out", false, "data/captures/out"},
        {"data/captures/gone.jpg", false, "data/captures/gone.jpg"},
        {"captures/relative.jpg", false, "data/captures/relative.jpg", true},
    };
    const auto noted = [&](const Case& k) { return k.relative ? k.noted : (root / k.noted).string(); };
    {
        TLDatabase db(database.string());
        db.write([&](Connection& c) {
            std::vector<std::string> all;
            for (const auto& k : cases) all.push_back(noted(k));
            FilesToRemove::note(c, all);
        });
    }

    auto db = std::make_unique<TLDatabase>(database.string());
    FilesToRemove::removeLeftovers(*db);  // as the program does once it has started
    for (const auto& k : cases) {
        if (!k.look.empty()) {
            EXPECT_EQ(present(root / k.look), k.refused) << k.noted;
        }
        EXPECT_EQ(log.linesNaming(noted(k)), k.refused ? 1 : 0) << k.noted;
    }
    EXPECT_TRUE(present(root / "outside/folder/third.txt"));
    EXPECT_EQ(count(*db, "SELECT count(*) FROM files_to_remove"), 0);

    // The store the program goes on writing is the one the next open finds.
    db->write([](Connection& c) { c.run("INSERT INTO consolidation_state(key, value) VALUES ('marker', '1')"); });
    db.reset();
    TLDatabase again(database.string());
    EXPECT_EQ(count(again, "SELECT count(*) FROM consolidation_state WHERE key = 'marker'"), 1);
    EXPECT_EQ(LibraryStore(again).items().size(), 1u);
    EXPECT_EQ(count(again, "SELECT count(*) FROM observations") + count(again, "SELECT count(*) FROM recordings"), 5);
}

// An erase, a recording's removal and its audio's expiry take the files no
// other row needs, right after their write, and leave the ones another row
// still names, whatever spelling it uses.
TEST(FilesToRemove, whatAnotherRowStillNamesStaysAfterTheWrite) {
    struct Setup {
        fs::path shared;  // named by a row that stays
        fs::path own;     // the erased rows' alone; none when empty
        std::function<void()> change;
    };
    struct Kind {
        const char* name;
        std::function<Setup(TLDatabase&, const fs::path& data)> setup;
    };
    const Kind kinds[] = {
        {"task",
         [](TLDatabase& db, const fs::path& data) {
             Setup s{data / "captures/2026-01-01/two.jpg", data / "captures/2026-01-01/own.jpg", {}};
             db.write([&](Connection& c) {
                 const auto task = GraphTx(c).upsertNode("Task", "t-erased", std::nullopt, "보고서", {}, 1);
                 observe(c, 1, s.shared.string(), task);
                 observe(c, 2, s.own.string(), task);
                 observe(c, 3, (data / "captures/2026-01-01/./two.jpg").string());
             });
             s.change = [&db] { TaskEraser::erase(db, TaskEraser::TaskTarget{"t-erased"}, 10, false); };
             return s;
         }},
        {"recording",
         [](TLDatabase& db, const fs::path& data) {
             Setup s{data / "recordings/shared.m4a", {}, {}};
             RecordingStore store(db);
             const auto erased = *store.insert(recordingOf(s.shared, 100)).id;
             store.insert(recordingOf(data / "recordings/../recordings/shared.m4a", 100));
             s.change = [&db, erased] { RecordingStore(db).remove(erased); };
             return s;
         }},
        {"expired audio",
         [](TLDatabase& db, const fs::path& data) {
             Setup s{data / "recordings/shared.m4a", data / "recordings/own.m4a", {}};
             RecordingStore store(db);
             store.insert(recordingOf(s.shared, 100));
             store.insert(recordingOf(s.own, 100));
             store.insert(recordingOf(s.shared, 10'000'000));  // still young
             s.change = [&db] { RecordingStore(db).deleteExpiredAudio(1'000'000); };
             return s;
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempDatabase db;
        OpenLog log(db.filePath());
        const auto s = kind.setup(db.get(), db.folder());
        putFile(s.shared);
        if (!s.own.empty()) putFile(s.own);
        s.change();
        EXPECT_TRUE(present(s.shared));
        EXPECT_EQ(log.linesNaming(s.shared.string()), 1);
        if (!s.own.empty()) {
            EXPECT_FALSE(present(s.own));
        }
        EXPECT_EQ(count(db.get(), "SELECT count(*) FROM files_to_remove"), 0);
    }
}

// ---- killed between the steps

// Retention's ledger with no task in any week: every closed, organised week
// may go.
class NoTaskLedger : public PruneLedger {
public:
    const PeriodCalendar& calendar() const override { return calendar_; }
    std::vector<std::string> activeTasks(Connection&, const PeriodCalendar::Period&) const override { return {}; }
    void freeze(Connection&, const std::string&) const override {}

private:
    PeriodCalendar calendar_{"Asia/Seoul"};
};

const char* const kPrunedDays[] = {"2025-01-20", "2025-01-21", "2025-01-22"};

std::string picture(const fs::path& file) {
    putFile(file);
    return file.string();
}

// Three days of a closed and organised week, each with six observations
// and a card that have pictures of their own, and two recent observations:
// one shows a picture of a pruned day (spelt another way), one its own.
std::function<void()> prunedDays(TLDatabase& db) {
    const NoTaskLedger ledger;
    const auto& calendar = ledger.calendar();
    const fs::path captures = db.capturesDirectory();
    db.write([&](Connection& c) {
        c.run("INSERT INTO batches(started_at, status) VALUES (0, 'done')");
        const auto batch = c.lastInsertRowid();
        const auto observe = [&](double ts, const std::string& file) {
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, batch_id, "
                  "screenshot_path) VALUES (?, 'poll', 'a', 'a', 'w', ?, ?)",
                  ts, batch, file);
        };
        for (const char* day : kPrunedDays) {
            const double start = *calendar.dayStart(day);
            for (int hour = 10; hour < 16; ++hour)
                observe(start + 3600.0 * hour, picture(captures / day / (std::to_string(hour) + "0000.jpg")));
            c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, "
                  "kind, created_at, screenshot_path) VALUES (?1, ?1, 1, 'a', 'a', 'x', 'y', 'page', ?1, ?2)",
                  start + 3600.0 * 16, picture(captures / day / "card.jpg"));
        }
        const double recent = *calendar.dayStart("2025-05-30");
        observe(recent, (captures / "2025-01-21" / "." / "100000.jpg").string());
        observe(recent + 60, picture(captures / "2025-05-30" / "own.jpg"));
        c.run("INSERT INTO consolidation_state(key, value) VALUES ('first_prune_consented_at', '1')");
    });
    RetentionPolicy policy;
    policy.screenTextDays = policy.batchLogDays = policy.observationDays = policy.screenCardDays =
        policy.aiRequestDays = policy.fileEventDays = 30;
    const double now = *calendar.dayStart("2025-06-01");
    const auto plan = Pruner(db, ledger).plan(now, policy);
    return [&db, plan, now] {
        const NoTaskLedger ledger;
        EXPECT_EQ(Pruner(db, ledger).execute(plan, now).days, 3);
    };
}

// Each pruned day is whole or gone.
void prunedDaysAreWholeOrGone(TLDatabase& db) {
    const NoTaskLedger ledger;
    for (const char* day : kPrunedDays) {
        const auto rows = db.read([&](Connection& c) {
            return *c.scalarInt("SELECT (SELECT count(*) FROM observations WHERE ts >= ?1 AND ts < ?2) + "
                                "(SELECT count(*) FROM screen_cards WHERE ts_start >= ?1 AND ts_start < ?2)",
                                *ledger.calendar().dayStart(day), *ledger.calendar().dayEnd(day));
        });
        EXPECT_TRUE(rows == 0 || rows == 7) << day << ": " << rows << " rows";
    }
}

// Recordings whose audio has expired, one of them heard again by a young
// recording that names its file another way, and a young one of its own.
std::function<void()> expiredAudio(TLDatabase& db) {
    const fs::path folder = db.recordingsDirectory();
    RecordingStore store(db);
    for (const char* name : {"1.m4a", "2.m4a", "3.m4a"}) store.insert(recordingOf(picture(folder / name), 100));
    store.insert(recordingOf(folder / "." / "2.m4a", 10'000'000));
    store.insert(recordingOf(picture(folder / "4.m4a"), 10'000'000));
    return [&db] { EXPECT_EQ(RecordingStore(db).deleteExpiredAudio(1'000'000), 3); };
}

// Capture folders of two old days and a recent one, as the collectors write
// them, past a week's age limit.
std::function<void()> oldCaptureFolders(TLDatabase& db) {
    const fs::path captures = db.capturesDirectory();
    db.write([&](Connection& c) {
        for (const char* file : {"2025-01-01/100000_1.jpg", "2025-01-01/100500_2.jpg", "2025-01-02/090000_3.jpg",
                                 "2025-05-31/100000_4.jpg"})
            observe(c, 1, picture(captures / file));
    });
    return [&db, captures] {
        CollectorSettings week;
        week.retentionDays = 7;
        CollectorEnvironment nowhere;
        nowhere.displayName = ":9999";
        CollectorCoordinator(EventStore(db), captures, week, nowhere).cleanupOldCaptures(1'748'736'000);  // 2025-06-01
    };
}

// The files under the captures and recordings folders, and the ones the
// remaining rows name, where they really lie.
std::set<fs::path> userFilesOnDisk(TLDatabase& db) {
    std::set<fs::path> out;
    for (const auto& folder : {db.capturesDirectory(), db.recordingsDirectory()})
        if (fs::exists(folder))
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file()) out.insert(fs::canonical(entry.path()));
    return out;
}

std::set<fs::path> userFilesNamed(TLDatabase& db) {
    return db.read([](Connection& c) {
        auto q = c.prepare("SELECT screenshot_path FROM observations WHERE screenshot_path IS NOT NULL UNION "
                           "SELECT screenshot_path FROM screen_cards WHERE screenshot_path IS NOT NULL UNION "
                           "SELECT audio_path FROM recordings WHERE audio_deleted_at IS NULL");
        std::set<fs::path> out;
        while (q.step()) out.insert(fs::weakly_canonical(q.text(0)));
        return out;
    });
}

// Whether the killed program listed files and left them on disk, read
// without opening the store as the program does (whose start removes them).
bool leftListedFilesOnDisk(const std::string& path) {
    sqlite3* raw = nullptr;
    bool left = false;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(raw, "SELECT path FROM files_to_remove", -1, &q, nullptr) == SQLITE_OK)
            while (sqlite3_step(q) == SQLITE_ROW)
                left = fs::exists(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) || left;
        sqlite3_finalize(q);
    }
    sqlite3_close(raw);
    return left;
}

struct Removal {
    const char* name;
    std::function<std::function<void()>(TLDatabase&)> setup;
    std::function<void(TLDatabase&)> whole = [](TLDatabase&) {};
};

const Removal kRemovals[] = {
    {"pruned days", prunedDays, prunedDaysAreWholeOrGone},
    {"expired audio", expiredAudio},
    {"old capture folders", oldCaptureFolders},
};

// Run as a child: it sets up a store and makes a change that removes the
// user's files, and is killed at a step of it, or counts its steps. The
// next start finds the change whole or not made, no file on disk that no
// row names, every file a remaining row names in place, and the store sound.
TEST(FilesToRemoveCrash, aChangeKilledAtAnyPointLeavesNoFileBehindAndTakesNoLiveOne) {
    namespace KillingFiles = testing::KillingFiles;
    if (const char* path = std::getenv("OMBRIK_TEST_REMOVAL_DB")) {
        KillingFiles::install();
        auto db = std::make_unique<TLDatabase>(path);
        const auto change = kRemovals[std::atoi(std::getenv("OMBRIK_TEST_REMOVAL_KIND"))].setup(*db);
        const long at = std::atol(std::getenv("OMBRIK_TEST_REMOVAL_KILL_AT"));
        KillingFiles::steps = 0;
        KillingFiles::starts.clear();
        KillingFiles::killAt = at;
        change();
        if (at == 0) {
            std::ofstream out(std::string(path) + ".steps");
            out << KillingFiles::steps.load();
            std::lock_guard lock(KillingFiles::startsMutex);
            for (const long start : KillingFiles::starts) out << ' ' << start;
        }
        std::_Exit(at == 0 && !::testing::Test::HasFailure() ? 0 : 3);
    }
    for (std::size_t k = 0; k < std::size(kRemovals); ++k) {
        const auto& kind = kRemovals[k];
        SCOPED_TRACE(kind.name);
        const auto run = [&](const fs::path& folder, long killAt) {
            return testing::runThisProgram("FilesToRemoveCrash.*",
                                           {"OMBRIK_TEST_REMOVAL_DB=" + (folder / "tessaloom.sqlite").string(),
                                            "OMBRIK_TEST_REMOVAL_KIND=" + std::to_string(k),
                                            "OMBRIK_TEST_REMOVAL_KILL_AT=" + std::to_string(killAt)});
        };
        long steps = 0;
        std::set<long> points;
        {
            TempDir counted;
            ASSERT_EQ(run(counted.path(), 0), 0);
            std::ifstream in(counted / "tessaloom.sqlite.steps");
            in >> steps;
            for (long start = 0; in >> start;) points.insert(start);
        }
        ASSERT_GT(steps, 0);
        // Every point between two steps of the change, and points spread
        // over all it writes; the last stays short of the counted end.
        for (long part = 0; part < 10; ++part) points.insert(1 + (steps - 1) * part / 10);

        bool leftListed = false;
        for (const long at : points) {
            SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(steps));
            TempDir folder;
            const int status = run(folder.path(), at);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
            const auto path = (folder / "tessaloom.sqlite").string();
            leftListed = leftListedFilesOnDisk(path) || leftListed;

            TLDatabase db(path);
            FilesToRemove::removeLeftovers(db);
            EXPECT_EQ(db.read([](Connection& c) {
                          auto q = c.prepare("PRAGMA integrity_check");
                          return q.step() ? q.text(0) : std::string();
                      }),
                      "ok");
            kind.whole(db);
            EXPECT_EQ(userFilesOnDisk(db), userFilesNamed(db));
            EXPECT_EQ(count(db, "SELECT count(*) FROM files_to_remove"), 0);
        }
        EXPECT_TRUE(leftListed) << "no kill point came between the change's write and the removal of its files";
    }
}

// ---- every removal, whatever links the user's folders lie behind

// The app log shows a path with its control characters escaped.
std::string shown(const std::string& path) {
    std::string out;
    for (const char ch : path) out += ch == '\0' ? std::string("\\u0000") : std::string(1, ch);
    return out;
}

std::string withNul(const fs::path& folder, const std::string& after) {
    return folder.string() + '/' + std::string(1, '\0') + after;
}

// What a removal must take and leave, and the change that removes.
struct Outcome {
    std::vector<fs::path> gone;          // as the rows named them
    std::vector<fs::path> kept;          // likewise
    std::vector<std::string> refused;    // listed paths refused, each with one line in the log
    std::function<void(std::unique_ptr<TLDatabase>&)> change;
};

// A live picture named by a row through a link a de-duplicating tool put
// in place of its twin: `target` is named only that way.
void twinLink(Connection& c, const fs::path& target, const fs::path& link) {
    putFile(target);
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    observe(c, 50, link.string());
}

void startAgain(std::unique_ptr<TLDatabase>& open) {
    const std::string path = *open->path();
    open.reset();
    open = std::make_unique<TLDatabase>(path);
    FilesToRemove::removeLeftovers(*open);  // as the program's start does, after the open
}

Outcome leftoversAtStart(TLDatabase& db) {
    const fs::path day = db.capturesDirectory() / "2026-01-01";
    const fs::path library = db.libraryDirectory(), recordings = db.recordingsDirectory();
    Outcome o;
    o.gone = {day / "old.jpg", library / "gone/note.md", recordings / "old.m4a"};
    for (const auto& file : o.gone) putFile(file);
    const auto item = LibraryStore(db).saveResponse(ConversationMessage("c1", "assistant", "본문", "complete"), "기획안");
    RecordingStore(db).insert(recordingOf(picture(recordings / "live.m4a"), 100));
    db.write([&](Connection& c) {
        observe(c, 1, picture(day / "live.jpg"));
        twinLink(c, day / "target.jpg", day / "twin.jpg");
    });
    o.kept = {day / "live.jpg", day / "target.jpg", day / "twin.jpg", LibraryStore(db).url(item),
              recordings / "live.m4a"};
    o.refused = {(day / "target.jpg").string(), withNul(db.capturesDirectory(), "x"), withNul(day, "x"),
                 withNul(library, "x"), withNul(library / item.id, "x"), withNul(recordings, "x")};
    std::vector<std::string> listed = {(day / "old.jpg").string(), (library / "gone").string(),
                                       (recordings / "old.m4a").string()};
    listed.insert(listed.end(), o.refused.begin(), o.refused.end());
    db.write([&](Connection& c) { FilesToRemove::note(c, listed); });
    o.change = startAgain;
    return o;
}

Outcome pruning(TLDatabase& db) {
    const fs::path captures = db.capturesDirectory();
    Outcome o;
    const auto prune = prunedDays(db);
    for (const char* day : kPrunedDays) {
        for (int hour = 10; hour < 16; ++hour) o.gone.push_back(captures / day / (std::to_string(hour) + "0000.jpg"));
        o.gone.push_back(captures / day / "card.jpg");
    }
    const fs::path twinTarget = captures / "2025-01-22/110000.jpg";
    std::erase(o.gone, captures / "2025-01-21/100000.jpg");
    std::erase(o.gone, twinTarget);
    db.write([&](Connection& c) {
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, screenshot_path) "
              "VALUES (?, 'poll', 'a', 'a', 'w', ?)",
              1'748'700'000.0, (captures / "2025-05-30/twin.jpg").string());
        fs::create_symlink(twinTarget, captures / "2025-05-30/twin.jpg");
    });
    o.kept = {captures / "2025-01-21/100000.jpg", captures / "2025-05-30/own.jpg", twinTarget,
              captures / "2025-05-30/twin.jpg"};
    o.change = [prune](std::unique_ptr<TLDatabase>&) { prune(); };
    return o;
}

Outcome ageLimit(TLDatabase& db) {
    const fs::path captures = db.capturesDirectory();
    Outcome o;
    const auto clean = oldCaptureFolders(db);
    o.gone = {captures / "2025-01-01/100000_1.jpg", captures / "2025-01-01/100500_2.jpg",
              captures / "2025-01-02/090000_3.jpg"};
    o.kept = {captures / "2025-05-31/100000_4.jpg"};
    o.change = [clean](std::unique_ptr<TLDatabase>&) { clean(); };
    return o;
}

Outcome taskErase(TLDatabase& db) {
    const fs::path day = db.capturesDirectory() / "2026-01-01";
    Outcome o;
    o.gone = {day / "own.jpg"};
    o.kept = {day / "shared.jpg", day / "linked.jpg", day / "twin.jpg"};
    o.refused = {withNul(day, "x")};
    db.write([&](Connection& c) {
        const auto task = GraphTx(c).upsertNode("Task", "t-erased", std::nullopt, "보고서", {}, 1);
        observe(c, 1, picture(day / "own.jpg"), task);
        observe(c, 2, picture(day / "shared.jpg"), task);
        observe(c, 3, (day / "./shared.jpg").string());
        observe(c, 4, (day / "linked.jpg").string(), task);
        twinLink(c, day / "linked.jpg", day / "twin.jpg");
        observe(c, 5, o.refused[0], task);
    });
    o.change = [](std::unique_ptr<TLDatabase>& open) {
        TaskEraser::erase(*open, TaskEraser::TaskTarget{"t-erased"}, 10, false);
    };
    return o;
}

Outcome nodeErase(TLDatabase& db) {
    const fs::path day = db.capturesDirectory() / "2026-01-02";
    Outcome o;
    o.gone = {day / "erased-1.jpg", day / "erased-2.jpg"};
    o.kept = {day / "shared.jpg"};
    db.write([&](Connection& c) {
        GraphTx(c).upsertNode("App", "erased.app", std::nullopt, "지울 앱", {}, 1);
        for (int i = 0; i < 3; ++i) {
            const fs::path file = i < 2 ? o.gone[i] : o.kept[0];
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, screenshot_path) "
                  "VALUES (?, 'poll', 'erased.app', 'e', 'w', ?)",
                  i + 1.0, picture(file));
        }
        observe(c, 9, (db.capturesDirectory() / "../captures/2026-01-02/shared.jpg").string());
    });
    o.change = [](std::unique_ptr<TLDatabase>& open) { NodeEraser::erase(*open, "App", "erased.app", 10, "/home/u"); };
    return o;
}

Outcome libraryDelete(TLDatabase& db) {
    LibraryStore library(db);
    const auto erased = library.saveResponse(ConversationMessage("c1", "assistant", "지울 글", "complete"), "지울 것");
    const auto kept = library.saveResponse(ConversationMessage("c2", "assistant", "남길 글", "complete"), "남길 것");
    Outcome o;
    o.gone = {library.url(erased)};
    o.kept = {library.url(kept)};
    o.change = [erased](std::unique_ptr<TLDatabase>& open) { LibraryStore(*open).remove(erased); };
    return o;
}

Outcome recordingDelete(TLDatabase& db) {
    const fs::path folder = db.recordingsDirectory();
    RecordingStore store(db);
    const auto erased = *store.insert(recordingOf(picture(folder / "erased.m4a"), 100)).id;
    store.insert(recordingOf(picture(folder / "kept.m4a"), 100));
    Outcome o;
    o.gone = {folder / "erased.m4a"};
    o.kept = {folder / "kept.m4a"};
    o.change = [erased](std::unique_ptr<TLDatabase>& open) { RecordingStore(*open).remove(erased); };
    return o;
}

Outcome audioExpiry(TLDatabase& db) {
    const fs::path folder = db.recordingsDirectory();
    RecordingStore store(db);
    store.insert(recordingOf(picture(folder / "expired.m4a"), 100));
    store.insert(recordingOf(picture(folder / "young.m4a"), 10'000'000));
    Outcome o;
    o.gone = {folder / "expired.m4a"};
    o.kept = {folder / "young.m4a"};
    o.change = [](std::unique_ptr<TLDatabase>& open) { RecordingStore(*open).deleteExpiredAudio(1'000'000); };
    return o;
}

// The program's own files listed by their names through each kind's folder,
// left for the next start: where a kind's folder is linked to the folder
// they lie in (the data folder, the settings' folder), those paths are them.
Outcome ownFilesListed(TLDatabase& db) {
    const fs::path data = fs::path(*db.path()).parent_path();
    Outcome o;
    o.kept = {data / "app.log", data / "codex-auth.json", UserDefaults::defaultFile(),
              std::getenv("TESSALOOM_CODEX_AUTH"), *db.path()};
    for (const auto& file : o.kept)
        if (file != *db.path()) putFile(file);
    std::vector<std::string> listed;
    for (const fs::path& kind : {db.capturesDirectory(), db.libraryDirectory(), db.recordingsDirectory()}) {
        for (const auto& file : o.kept) listed.push_back((kind / file.filename()).string());
        for (const char* companion : {"tessaloom.sqlite-wal", "tessaloom.sqlite-shm", "tessaloom.sqlite.instance.lock"})
            listed.push_back((kind / companion).string());
    }
    db.write([&](Connection& c) { FilesToRemove::note(c, listed); });
    // A kind's folder standing empty is taken for a disk away: each holds
    // what the program wrote there.
    for (const fs::path& kind : {db.capturesDirectory(), db.libraryDirectory(), db.recordingsDirectory()}) {
        putFile(kind / "beside.jpg");
        o.kept.push_back(kind / "beside.jpg");
    }
    // The log is written again after a removal: each file must hold what it held.
    o.change = [own = o.kept](std::unique_ptr<TLDatabase>& open) {
        startAgain(open);
        AppLog::flush();
        for (const auto& file : own) {
            if (file == *open->path()) continue;
            std::ifstream in(file);
            std::string text(5, '\0');
            in.read(text.data(), 5);
            EXPECT_EQ(text, "bytes") << file;
        }
    };
    return o;
}

// Each folder's change time left where the listing kept of it found it, as
// a file system that keeps whole seconds leaves it through a change in the
// second the folder was listed in.
void changeTimesStayInTheirSecond(TLDatabase& db) {
    db.write([](Connection& c) {
        std::vector<std::string> folders;
        auto q = c.prepare("SELECT folder FROM folder_links");
        while (q.step()) folders.push_back(q.text(0));
        for (const auto& folder : folders) {
            struct stat st {};
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            c.run("UPDATE folder_links SET changed = ? WHERE folder = ?",
                  static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec, folder);
        }
    });
}

// Two days' folders: task "t-early" has a picture in each, task "t-late"
// one in the first, and a row of no task a twin of it in the second.
void twoTasksAndATwin(TLDatabase& db, const fs::path& first, const fs::path& second) {
    db.write([&](Connection& c) {
        GraphTx graph(c);
        const auto early = graph.upsertNode("Task", "t-early", std::nullopt, "먼저", {}, 1);
        const auto late = graph.upsertNode("Task", "t-late", std::nullopt, "나중", {}, 1);
        observe(c, 1, picture(first / "early.jpg"), early);
        observe(c, 2, picture(second / "early.jpg"), early);
        observe(c, 3, picture(first / "late.jpg"), late);
        observe(c, 4, picture(second / "twin.jpg"));
    });
}

// A twin a de-duplicating tool makes a link in the second an earlier
// removal listed its folder in: the next removal sees the link, and the
// picture it leads to stays.
Outcome twinLinkedInTheSecondOfTheListing(TLDatabase& db) {
    const fs::path first = db.capturesDirectory() / "2026-01-01", second = db.capturesDirectory() / "2026-01-02";
    Outcome o;
    o.gone = {first / "early.jpg", second / "early.jpg"};
    o.kept = {first / "late.jpg", second / "twin.jpg"};
    twoTasksAndATwin(db, first, second);
    o.change = [first, second](std::unique_ptr<TLDatabase>& open) {
        TaskEraser::erase(*open, TaskEraser::TaskTarget{"t-early"}, 10, false);
        fs::remove(second / "twin.jpg");
        fs::create_symlink(first / "late.jpg", second / "twin.jpg");
        changeTimesStayInTheirSecond(*open);
        TaskEraser::erase(*open, TaskEraser::TaskTarget{"t-late"}, 10, false);
    };
    return o;
}

// Pictures whose paths are not UTF-8, as Latin-1 names give them: one
// where a byte that could lead a character ends the folder's name and one
// that could continue it starts the picture's, one in a day's folder. A
// remaining row names each, and the erased rows name them another way.
Outcome latin1Names(TLDatabase& db) {
    const fs::path folder = db.capturesDirectory() / "Ren\xe9";
    Outcome o;
    o.gone = {folder / "\xb0own.jpg"};
    o.kept = {folder / "\xab" "brouillon\xbb.jpg", db.capturesDirectory() / "2026-01-01/caf\xe9.jpg"};
    db.write([&](Connection& c) {
        const auto task = GraphTx(c).upsertNode("Task", "t-erased", std::nullopt, "보고서", {}, 1);
        observe(c, 1, picture(o.gone[0]), task);
        for (const auto& file : o.kept) {
            observe(c, 2, picture(file));
            observe(c, 3, (file.parent_path() / "." / file.filename()).string(), task);
        }
    });
    o.change = [](std::unique_ptr<TLDatabase>& open) {
        TaskEraser::erase(*open, TaskEraser::TaskTarget{"t-erased"}, 10, false);
    };
    return o;
}

// Where the user's folders lie: `before` shapes the temporary folder before
// the store is first opened there; `after` once the store's files are in.
struct Layout {
    const char* name;
    std::function<void(const fs::path& root)> before = [](const fs::path&) {};
    std::function<void(const fs::path& data)> after = [](const fs::path&) {};
};

// A folder moved to `to` and linked back in its place.
void moveAndLink(const fs::path& folder, const fs::path& to) {
    fs::create_directories(to.parent_path());
    if (fs::exists(folder)) fs::rename(folder, to);
    else fs::create_directories(to);
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(to, folder);
}

// Each day's folder and each library item's folder moved into a folder
// beside them in their kind's folder, and linked back.
void linkInnerFolders(const fs::path& data) {
    for (const char* kind : {"captures", "library"}) {
        std::vector<fs::path> inner;
        if (!fs::exists(data / kind)) continue;
        for (const auto& entry : fs::directory_iterator(data / kind))
            if (entry.is_directory() && !entry.is_symlink()) inner.push_back(entry.path());
        for (const auto& folder : inner) moveAndLink(folder, data / kind / "moved" / folder.filename());
    }
}

// Each removal, with the data folder, a kind's folder or the folders inside
// them lying behind a link: the files it leaves go, wherever they really
// lie, and every file a remaining row names stays, as does the file a link
// a row names leads to, whatever bytes its path holds and however soon after
// its folder's listing the link came. A listed path with a NUL is refused
// whole, not cut to the folder before it, and none takes a file of the
// program's own, though a kind's folder lead to the folder it lies in.
TEST(FilesToRemove, everyRemovalTakesItsFilesAndKeepsTheLiveOnesWhateverLinksTheFoldersLieBehind) {
    const Layout layouts[] = {
        {"plain"},
        {"the data folder a link", [](const fs::path& root) { moveAndLink(root / "data", root / "disk/data"); }},
        {"captures a link", [](const fs::path& root) { moveAndLink(root / "data/captures", root / "disk/captures"); }},
        {"library a link", [](const fs::path& root) { moveAndLink(root / "data/library", root / "disk/library"); }},
        {"recordings a link",
         [](const fs::path& root) { moveAndLink(root / "data/recordings", root / "disk/recordings"); }},
        {"day and item folders links inside their kind's folder", {}, linkInnerFolders},
        {"captures a link to the data folder itself",
         [](const fs::path& root) {
             fs::create_directories(root / "data");
             fs::create_directory_symlink(root / "data", root / "data/captures");
         }},
        {"library a link to the settings' folder",
         [](const fs::path& root) { moveAndLink(root / "data/library", root / "config/Tessaloom"); }},
    };
    const std::pair<const char*, std::function<Outcome(TLDatabase&)>> removals[] = {
        {"the start's leftovers", leftoversAtStart}, {"pruning", pruning},
        {"the age limit", ageLimit},               {"task erase", taskErase},
        {"node erase", nodeErase},                 {"library delete", libraryDelete},
        {"recording delete", recordingDelete},     {"audio expiry", audioExpiry},
        {"the program's own files", ownFilesListed},
        {"a twin linked in the second of its folder's listing", twinLinkedInTheSecondOfTheListing},
        {"Latin-1 names", latin1Names},
    };
    for (const auto& layout : layouts)
        for (const auto& [removal, setup] : removals) {
            SCOPED_TRACE(std::string(layout.name) + " × " + removal);
            TempDir root;
            const fs::path data = root / "data";
            const ScopedEnv settings("XDG_CONFIG_HOME", (root / "config").c_str());
            const ScopedEnv signIn("TESSALOOM_CODEX_AUTH", (root / "config/Tessaloom/sign-in.json").c_str());
            if (layout.before) layout.before(root.path());
            OpenLog log(data / "tessaloom.sqlite");
            auto db = std::make_unique<TLDatabase>((data / "tessaloom.sqlite").string());
            const Outcome o = setup(*db);
            if (layout.after) layout.after(data);
            std::vector<fs::path> goneReally;
            for (const auto& file : o.gone) {
                ASSERT_TRUE(fs::is_regular_file(file)) << file;
                goneReally.push_back(fs::canonical(file));
            }
            std::vector<fs::path> keptReally;
            for (const auto& file : o.kept) keptReally.push_back(fs::canonical(file));

            o.change(db);
            for (std::size_t i = 0; i < o.gone.size(); ++i)
                EXPECT_FALSE(present(goneReally[i])) << o.gone[i] << " at " << goneReally[i];
            for (std::size_t i = 0; i < o.kept.size(); ++i) {
                EXPECT_TRUE(fs::is_regular_file(o.kept[i])) << o.kept[i];
                EXPECT_TRUE(present(keptReally[i])) << keptReally[i];
            }
            for (const auto& path : o.refused) EXPECT_EQ(log.linesNaming(shown(path)), 1) << shown(path);
            EXPECT_EQ(count(*db, "SELECT count(*) FROM files_to_remove"), 0);
        }
}

// ---- a kind's folder away

const char* const kKinds[] = {"captures", "library", "recordings"};

// How the kinds' folders go away and come back, all three at once.
struct Away {
    const char* name;
    std::function<void(const fs::path& root)> before;  // before the store is first opened
    std::function<void(const fs::path& root)> leave;
    std::function<void(const fs::path& root)> back;
};

// Each kind's folder moved aside, as a share's files are when it is not
// mounted; `mountPoint` leaves the empty folder it was mounted on in place.
std::function<void(const fs::path&)> unmounted(bool mountPoint) {
    return [mountPoint](const fs::path& root) {
        fs::create_directories(root / "share");
        for (const char* kind : kKinds) {
            if (fs::exists(root / "data" / kind)) fs::rename(root / "data" / kind, root / "share" / kind);
            if (mountPoint) fs::create_directory(root / "data" / kind);
        }
    };
}

void mounted(const fs::path& root) {
    for (const char* kind : kKinds) {
        // Whatever the program made in its place while it was away would
        // lie hidden under the share: there must be none.
        if (fs::exists(root / "data" / kind)) {
            ASSERT_TRUE(fs::remove(root / "data" / kind)) << kind;
        }
        if (fs::exists(root / "share" / kind)) fs::rename(root / "share" / kind, root / "data" / kind);
    }
}

// A share the system's table lists, mounted on each kind's folder or on a
// folder elsewhere that the kind's folder links to: while it is not there,
// the program writes a day's picture into the mount point, which then holds
// something; once it is back, what was written lies hidden under it.
template <bool Linked>
struct ListedShare {
    static fs::path point(const fs::path& root, const char* kind) {
        return Linked ? root / "mnt" / kind : root / "data" / kind;
    }
    static void tables(const fs::path& root, bool mountedNow) {
        std::ofstream configured(root / "fstab"), mounted(root / "mountinfo");
        configured << "# <file system> <mount point> <type> <options> <dump> <pass>\n";
        for (const char* kind : kKinds) {
            configured << "//server/" << kind << " " << point(root, kind).string() << " cifs noauto,user 0 0\n";
            if (mountedNow)
                mounted << "40 30 0:50 / " << point(root, kind).string() << " rw - cifs //server/" << kind << " rw\n";
        }
        MountTable::readTables(root / "fstab", root / "mountinfo");
    }
    static void before(const fs::path& root) {
        if (Linked)
            for (const char* kind : kKinds) moveAndLink(root / "data" / kind, point(root, kind));
        tables(root, true);
    }
    static void leave(const fs::path& root) {
        fs::create_directories(root / "share");
        for (const char* kind : kKinds) {
            if (fs::exists(point(root, kind))) fs::rename(point(root, kind), root / "share" / kind);
            fs::create_directory(point(root, kind));
        }
        tables(root, false);
        for (const char* kind : kKinds) putFile(root / "data" / kind / "2026-12-18/written-meanwhile.jpg");
    }
    static void back(const fs::path& root) {
        for (const char* kind : kKinds) {
            fs::remove_all(point(root, kind));
            fs::rename(root / "share" / kind, point(root, kind));
        }
        tables(root, true);
    }
};

const Away kAways[] = {
    {"a link to a disk unplugged",
     [](const fs::path& root) {
         for (const char* kind : kKinds) moveAndLink(root / "data" / kind, root / "disk" / kind);
     },
     [](const fs::path& root) { fs::rename(root / "disk", root / "unplugged"); },
     [](const fs::path& root) { fs::rename(root / "unplugged", root / "disk"); }},
    {"an empty mount point", [](const fs::path&) {}, unmounted(true), mounted},
    {"not there", [](const fs::path&) {}, unmounted(false), mounted},
    {"a listed share's mount point written into", ListedShare<false>::before, ListedShare<false>::leave,
     ListedShare<false>::back},
    {"a link to a listed share's mount point written into", ListedShare<true>::before, ListedShare<true>::leave,
     ListedShare<true>::back},
};

// What each row shows, by table and row.
std::map<std::pair<std::string, std::int64_t>, std::string> picturesOfRows(TLDatabase& db) {
    return db.read([](Connection& c) {
        std::map<std::pair<std::string, std::int64_t>, std::string> out;
        for (const char* table : {"observations", "screen_cards"}) {
            auto q = c.prepare(std::string("SELECT id, screenshot_path FROM ") + table +
                               " WHERE screenshot_path IS NOT NULL");
            while (q.step()) out[{table, q.int64(0)}] = q.text(1);
        }
        return out;
    });
}

bool rowExists(TLDatabase& db, const std::pair<std::string, std::int64_t>& row) {
    return count(db, "SELECT count(*) FROM " + row.first + " WHERE id = " + std::to_string(row.second)) == 1;
}

// Each removal while the kinds' folders are away (a link dangling, a mount
// point empty, no folder at all) takes nothing as gone: no row loses its
// picture, no entry leaves the list. Once they are back, the next start
// (and for the age limit its next pass) removes what the removal left, and
// every live file and row's picture is still there.
TEST(FilesToRemove, aKindsFolderAwayIsNeverTakenForItsFilesGoneAndTheRemovalsFinishWhenItIsBack) {
    struct Removal {
        const char* name;
        std::function<Outcome(TLDatabase&)> setup;
        bool nextPass = false;  // finished by the next run of the change, not by the next start
    };
    const Removal removals[] = {
        {"the start's leftovers", leftoversAtStart}, {"pruning", pruning},
        {"the age limit", ageLimit, true},         {"task erase", taskErase},
        {"node erase", nodeErase},                 {"library delete", libraryDelete},
        {"recording delete", recordingDelete},     {"audio expiry", audioExpiry},
    };
    // The machine's own tables again, whatever a row left.
    const std::shared_ptr<void> tables(nullptr, [](void*) {
        MountTable::readTables("/etc/fstab", "/proc/self/mountinfo");
    });
    for (const auto& away : kAways)
        for (const auto& removal : removals) {
            SCOPED_TRACE(std::string(away.name) + " × " + removal.name);
            TempDir root;
            const fs::path data = root / "data";
            away.before(root.path());
            auto db = std::make_unique<TLDatabase>((data / "tessaloom.sqlite").string());
            Outcome o = removal.setup(*db);
            for (const char* kind : kKinds) fs::create_directories(data / kind);
            std::vector<fs::path> goneReally, keptReally;
            for (const auto& file : o.gone) goneReally.push_back(fs::canonical(file));
            for (const auto& file : o.kept) keptReally.push_back(fs::canonical(file));
            const auto pictures = picturesOfRows(*db);

            away.leave(root.path());
            o.change(db);
            away.back(root.path());
            FilesToRemove::removeLeftovers(*db);
            if (removal.nextPass) o.change(db);

            for (std::size_t i = 0; i < o.gone.size(); ++i)
                EXPECT_FALSE(present(goneReally[i])) << o.gone[i] << " at " << goneReally[i];
            for (std::size_t i = 0; i < o.kept.size(); ++i) {
                EXPECT_TRUE(fs::is_regular_file(o.kept[i])) << o.kept[i];
                EXPECT_TRUE(present(keptReally[i])) << keptReally[i];
            }
            std::set<std::string> gone;
            for (const auto& file : o.gone) gone.insert(file.string());
            const auto now = picturesOfRows(*db);
            for (const auto& [row, path] : pictures)
                if (!gone.contains(path) && rowExists(*db, row)) {
                    EXPECT_TRUE(now.contains(row)) << row.first << " " << row.second << " lost " << path;
                    if (now.contains(row)) {
                        EXPECT_EQ(now.at(row), path);
                    }
                }
            EXPECT_EQ(count(*db, "SELECT count(*) FROM files_to_remove"), 0);
        }
}

// A folder waits for its disk where the table lists it, or a folder it lies
// in, as a mount point and nothing is mounted there now: paths read with
// their escapes, comments and entries that name no folder passed over.
TEST(MountTable, aFolderWaitsForItsDiskWhereTheTableListsAMountPointNothingIsMountedOn) {
    testing::TempDir root;
    const fs::path share = root / "my share", below = share / "Tessaloom/captures", local = root / "local";
    fs::create_directories(below);
    fs::create_directories(local);
    fs::create_directory_symlink(below, root / "captures");
    const std::string escaped = (root / "my\\040share").string();
    {
        std::ofstream(root / "fstab") << "# " << local.string() << " is a comment\n"
                                      << "UUID=1 / ext4 defaults 0 1\n"
                                      << "UUID=2 none swap sw 0 0\n"
                                      << "//server/s " << escaped << " cifs noauto 0 0\n";
    }
    const std::shared_ptr<void> machine(nullptr, [](void*) {
        MountTable::readTables("/etc/fstab", "/proc/self/mountinfo");
    });
    struct Case {
        const char* why;
        bool mounted;
        fs::path folder;
        bool waits;
    };
    const Case cases[] = {
        {"the mount point itself, nothing mounted", false, share, true},
        {"a folder below it", false, below, true},
        {"a link to a folder below it", false, root / "captures", true},
        {"a folder the table does not list", false, local, false},
        {"the mount point with its share mounted", true, share, false},
        {"a folder below it, mounted", true, below, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        {
            std::ofstream mounted(root / "mountinfo");
            mounted << "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
            if (c.mounted) mounted << "40 22 0:50 / " << escaped << " rw - cifs //server/s rw\n";
        }
        MountTable::readTables(root / "fstab", root / "mountinfo");
        EXPECT_EQ(MountTable::awaitsItsDisk(c.folder), c.waits) << c.folder;
    }
}

// What could not go yet, its kind's folder away or its own folder refusing,
// is handed back to the caller, stays listed and is named in the app log;
// what went is not handed back.
TEST(FilesToRemove, whatCouldNotGoYetIsHandedBackStaysListedAndIsNamedInTheLog) {
    TempDir root;
    const fs::path data = root / "data";
    moveAndLink(data / "recordings", root / "disk/recordings");
    OpenLog log(data / "tessaloom.sqlite");
    TLDatabase db((data / "tessaloom.sqlite").string());
    const fs::path refused = db.capturesDirectory() / "2026-01-01/refused.jpg";
    const fs::path removed = db.capturesDirectory() / "2026-01-02/removed.jpg";
    const fs::path unplugged = db.recordingsDirectory() / "unplugged.m4a";
    for (const auto& file : {refused, removed, unplugged}) putFile(file);
    const std::vector<std::string> listed{refused.string(), removed.string(), unplugged.string()};
    db.write([&](Connection& c) { FilesToRemove::note(c, listed); });
    fs::rename(root / "disk", root / "elsewhere");
    std::vector<std::string> left;
    {
        RefusingFolder refusing(refused.parent_path());
        left = FilesToRemove::remove(db, listed, {db.capturesDirectory(), db.recordingsDirectory()});
    }
    EXPECT_EQ(left, (std::vector<std::string>{refused.string(), unplugged.string()}));
    EXPECT_FALSE(present(removed));
    EXPECT_TRUE(present(refused));
    EXPECT_TRUE(present(root / "elsewhere/recordings/unplugged.m4a"));
    for (const auto& path : left) EXPECT_EQ(log.linesNaming(path), 1) << path;
    EXPECT_EQ(count(db, "SELECT count(*) FROM files_to_remove"), 2);
}

// A folder's links are read once and kept; one a de-duplicating tool puts
// in place of a twin afterwards is seen at the next removal, though the tool
// set the folder's time back, and the picture it leads to stays.
TEST(FilesToRemove, aLinkPutInPlaceOfATwinAfterAnEarlierRemovalKeepsWhatItLeadsTo) {
    TempDatabase db;
    const fs::path first = db.get().capturesDirectory() / "2026-01-01";
    const fs::path second = db.get().capturesDirectory() / "2026-01-02";
    twoTasksAndATwin(db.get(), first, second);
    // The time the folder had when the first removal read it.
    const auto before = fs::last_write_time(second);
    TaskEraser::erase(db.get(), TaskEraser::TaskTarget{"t-early"}, 10, false);
    ASSERT_FALSE(present(first / "early.jpg"));
    ASSERT_FALSE(present(second / "early.jpg"));

    fs::remove(second / "twin.jpg");
    fs::create_symlink(first / "late.jpg", second / "twin.jpg");
    fs::last_write_time(second, before);
    TaskEraser::erase(db.get(), TaskEraser::TaskTarget{"t-late"}, 10, false);
    EXPECT_TRUE(fs::is_regular_file(second / "twin.jpg"));
    EXPECT_TRUE(present(first / "late.jpg"));
    EXPECT_EQ(count(db.get(), "SELECT count(*) FROM files_to_remove"), 0);
}

// A store whose pictures' folder index and folders' listings were written
// before either could be trusted whatever the bytes and times: once opened,
// the Latin-1 picture a row names stays, as does the picture a twin made a
// link in the second of its folder's listing leads to, and the judge's
// lookups still go through the index.
TEST(FilesToRemove, aStoreKeptBeforeThePathsBytesAndTheListingsTimesCountedKeepsWhatItsRowsName) {
    TempDir root;
    const fs::path database = root / "tessaloom.sqlite", captures = root / "captures";
    const fs::path latin1 = captures / "Ren\xe9" / ("\xab" "brouillon\xbb.jpg");
    const fs::path day = captures / "2026-01-02", target = captures / "2026-01-01/late.jpg";
    putFile(latin1);
    putFile(target);
    fs::create_directories(day);
    fs::create_symlink(target, day / "twin.jpg");
    struct stat st {};
    ASSERT_EQ(::stat(day.c_str(), &st), 0);
    const auto beforeTheFix = testing::stepsBefore("v33-byte-picture-folders");
    testing::makeStoreStoppedAt(database.string(), beforeTheFix, [&](Connection& c) {
        observe(c, 1, latin1.string());
        observe(c, 2, (day / "twin.jpg").string());
        // Listed by an earlier removal in the second the tool then made the
        // twin a link in, and kept with the time the folder has now.
        c.run("INSERT INTO folder_links VALUES (?, ?, ?, ?, '')", fs::canonical(day).string(),
              static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
              static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
    });

    TLDatabase db(database.string());
    FilesToRemove::remove(db, {latin1.string(), target.string()}, {captures});
    EXPECT_TRUE(present(latin1));
    EXPECT_TRUE(present(target));
    for (const std::string table : {"observations", "screen_cards"}) {
        const auto plan = db.read([&](Connection& c) {
            auto q = c.prepare("EXPLAIN QUERY PLAN SELECT screenshot_path FROM " + table +
                               " WHERE screenshot_path IS NOT NULL AND " + kPictureFolderSQL + " = ?");
            std::string out;
            while (q.step()) out += q.text(3) + "\n";
            return out;
        });
        EXPECT_NE(plan.find("idx_" + table + "_picture_folder"), std::string::npos) << plan;
    }
}

}  // namespace listedFiles
}  // namespace
}  // namespace tessaloom
