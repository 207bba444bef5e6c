// Whatever the user erases (a conversation, a library item, a recording, a task,
// an app) leaves no word in the database file or its log: not in the pages
// its rows had, not in the search indexes' segments, which only mark a
// deleted entry until they are merged, and not in the log once no reader
// needs the old pages.
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"
#include "support/TestSupport.hpp"
#include "core/KillingFiles.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <sys/wait.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
namespace KillingFiles = testing::KillingFiles;
using testing::piecesOnDisk;
using testing::TempDatabase;

void putFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The regular files in the database's folder besides the database itself.
std::set<fs::path> filesBeside(const fs::path& folder) {
    std::set<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("tessaloom.sqlite"))
            out.insert(entry.path());
    return out;
}

// Stores one item of its kind holding `text` and one holding `kept`, as the
// program does, and returns the erase of the first, as the user asks for it.
using StoreTwo = std::function<std::function<void()>(TLDatabase&, const std::string& text, const std::string& kept)>;
// Whether the store lists an item holding `text`.
using Listed = std::function<bool(TLDatabase&, const std::string& text)>;
// The files of the items the store lists.
using ListedFiles = std::function<std::set<fs::path>(TLDatabase&)>;

struct Erasable {
    const char* name;
    StoreTwo store;
    Listed listed;
    ListedFiles files;
};

std::function<void()> storeConversations(TLDatabase& db, const std::string& text, const std::string& kept) {
    std::string erased;
    for (const auto* words : {&text, &kept}) {
        ChatConversation record;
        record.title = *words;
        ConversationMessage question(record.id, "user", *words, "complete");
        ConversationMessage answer(record.id, "assistant", "noted: " + *words, "complete");
        ChatStore(db).startTurn(record, question, answer);
        if (erased.empty()) erased = record.id;
    }
    return [&db, erased] { ChatStore(db).deleteConversation(erased); };
}

std::function<void()> storeLibraryItems(TLDatabase& db, const std::string& text, const std::string& kept) {
    LibraryStore library(db);
    const auto item = library.saveResponse(ConversationMessage("c1", "assistant", text, "complete"), text);
    library.saveResponse(ConversationMessage("c2", "assistant", kept, "complete"), kept);
    return [&db, item] { LibraryStore(db).remove(item); };
}

// Recordings the organizer has judged: each has its node in the graph, and
// the batch's prompt quoted it.
std::function<void()> storeRecordings(TLDatabase& db, const std::string& text, const std::string& kept) {
    std::int64_t erased = 0;
    for (const auto* words : {&text, &kept}) {
        const auto batch = db.write([&](Connection& c) {
            c.run("INSERT INTO batches(started_at, status, user_prompt, raw_response, llm_patch, applied_patch) "
                  "VALUES (1, 'ok', ?1, ?2, ?2, ?2)",
                  "ROWS\n1 | 10:00 | 녹음 | " + *words + " | 「" + *words + "」", R"({"title":")" + *words + "\"}");
            return c.lastInsertRowid();
        });
        Recording r;
        r.startedAt = 100;
        r.endedAt = 160;
        r.title = *words;
        r.summary = "요약: " + *words;
        r.transcript = *words + "\n" + *words;
        r.status = Recording::Status::ready;
        r.readyAt = 170;
        r.batchId = batch;
        r.audioPath = (db.recordingsDirectory() / (std::to_string(std::hash<std::string>{}(*words)) + ".m4a")).string();
        putFile(r.audioPath, "speech of " + *words);
        const auto id = *RecordingStore(db).insert(r).id;
        db.write([&](Connection& c) {
            GraphTx(c).upsertNode("Resource", "recording:" + std::to_string(id), std::nullopt, *words, {}, 1);
        });
        if (!erased) erased = id;
    }
    return [&db, erased] { RecordingStore(db).remove(erased); };
}

// Tasks with what the organizer wrote of them: the task's node, a row of
// the user's screen text and window title, and a digest.
std::function<void()> storeTasks(TLDatabase& db, const std::string& text, const std::string& kept) {
    db.write([&](Connection& c) {
        for (const auto* words : {&text, &kept}) {
            const std::string key = words == &text ? "task-erased" : "task-kept";
            const auto task = GraphTx(c).upsertNode("Task", key, std::nullopt, *words, {}, 1);
            const auto screenshot = fs::path(*db.path()).parent_path() / "captures" / (key + ".jpg");
            putFile(screenshot, "picture of " + *words);
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?1, 'ax', ?1, 1)", *words);
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, task_id, text_id, "
                  "screenshot_path) VALUES (1, 'poll', 'a', 'a', ?, ?, ?, ?)",
                  *words, task, c.lastInsertRowid(), screenshot.string());
            c.run("INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, "
                  "metrics, anchors, status, prompt_version, input_hash, created_at) VALUES ('day', '2026-01-01', 0, "
                  "1, 'UTC', ?1, ?2, ?2, '{}', '{}', '[]', 'verified', 1, 'h', 1)",
                  key, *words);
        }
    });
    // As the erase screen does it: the erase, then the log emptied.
    return [&db] {
        NodeEraser::erase(db, "Task", "task-erased", 10, "/home/u");
        db.scrubLog();
    };
}

// An app and what was recorded of it: its node, a row of its window with
// the screen's text and a picture.
std::function<void()> storeApps(TLDatabase& db, const std::string& text, const std::string& kept) {
    db.write([&](Connection& c) {
        for (const auto* words : {&text, &kept}) {
            const std::string bundle = words == &text ? "org.erased.App" : "org.kept.App";
            GraphTx(c).upsertNode("App", bundle, std::nullopt, *words, {}, 1);
            const auto screenshot = fs::path(*db.path()).parent_path() / "captures" / (bundle + ".jpg");
            putFile(screenshot, "picture of " + *words);
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?1, 'ax', ?1, 1)", *words);
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, text_id, "
                  "screenshot_path) VALUES (1, 'poll', ?, ?, ?, ?, ?)",
                  bundle, *words, *words, c.lastInsertRowid(), screenshot.string());
        }
    });
    return [&db] {
        NodeEraser::erase(db, "App", "org.erased.App", 10, "/home/u");
        db.scrubLog();
    };
}

std::set<fs::path> pathsIn(TLDatabase& db, const char* sql) {
    return db.read([&](Connection& c) {
        auto q = c.prepare(sql);
        std::set<fs::path> out;
        while (q.step()) out.insert(q.text(0));
        return out;
    });
}

const Erasable kErasables[] = {
    {"conversation", storeConversations,
     [](TLDatabase& db, const std::string& text) {
         const auto page = ChatStore(db).conversationsPage(std::nullopt, 10);
         return std::ranges::any_of(page, [&](const ChatConversation& c) { return c.title == text; });
     },
     [](TLDatabase&) { return std::set<fs::path>{}; }},
    {"library item", storeLibraryItems,
     [](TLDatabase& db, const std::string& text) {
         const auto items = LibraryStore(db).items();
         return std::ranges::any_of(items, [&](const ChatLibraryItem& i) { return i.title == text; });
     },
     [](TLDatabase& db) {
         const LibraryStore library(db);
         std::set<fs::path> out;
         for (const auto& item : library.items()) out.insert(library.url(item));
         return out;
     }},
    {"recording", storeRecordings,
     [](TLDatabase& db, const std::string& text) {
         const auto all = RecordingStore(db).all();
         return std::ranges::any_of(all, [&](const Recording& r) { return r.title == text; });
     },
     [](TLDatabase& db) { return pathsIn(db, "SELECT audio_path FROM recordings"); }},
    {"task", storeTasks,
     [](TLDatabase& db, const std::string& text) {
         return db.read([&](Connection& c) {
             return c.scalarInt("SELECT count(*) FROM nodes WHERE label = 'Task' AND title = ?", text).value_or(0) > 0;
         });
     },
     [](TLDatabase& db) {
         return pathsIn(db, "SELECT screenshot_path FROM observations WHERE screenshot_path IS NOT NULL");
     }},
    {"app", storeApps,
     [](TLDatabase& db, const std::string& text) {
         return db.read([&](Connection& c) {
             return c.scalarInt("SELECT count(*) FROM nodes WHERE label = 'App' AND title = ?", text).value_or(0) > 0;
         });
     },
     [](TLDatabase& db) {
         return pathsIn(db, "SELECT screenshot_path FROM observations WHERE screenshot_path IS NOT NULL");
     }}};

// Words and syllables no other text of the store holds, and the ones of
// the item that stays.
const std::string kErasedWords = "zqxv-jvwkq xkzqjb 뷁똠쀍 퓽놂";
const std::string kKeptWords = "plainmarker 평범한 글";

TEST(ErasedText, noWordOfAnErasedItemStaysInTheFileOrItsLog) {
    for (const auto& kind : kErasables) {
        SCOPED_TRACE(kind.name);
        TempDatabase db;
        const auto erase = kind.store(db.get(), kErasedWords, kKeptWords);
        ASSERT_NE(piecesOnDisk(db.filePath(), kErasedWords), std::vector<std::string>{}) << "nothing of it was stored";
        erase();
        EXPECT_EQ(piecesOnDisk(db.filePath(), kErasedWords), std::vector<std::string>{});
        EXPECT_NE(piecesOnDisk(db.filePath(), kKeptWords), std::vector<std::string>{}) << "the kept item went too";
        EXPECT_EQ(filesBeside(db.folder()), kind.files(db.get())) << "files on disk against the items listed";
    }
}

// A reader of the program's pool that began before the erase keeps the old
// pages it reads; once it is back in the pool the words leave.
TEST(ErasedText, theWordsAReaderKeptGoWhenItEnds) {
    for (const auto& kind : kErasables) {
        SCOPED_TRACE(kind.name);
        TempDatabase db;
        const auto erase = kind.store(db.get(), kErasedWords, kKeptWords);
        std::promise<void> opened, erased;
        std::jthread reader([&, erased = erased.get_future()] {
            db.get().read([&](Connection& c) {
                c.scalarInt("SELECT count(*) FROM sqlite_master");
                opened.set_value();
                erased.wait();
            });
        });
        opened.get_future().wait();
        erase();
        erased.set_value();
        reader.join();
        EXPECT_TRUE(testing::eventually(15, [&] { return piecesOnDisk(db.filePath(), kErasedWords).empty(); }))
            << ::testing::PrintToString(piecesOnDisk(db.filePath(), kErasedWords));
    }
}

// Run as a child: it stores two items of a kind, then erases the first and is
// killed at a step of the erase, or counts its steps. The next start finds
// the item whole or gone: never listed without its file, no file or word of
// it left when it is gone, the store sound.
TEST(ErasedTextCrash, anEraseKilledAtAnyPointIsWholeOrGoneAtTheNextStart) {
    if (const char* path = std::getenv("OMBRIK_TEST_ERASE_DB")) {
        KillingFiles::install();
        const auto& kind = kErasables[std::atoi(std::getenv("OMBRIK_TEST_ERASE_KIND"))];
        auto db = std::make_unique<TLDatabase>(path);
        const auto erase = kind.store(*db, kErasedWords, kKeptWords);
        const long at = std::atol(std::getenv("OMBRIK_TEST_ERASE_KILL_AT"));
        // A line of the program's log naming what is to go, in a folder of
        // its own beside the store's.
        ::setenv("TESSALOOM_DB", std::getenv("OMBRIK_TEST_ERASE_LOG"), 1);
        AppLog::setTesting(false);
        AppLog::write("다시 열기: " + kErasedWords);
        AppLog::flush();
        KillingFiles::steps = 0;
        KillingFiles::starts.clear();
        KillingFiles::killAt = at;
        erase();
        if (at == 0) {
            std::ofstream out(std::string(path) + ".steps");
            out << KillingFiles::steps.load();
            std::lock_guard lock(KillingFiles::startsMutex);
            for (const long start : KillingFiles::starts) out << ' ' << start;
        }
        std::_Exit(at == 0 ? 0 : 3);
    }
    constexpr std::size_t kPoints = 10;
    for (std::size_t k = 0; k < std::size(kErasables); ++k) {
        const auto& kind = kErasables[k];
        SCOPED_TRACE(kind.name);
        testing::TempDir logFolder;
        const auto run = [&](const fs::path& folder, long killAt) {
            const auto path = (folder / "tessaloom.sqlite").string();
            return testing::runThisProgram("ErasedTextCrash.*", {"OMBRIK_TEST_ERASE_DB=" + path,
                                                                  "OMBRIK_TEST_ERASE_LOG=" + (logFolder / "tessaloom.sqlite").string(),
                                                                  "OMBRIK_TEST_ERASE_KIND=" + std::to_string(k),
                                                                  "OMBRIK_TEST_ERASE_KILL_AT=" + std::to_string(killAt)});
        };
        long steps = 0;
        std::vector<long> starts;
        {
            testing::TempDir counted;
            ASSERT_EQ(run(counted.path(), 0), 0);
            std::ifstream in(counted / "tessaloom.sqlite.steps");
            in >> steps;
            for (long start = 0; in >> start;) starts.push_back(start);
        }
        ASSERT_GT(steps, 0);
        // The points between the erase's steps first, then points spread
        // over all it writes. The last stays short of the counted end: a run
        // may take a step or two fewer (the log is emptied on its own thread).
        std::set<long> points;
        for (std::size_t i = 0; i < std::min(kPoints, starts.size()); ++i)
            points.insert(starts[i * starts.size() / std::min(kPoints, starts.size())]);
        for (long parts = kPoints; points.size() < kPoints && parts < 8 * steps; parts *= 2)
            for (long part = 0; part < parts && points.size() < kPoints; ++part)
                points.insert(1 + (steps - 1) * part / parts);
        bool everGone = false;
        for (const long at : points) {
            SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(steps));
            testing::TempDir folder;
            const int status = run(folder.path(), at);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

            const auto path = (folder / "tessaloom.sqlite").string();
            TLDatabase db(path);
            FilesToRemove::removeLeftovers(db);  // as the program's start does
            EXPECT_EQ(db.read([](Connection& c) {
                          auto q = c.prepare("PRAGMA integrity_check");
                          return q.step() ? q.text(0) : std::string();
                      }),
                      "ok");
            EXPECT_TRUE(kind.listed(db, kKeptWords));
            EXPECT_EQ(filesBeside(folder.path()), kind.files(db)) << "files on disk against the items listed";
            const bool gone = !kind.listed(db, kErasedWords);
            everGone = everGone || gone;
            if (gone) {
                EXPECT_EQ(piecesOnDisk(path, kErasedWords), std::vector<std::string>{});
            }
            // A node's title leaves the log before its write begins: a
            // program stopped after the write keeps no line naming it.
            if (gone && (std::string_view(kind.name) == "task" || std::string_view(kind.name) == "app")) {
                std::ifstream in(logFolder / "app.log");
                const std::string log{std::istreambuf_iterator<char>(in), {}};
                EXPECT_EQ(log.find(kErasedWords), std::string::npos) << log;
            }
            EXPECT_NE(piecesOnDisk(path, kKeptWords), std::vector<std::string>{});
        }
        EXPECT_TRUE(everGone) << "no kill point came after the erase's write";
    }
}
}  // namespace
}  // namespace tessaloom
