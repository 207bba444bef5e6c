// Erasing a task with every raw record behind it, in a real migrated
// database, and removing its files from a real folder.
#include "support/BigramIndexCheck.hpp"
#include "support/QueryPlans.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaloom {
namespace {

using testing::piecesOnDisk;
using testing::TempDatabase;

struct EraseWorld {
    TempDatabase db;
    std::int64_t erased = 0, kept = 0, app1 = 0, app2 = 0;
    std::int64_t sharedObs = 0, ownObs = 0, naming = 0, wordInside = 0, fileEvent = 0;

    EraseWorld() {
        db.get().write([&](Connection& c) {
            GraphTx tx(c);
            erased = tx.upsertNode("Task", "task-t", std::nullopt, "보고", {}, 1);
            kept = tx.upsertNode("Task", "task-k", std::nullopt, "다른 일", {}, 1);
            const auto s1 = tx.upsertNode("Session", "s1", std::nullopt, "s1", {}, 1);
            const auto s2 = tx.upsertNode("Session", "s2", std::nullopt, "s2", {}, 1);
            app1 = tx.upsertNode("App", "only.app", std::nullopt, "only", {}, 1);
            app2 = tx.upsertNode("App", "shared.app", std::nullopt, "shared", {}, 1);
            tx.upsertEdge(s1, erased, "PART_OF", {}, 0, 1, false);
            tx.upsertEdge(s2, kept, "PART_OF", {}, 0, 1, false);
            tx.upsertEdge(s1, app1, "USED", {}, 0, 1, false);
            tx.upsertEdge(s1, app2, "USED", {}, 0, 1, false);
            tx.upsertEdge(s2, app2, "USED", {}, 0, 1, false);
            ThemeGraph::attach(erased, "학업", tx, 1);

            auto batch = [&](const char* prompt, std::optional<std::string> patch) {
                c.run("INSERT INTO batches(started_at, status, user_prompt, applied_patch) VALUES (1, 'ok', ?, ?)",
                      prompt, patch);
                return c.lastInsertRowid();
            };
            naming = batch(R"({"tasks":[{"title":"보고"}]})", std::nullopt);
            wordInside = batch("주간 보고서 작성", "보고서");
            const auto rowBatch = batch("rows", "task-t");
            auto text = [&](const char* t) {
                c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, 1)", t, t);
                return c.lastInsertRowid();
            };
            const auto sharedText = text("shared"), ownText = text("own");
            c.run("INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, "
                  "kind, created_at, screenshot_path) VALUES (1, 2, 1, 'a', 'a', 'x', 'y', 'page', 1, '/d/shots/c.png')");
            const auto card = c.lastInsertRowid();
            auto observation = [&](std::int64_t task, std::int64_t textId, std::optional<std::int64_t> cardId,
                                   const char* shot, std::optional<std::int64_t> batchId) {
                c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, task_id, text_id, card_id, "
                      "screenshot_path, batch_id) VALUES (1, 'poll', 'a', 'a', ?, ?, ?, ?, ?)",
                      task, textId, cardId, shot, batchId);
                return c.lastInsertRowid();
            };
            observation(erased, sharedText, std::nullopt, "/d/shots/keep.png", std::nullopt);
            sharedObs = observation(kept, sharedText, std::nullopt, "/d/shots/keep.png", std::nullopt);
            ownObs = observation(erased, ownText, card, "/d/shots/own.png", rowBatch);
            c.run("INSERT INTO file_events(ts, path, kind, observation_id) VALUES (1, '/x.pdf', 'download', ?)",
                  ownObs);
            fileEvent = c.lastInsertRowid();
            c.run("INSERT INTO event_suggestions(title, day, start_ts, created_at, evidence_id) "
                  "VALUES ('회의', '2026-01-01', 1, 1, ?)",
                  ownObs);
            c.run("INSERT INTO chat_messages(ts, tool, session_id, text, ingested_at, task_id) "
                  "VALUES (1, 'claude', 's', 't', 1, ?)",
                  erased);
            c.run("INSERT INTO recordings(started_at, audio_path, status, task_id) VALUES (1, '/d/rec/r.m4a', 'done', ?)",
                  erased);
            c.run("INSERT INTO usage_ledger VALUES ('2026-01-01', 'task-t', 'app', 'a', 30, 1, 2, 1, 0)");
            c.run("INSERT INTO file_suggestions(ts, path, file_name, suggested_folder, confidence, source, status, "
                  "context) VALUES (1, '/p', 'p', '/f', 0.9, 'llm', 'pending', '업무 task-t 의 파일')");
        });
    }
    std::int64_t count(const std::string& sql) {
        return db.get().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
};

TEST(TaskEraser, aDryRunReportsExactlyWhatTheEraseRemoves) {
    EraseWorld w;
    const TaskEraser::Target target = TaskEraser::TaskTarget{"task-t"};
    auto dry = TaskEraser::erase(w.db.get(), target, 10, true);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM observations"), 3);

    auto real = TaskEraser::erase(w.db.get(), target, 10, false);
    EXPECT_EQ(dry, real);
    EXPECT_EQ(real.tasks, std::vector<std::string>{"보고"});
    EXPECT_EQ(real.observations, 2);
    EXPECT_EQ(real.texts, 1);  // the shared text stays with the kept task's row
    EXPECT_EQ(real.cards, 1);
    EXPECT_EQ(real.chats, 1);
    EXPECT_EQ(real.recordings, 1);
    EXPECT_EQ(real.suggestions, 1);
    EXPECT_EQ(real.batches, 2);  // the batch of its rows and the one quoting its title
    EXPECT_EQ(real.nodes, 1);
    EXPECT_EQ(real.files, (std::vector<std::string>{"/d/rec/r.m4a", "/d/shots/c.png", "/d/shots/own.png"}));

    EXPECT_EQ(w.count("SELECT COUNT(*) FROM observations"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM text_snapshots"), 1);
    // The short-word indexes let go of the erased texts, places and cards.
    EXPECT_EQ(tessaloom::testing::bigramIndexDifferences(w.db.get(), {"ow", "sh", "  ", "x "}), "");
    for (const char* table : {"screen_cards", "chat_messages", "recordings", "event_suggestions", "usage_ledger"})
        EXPECT_EQ(w.count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM file_events WHERE observation_id IS NULL"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM batches WHERE user_prompt IS NULL AND applied_patch IS NULL"), 2);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM batches"), 3);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM batches WHERE id = " + std::to_string(w.wordInside) +
                      " AND user_prompt = '주간 보고서 작성'"),
              1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM file_suggestions WHERE context IS NULL"), 1);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Session', 'App', 'Theme')"), 3);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE id = " + std::to_string(w.app1)), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM nodes WHERE label = 'Theme'"), 0);
}

// Which of the erased rows' pictures a remaining row still shows is asked of
// an index, slice by slice, not by reading every row of the year per slice.
TEST(TaskEraser, thePicturesStillShownAreLookedUpInAnIndex) {
    EraseWorld w;
    const auto lookups = tessaloom::testing::statementsRun(w.db.get(), "screenshot_path IN (", [&] {
        TaskEraser::erase(w.db.get(), TaskEraser::TaskTarget{"task-t"}, 10, false);
    });
    ASSERT_EQ(lookups.size(), 2u) << "one lookup each of the observations and the cards";
    for (const auto& sql : lookups)
        EXPECT_EQ(tessaloom::testing::scansIn(w.db.get(), sql), std::vector<std::string>{}) << sql;
}

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// After an erase no word of the task is left anywhere in the database's
// files: not in its digests of any level nor their search index, not in the
// judge prompts that listed it, not in freed pages or the write-ahead log.
// Its screenshots under the data folder go too.
TEST(TaskEraser, anEraseLeavesNoWordOfTheTaskInTheDatabaseFiles) {
    EraseWorld w;
    const auto shot = w.db.folder() / "captures" / "2026-01-01" / "t.jpg";
    std::filesystem::create_directories(shot.parent_path());
    std::ofstream(shot) << "jpeg";
    // Syllables that no other text of the store holds.
    const std::string secret = "쀍뷁똠퓽";
    const std::string judgePrompt = "OPEN TASKS\n- id=task-t | 보고 | 기타 | goal: " + secret +
                                    "\n- id=task-k | 다른 일 | 기타\nROWS\n1 | 10:00 | 편집기";
    w.db.get().write([&](Connection& c) {
        for (const char* level : {"week", "month"})
            c.run("INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, "
                  "metrics, anchors, status, prompt_version, input_hash, created_at) VALUES (?, '2026-01', 0, 1, "
                  "'UTC', 'task-t', '보고 요약', ?, '{}', '{}', '[]', 'verified', 1, 'h', 1)",
                  level, secret + " 회의록 정리");
        c.run("INSERT INTO batches(started_at, status, user_prompt) VALUES (1, 'ok', ?)", judgePrompt);
        // A task whose key only starts like the erased one is no match.
        c.run("INSERT INTO batches(started_at, status, user_prompt) VALUES (1, 'ok', ?)",
              std::string("- id=task-tt | 보고서 | 기타"));
        c.run("UPDATE observations SET screenshot_path = ? WHERE id = ?", shot.string(), w.ownObs);
    });
    const auto report = TaskEraser::erase(w.db.get(), TaskEraser::TaskTarget{"task-t"}, 10, false);
    EXPECT_EQ(report.digests, 2);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM digests"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM digests_fts WHERE digests_fts MATCH '\"회의록\"'"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM batches WHERE user_prompt LIKE '%task-t |%'"), 0);
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM batches WHERE user_prompt = '- id=task-tt | 보고서 | 기타'"), 1);
    EXPECT_FALSE(std::filesystem::exists(shot));

    const auto file = w.db.filePath();
    const std::string bytes = fileBytes(file) + fileBytes(file + "-wal");
    EXPECT_EQ(bytes.find(secret), std::string::npos);
    EXPECT_EQ(bytes.find("id=task-t |"), std::string::npos);
    // Nor in the search indexes' segments, where a deleted entry is only
    // marked until they are merged.
    EXPECT_EQ(tessaloom::testing::piecesOnDisk(file, secret), std::vector<std::string>{});
}

// A year's windows and pages of three tasks, whose search indexes are most
// of the file; two afternoons' work, of task-a and of task-b, are 40 rows
// each. Task-a's windows are titled `titleA`.
void fillWindows(TLDatabase& db, const std::string& titleA = "문서") {
    db.write([&](Connection& c) {
        GraphTx tx(c);
        const std::int64_t tasks[] = {tx.upsertNode("Task", "task-kept", std::nullopt, "연간 계획", {}, 1),
                                      tx.upsertNode("Task", "task-a", std::nullopt, "분기 보고서", {}, 1),
                                      tx.upsertNode("Task", "task-b", std::nullopt, "예산 검토", {}, 1)};
        for (int i = 0; i < 12000; ++i) {
            const bool a = i >= 3000 && i < 3040;
            const auto task = a ? tasks[1] : i >= 9000 && i < 9040 ? tasks[2] : tasks[0];
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, task_id) "
                  "VALUES (?, 'poll', 'org.mozilla.firefox', 'Firefox', ?, ?, ?)",
                  i, (a ? titleA : "문서") + " " + std::to_string(i) + " 검토 " + std::to_string(i * 7919),
                  "https://site" + std::to_string(i % 997) + ".example.com/p/" + std::to_string(i), task);
        }
    });
    db.scrubLog();
}

// The collectors' writes wait for every write of an erase, and a year's
// store holds far more than the task erased: no write of an erase may
// rewrite the store, neither the whole file nor a whole search index. Here
// the indexes of the windows and pages of the tasks that stay are most of
// the file; each write of an erase, as the erase screen runs it and as the
// task eraser does on its own, adds less than a quarter of it to the log.
TEST(TaskEraser, noWriteOfAnEraseRewritesTheStore) {
    struct Log {
        int frames = 0;
        int most = 0;  // the most one write added
    };
    Log log;
    TempDatabase db;
    fillWindows(db.get());
    const int pages = db.get().read([](Connection& c) { return static_cast<int>(*c.scalarInt("PRAGMA page_count")); });
    db.get().outsideTransaction([&](Connection& c) {
        sqlite3_wal_hook(
            c.handle(),
            [](void* to, sqlite3*, const char*, int frames) {
                auto& l = *static_cast<Log*>(to);
                l.most = std::max(l.most, frames - l.frames);
                l.frames = frames;
                return SQLITE_OK;
            },
            &log);
    });
    const std::pair<const char*, std::function<void(TLDatabase&)>> erases[] = {
        {"as the erase screen runs it",
         [](TLDatabase& db) {
             NodeEraser::erase(db, "Task", "task-a", 10, "/home/u");
             db.scrubLog();
         }},
        {"by the task eraser alone",
         [](TLDatabase& db) { TaskEraser::erase(db, TaskEraser::TaskTarget{"task-b"}, 10, false); }},
    };
    int left = 12000;
    for (const auto& [name, erase] : erases) {
        SCOPED_TRACE(name);
        log = {};
        erase(db.get());
        left -= 40;
        EXPECT_EQ(db.get().read([](Connection& c) { return *c.scalarInt("SELECT count(*) FROM observations"); }), left);
        EXPECT_GT(log.most, 0);
        EXPECT_LT(log.most, pages / 4) << "of " << pages << " pages";
    }
    db.get().outsideTransaction([](Connection& c) { sqlite3_wal_hook(c.handle(), nullptr, nullptr); });
}

// The program ended (or was killed) after an erase's write, before the
// search indexes' merges it started were over: the erased words are still in
// the indexes' segments, and the next open carries the merges to their end.
TEST(TaskEraser, mergesAnEraseLeftEndAtTheNextOpen) {
    const std::string secret = "쀍뷁똠퓽 zqxvjvwkq";
    testing::TempDir dir;
    const auto path = (dir / "tessaloom.sqlite").string();
    {
        TLDatabase db(path);
        fillWindows(db, secret);
        NodeEraser::erase(db, "Task", "task-a", 10, "/home/u");
    }
    ASSERT_NE(piecesOnDisk(path, secret), std::vector<std::string>{}) << "the merges ended inside the erase's write";
    TLDatabase db(path);
    EXPECT_EQ(piecesOnDisk(path, secret), std::vector<std::string>{});
    EXPECT_NE(piecesOnDisk(path, "예산 검토"), std::vector<std::string>{});
    EXPECT_EQ(db.read([](Connection& c) { return *c.scalarInt("SELECT count(*) FROM observations"); }), 11960);
}

// A thread is blocked, waiting: for the writer here.
bool waiting(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

// Where a signal parks a thread: until a byte comes down the pipe.
struct Parking {
    std::atomic<bool> parked{false};
    int pipe[2] = {-1, -1};
};
Parking* parking = nullptr;

void parkHere(int) {
    const int saved = errno;
    parking->parked = true;
    char byte;
    while (::read(parking->pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

// A thread's own processor time so far.
double cpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The merges an erase starts run a step per write; a collector that comes
// to write while a step runs writes before the next step, not after the
// whole merge. Left to the scheduler, the woken collector often takes the
// writer before the merge takes it back, hand-over or not; so the collector
// is parked in a signal handler, still counted as waiting at the writer's
// door, until the merge has either begun its next step or spent 50 ms of its
// own time since its step's commit without beginning one. Only a merge that
// hands over turns in place that long; one that does not begins its next
// step within microseconds.
TEST(TaskEraser, aWriterWaitingDuringTheIndexMergesGetsInBeforeTheirNextStep) {
    TempDatabase db;
    fillWindows(db.get());
    NodeEraser::erase(db.get(), "Task", "task-a", 10, "/home/u");

    struct Writes {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> order;  // "step" or "collector", as each began on the writer
        bool firstStep = false;          // the merge is in its first step, the writer held
        bool goOn = false;               // and may carry on
        bool stepWritten = false;        // its write is committed
        double cpuAtCommit = 0;          // the merge's own time then
        int steps = 0;
    } w;
    Parking park;
    ASSERT_EQ(::pipe(park.pipe), 0);
    parking = &park;
    struct sigaction parkAction {}, before {};
    parkAction.sa_handler = parkHere;
    ::sigemptyset(&parkAction.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &parkAction, &before), 0);
    const auto restore = [&] {
        ::sigaction(SIGUSR2, &before, nullptr);
        ::close(park.pipe[0]);
        ::close(park.pipe[1]);
        parking = nullptr;
    };
    const auto unpark = [&] { EXPECT_EQ(::write(park.pipe[1], "x", 1), 1); };

    db.get().outsideTransaction([&](Connection& c) {
        sqlite3_trace_v2(
            c.handle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE,
            [](unsigned event, void* to, void* statement, void*) {
                auto& w = *static_cast<Writes*>(to);
                const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                std::unique_lock lock(w.mutex);
                if (event == SQLITE_TRACE_PROFILE) {
                    if (sql == "COMMIT" && w.steps == 1 && !w.stepWritten) {
                        w.stepWritten = true;
                        w.cpuAtCommit = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                        w.changed.notify_all();
                    }
                    return 0;
                }
                const bool step = sql.find("VALUES ('merge', ") != std::string::npos &&
                                  sql.find("('merge', -") == std::string::npos;
                if (!step && sql.find("consolidation_state") == std::string::npos) return 0;
                w.order.push_back(step ? "step" : "collector");
                if (step && ++w.steps == 1) {
                    w.firstStep = true;
                    w.changed.notify_all();
                    w.changed.wait(lock, [&] { return w.goOn; });
                }
                w.changed.notify_all();
                return 0;
            },
            &w);
    });

    std::promise<void> go;
    std::atomic<pid_t> collectorThread{0};
    std::jthread collector([&, started = go.get_future()]() mutable {
        started.wait();
        collectorThread = static_cast<pid_t>(::syscall(SYS_gettid));
        db.get().write([](Connection& c) { c.run("INSERT INTO consolidation_state(key, value) VALUES ('w', 'x')"); });
    });
    bool mergeEnded = false;
    std::jthread merge([&] {
        db.get().scrubLog();
        std::lock_guard lock(w.mutex);
        mergeEnded = true;
        w.changed.notify_all();
    });
    clockid_t mergeClock{};
    const bool clocked = ::pthread_getcpuclockid(merge.native_handle(), &mergeClock) == 0;
    EXPECT_TRUE(clocked);

    {
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&] { return w.firstStep || mergeEnded; });
    }
    // The merge holds the writer in its first step: the collector comes to
    // write, waits for it, and is parked there.
    go.set_value();
    const bool atTheDoor =
        clocked && testing::eventually(10, [&] { return collectorThread && waiting(collectorThread); });
    if (atTheDoor) ::syscall(SYS_tgkill, ::getpid(), collectorThread.load(), SIGUSR2);
    const bool parked = atTheDoor && testing::eventually(10, [&] { return park.parked.load(); });
    {
        std::unique_lock lock(w.mutex);
        w.goOn = true;
        w.changed.notify_all();
        // A merge that hands over turns in place, its own time running on;
        // one that does not begins its next step at once.
        if (parked)
            while (w.steps < 2 && !mergeEnded &&
                   !(w.stepWritten && cpuSeconds(mergeClock) - w.cpuAtCommit >= 0.05))
                w.changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (atTheDoor) unpark();
    merge.join();
    collector.join();
    db.get().outsideTransaction([](Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
    restore();

    EXPECT_TRUE(parked) << "the collector never came to wait for the writer";
    std::lock_guard lock(w.mutex);
    ASSERT_GE(w.order.size(), 3u) << "the merges took no second step";
    EXPECT_EQ(std::vector<std::string>(w.order.begin(), w.order.begin() + 3),
              (std::vector<std::string>{"step", "collector", "step"}));
}

TEST(TaskEraser, unknownTargetsChangeNothing) {
    EraseWorld w;
    for (const TaskEraser::Target& t : std::vector<TaskEraser::Target>{
             TaskEraser::TaskTarget{"nobody"}, TaskEraser::ThemeTarget{"학 업"}, TaskEraser::ThemeTarget{"없음"}}) {
        EXPECT_EQ(TaskEraser::erase(w.db.get(), t, 10, false), TaskEraser::Report{});
    }
    EXPECT_EQ(w.count("SELECT COUNT(*) FROM observations"), 3);
    auto theme = TaskEraser::erase(w.db.get(), TaskEraser::ThemeTarget{"학업"}, 10, false);
    EXPECT_EQ(theme.tasks, std::vector<std::string>{"보고"});
}

}  // namespace
}  // namespace tessaloom
