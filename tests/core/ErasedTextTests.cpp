// Whatever the user erases (a conversation, a library item, a recording, a
// task) leaves no word in the database file or its log: not in the pages
// its rows had, not in the search indexes' segments, which only mark a
// deleted entry until they are merged, and not in the log once no reader
// needs the old pages.
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace tessaloom {
namespace {

using testing::piecesOnDisk;
using testing::TempDatabase;

// Stores one item of its kind holding `text` and one holding `kept`, as the
// program does, and returns the erase of the first, as the user asks for it.
using StoreTwo = std::function<std::function<void()>(TLDatabase&, const std::string& text, const std::string& kept)>;

struct Erasable {
    const char* name;
    StoreTwo store;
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
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?1, 'ax', ?1, 1)", *words);
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, task_id, text_id) "
                  "VALUES (1, 'poll', 'a', 'a', ?, ?, ?)",
                  *words, task, c.lastInsertRowid());
            c.run("INSERT INTO digests(level, period, period_start, period_end, tz, task_key, title, body, structured, "
                  "metrics, anchors, status, prompt_version, input_hash, created_at) VALUES ('day', '2026-01-01', 0, "
                  "1, 'UTC', ?1, ?2, ?2, '{}', '{}', '[]', 'verified', 1, 'h', 1)",
                  key, *words);
        }
    });
    return [&db] { TaskEraser::erase(db, TaskEraser::TaskTarget{"task-erased"}, 10, false); };
}

const Erasable kErasables[] = {{"conversation", storeConversations},
                                {"library item", storeLibraryItems},
                                {"recording", storeRecordings},
                                {"task", storeTasks}};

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

}  // namespace
}  // namespace tessaloom
