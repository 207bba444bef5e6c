#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::TempDatabase;

namespace {

Observation obs(double ts, std::string app = "org.gnome.TextEditor", std::optional<std::string> title = "notes.txt",
                std::optional<std::string> url = std::nullopt) {
    Observation o;
    o.ts = ts;
    o.trigger = "periodic";
    o.appBundle = std::move(app);
    o.appName = "Text Editor";
    o.windowTitle = std::move(title);
    o.url = std::move(url);
    return o;
}

ChatMessage chat(double ts, std::string text, std::string session = "s1") {
    ChatMessage m;
    m.ts = ts;
    m.tool = "claude-code";
    m.sessionId = std::move(session);
    m.cwd = "/home/u/proj";
    m.text = std::move(text);
    m.ingestedAt = ts + 1;
    return m;
}

class EventStoreTest : public ::testing::Test {
protected:
    TempDatabase tdb;
    TLDatabase& db = tdb.get();
    EventStore store{db};

    std::int64_t add(Observation o) { return store.insert(o); }
    std::int64_t addBatch(const char* status = "ok") {
        return db.write([&](Connection& c) {
            BatchRecord b;
            b.startedAt = 1;
            b.status = status;
            b.insert(c);
            return *b.id;
        });
    }
};

}  // namespace

TEST_F(EventStoreTest, insertAssignsIdAndReadsBackEveryField) {
    Observation o = obs(10);
    o.docPath = "/home/u/notes.txt";
    o.taskReason = "writing";
    const auto id = store.insert(o);
    EXPECT_EQ(o.id, id);
    store.attachScreen(id, "/c/2026-01-01/a.jpg", 0xFFFFFFFFFFFFFFFEull);
    const auto back = store.recent(1).at(0);
    Observation expected = o;
    expected.screenshotPath = "/c/2026-01-01/a.jpg";
    expected.screenHash = -2;  // same bits as the unsigned hash
    EXPECT_EQ(back, expected);
}

TEST_F(EventStoreTest, credentialsInAddressesAreNeverStored) {
    add(obs(10, "firefox", "Sign in", "https://app.example.com/cb?code=C0DE&state=S7&tab=2"));
    FileEvent e;
    e.ts = 11;
    e.path = "/home/u/Downloads/r.pdf";
    e.kind = "created";
    e.originUrl = "https://b.s3.amazonaws.com/r.pdf?X-Amz-Signature=51GN&v=1";
    store.insertFileEvent(e);
    EXPECT_EQ(e.originUrl, "https://b.s3.amazonaws.com/r.pdf?X-Amz-Signature&v=1");
    const auto leaks = db.read([](Connection& c) {
        return c.scalarInt("SELECT (SELECT COUNT(*) FROM observations WHERE url LIKE '%C0DE%' OR url LIKE '%S7%') + "
                           "(SELECT COUNT(*) FROM file_events WHERE origin_url LIKE '%51GN%')");
    });
    EXPECT_EQ(leaks, 0);
    EXPECT_EQ(store.recent(1).at(0).url, "https://app.example.com/cb?code&state&tab=2");
}

TEST_F(EventStoreTest, identicalTextsShareTheFirstWritersRow) {
    const auto a = store.upsertText("같은 글", "ax", 1);
    const auto b = store.upsertText("같은 글", "ocr", 2);
    EXPECT_EQ(a, b);
    const auto c = store.upsertText("other", "ocr", 3);
    EXPECT_NE(a, c);
    db.read([&](Connection& conn) {
        auto q = conn.prepare("SELECT source, created_at, hash FROM text_snapshots WHERE id = ?");
        q.bind(1, a);
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), "ax");
        EXPECT_EQ(q.real(1), 1.0);
        EXPECT_EQ(q.text(2).size(), 64u);
    });
    EXPECT_EQ(store.texts({a, a, c, 999}), (std::map<std::int64_t, std::string>{{a, "같은 글"}, {c, "other"}}));
    EXPECT_TRUE(store.texts({}).empty());
}

TEST_F(EventStoreTest, attachNeverReplacesWithAbsent) {
    const auto id = add(obs(1));
    const auto t = store.upsertText("x", "ax", 1);
    store.attach(id, t, std::nullopt);
    store.attach(id, std::nullopt, "/shot.jpg");
    store.attach(id, std::nullopt, std::nullopt);
    const auto o = store.recent(1).at(0);
    EXPECT_EQ(o.textId, t);
    EXPECT_EQ(o.screenshotPath, "/shot.jpg");
}

TEST_F(EventStoreTest, idleSpansStayOneOpenAndOverlapTheAskedRange) {
    store.openIdle(150);
    store.openIdle(160);
    db.write([](Connection& c) {
        c.run("INSERT INTO idle_spans(start_ts, end_ts) VALUES (50, 100), (10, 99)");
    });
    const auto spans = store.idleSpans(100, 200);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].startTs, 50);
    EXPECT_EQ(spans[1].startTs, 150);
    EXPECT_TRUE(spans[1].isOpen());

    store.closeIdle(170);
    store.closeIdle(180);  // nothing open: changes nothing
    const auto closed = store.idleSpans(150, 150);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].endTs, 170);
}

TEST_F(EventStoreTest, chatMessagesAreStoredOnceAndCursorsAlways) {
    EXPECT_EQ(store.insertChatMessages({}, {}), 0);
    EXPECT_EQ(store.insertChatMessages({chat(5, "a"), chat(6, "b")}, {{"/log", 120}}), 2);
    EXPECT_EQ(store.insertChatMessages({chat(5, "a again")}, {{"/log", 240}}), 0);
    EXPECT_EQ(store.chatCursor("/log"), 240);
    EXPECT_EQ(store.chatCursor("/other"), std::nullopt);
    store.setChatCursor("/other", 7);
    EXPECT_EQ(store.chatCursor("/other"), 7);

    const auto all = store.chatMessages(0, 10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, "a");
    EXPECT_EQ(store.chatMessage(*all[1].id)->text, "b");
    EXPECT_FALSE(store.chatMessage(999).has_value());
    EXPECT_EQ(store.unprocessedChatMessages(5.5, 0).size(), 1u);
}

// The count of observations waiting for a batch is kept as rows come, are
// batched, reopened, moved between batches and deleted, and agrees with a
// count of the rows after each.
TEST_F(EventStoreTest, waitingCountFollowsEveryWrite) {
    const auto waiting = [&] {
        return db.read([](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"); });
    };
    const auto a = add(obs(5)), b = add(obs(6)), c = add(obs(7));
    EXPECT_EQ(store.counts(0).unprocessed, 3);
    const auto first = addBatch(), second = addBatch();
    db.write([&](Connection& conn) { EventStore::mark(conn, {a, b}, first); });
    EXPECT_EQ(store.counts(0).unprocessed, waiting());
    db.write([&](Connection& conn) {
        conn.run("UPDATE observations SET batch_id = ? WHERE id = ?", second, a);  // batched to batched
        conn.run("UPDATE observations SET window_title = 'x' WHERE id = ?", c);   // another column
    });
    EXPECT_EQ(store.counts(0).unprocessed, 1);
    store.reopenBatches({first});
    EXPECT_EQ(store.counts(0).unprocessed, waiting());
    db.write([&](Connection& conn) { conn.run("DELETE FROM observations WHERE id IN (?, ?)", a, c); });
    EXPECT_EQ(store.counts(0).unprocessed, waiting());
    EXPECT_EQ(store.counts(0).unprocessed, 1);
    EXPECT_EQ(store.counts(6).total, 1);
}

TEST_F(EventStoreTest, queueOrderMarkingAndReopening) {
    const auto a = add(obs(5));
    const auto b = add(obs(5));
    const auto c = add(obs(5));
    const auto d = add(obs(9));
    auto first = store.unprocessed(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, a);
    EXPECT_EQ(first[1].id, b);
    EXPECT_EQ(store.oldestUnprocessedTs(), 5);
    EXPECT_EQ(store.nextObservationTs(first[1]), 5);  // c follows b at the same time
    EXPECT_EQ(store.nextObservationTs(store.recent(1)[0]), std::nullopt);

    store.insertChatMessages({chat(6, "q")}, {});
    const auto chatId = *store.chatMessages(0, 10)[0].id;
    const auto batch = addBatch();
    db.write([&](Connection& conn) {
        EventStore::mark(conn, {a, b, c}, batch);
        EventStore::assign(conn, {a, b}, 77, false, true, std::string("drifted"));
        EventStore::markChats(conn, {chatId}, batch);
        EventStore::assignChats(conn, {chatId}, 77);
        EventStore::mark(conn, {}, batch);  // empty lists run nothing
    });
    EXPECT_EQ(store.assignedObservations().size(), 3u);
    EXPECT_EQ(store.counts(0).unprocessed, 1);
    EXPECT_EQ(store.counts(1e12).total, 0);
    EXPECT_EQ(store.assignedChatMessages().at(0).taskId, 77);

    const auto r = store.reopenBatches({batch});
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.lastTs, 5);
    const auto back = store.unprocessed(10);
    ASSERT_EQ(back.size(), 4u);
    for (const auto& o : back) {
        EXPECT_FALSE(o.taskId || o.taskReason || o.batchId);
        EXPECT_TRUE(o.resourceRelevant);
        EXPECT_FALSE(o.offTask);
    }
    EXPECT_TRUE(store.assignedChatMessages().empty());
    EXPECT_EQ(store.batch(batch)->status, "replaced");
    (void)d;

    const auto empty = addBatch();
    const auto none = store.reopenBatches({empty});
    EXPECT_EQ(none.rows, 0);
    EXPECT_FALSE(none.lastTs.has_value());
    EXPECT_EQ(store.batch(empty)->status, "replaced");
}

TEST_F(EventStoreTest, batchReadsResolveTheSharedSystemPrompt) {
    const auto id = db.write([](Connection& c) {
        BatchRecord b;
        b.startedAt = 1;
        b.status = "ok";
        b.rawResponse = "raw";
        b.systemPromptHash = ConsolidationStore::storePrompt("system text", c);
        EXPECT_EQ(ConsolidationStore::storePrompt("system text", c), b.systemPromptHash);
        b.insert(c);
        return *b.id;
    });
    const auto full = store.batch(id);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->systemPrompt, "system text");
    EXPECT_EQ(full->systemPromptHash, Crypto::sha256Hex("system text"));
    EXPECT_EQ(store.recentBatches(5).at(0).systemPrompt, "system text");

    const auto summary = store.recentBatchSummaries(5).at(0);
    EXPECT_FALSE(summary.rawResponse || summary.systemPrompt || summary.systemPromptHash);
    EXPECT_FALSE(store.batch(id + 1).has_value());

    // A required column that a result lacks fails the read.
    EXPECT_THROW(db.read([](Connection& c) {
        auto q = c.prepare("SELECT id, started_at, status, prompt_tokens, completion_tokens FROM batches");
        q.step();
        return BatchRecord::fromRow(q);
    }),
                 DatabaseError);
}

TEST_F(EventStoreTest, offTaskSecondsPerApplication) {
    auto off = [&](double ts, std::string bundle, std::string name, std::optional<std::string> title,
                   std::optional<std::string> url = std::nullopt) {
        Observation o = obs(ts, std::move(bundle), std::move(title), std::move(url));
        o.appName = std::move(name);
        o.offTask = true;
        return add(o);
    };
    off(0, "youtube", "Firefox", "cat video");        // 30 s until the next row
    add(obs(30));                                      // on task
    off(40, "youtube", "Firefox", "more cats");       // gap of 600 s counts 90
    off(640, "com.apple.finder", "Finder", "Home");   // contentless: skipped
    for (const char* app : {"org.gnome.Nautilus", "thunar", "lightdm-gtk-greeter", "xscreensaver"})
        off(641, app, app, "Home");                   // the same on Linux
    off(650, "chat", "Slack", " \t");                  // blank title, no address: skipped
    off(660, "chat", "Slack", "general");              // last in window: 0 s
    const auto sums = store.offTaskSeconds(0, 1000, 90);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0], (std::pair<std::string, double>{"Firefox", 120}));
    EXPECT_EQ(sums[1], (std::pair<std::string, double>{"Slack", 0}));
}

TEST_F(EventStoreTest, screenshotPathsClearByFolder) {
    auto withShot = [&](double ts, const char* path) {
        const auto id = add(obs(ts));
        store.attach(id, std::nullopt, std::string(path));
        return id;
    };
    withShot(1, "/x/day1/a.jpg");
    withShot(2, "/x/day10/b.jpg");
    withShot(3, "/x/déjà/c.jpg");
    EXPECT_EQ(store.clearScreenshotPaths("/x/day1"), 1);
    EXPECT_EQ(store.clearScreenshotPaths("/x/day1/"), 0);
    EXPECT_EQ(store.recent(3)[1].screenshotPath, "/x/day10/b.jpg");
    EXPECT_EQ(store.clearScreenshotPaths("/x/déjà"), 1);

    withShot(4, "/x/day2/d.jpg");
    const int folders = store.clearMissingScreenshotFolders([](const std::string& f) { return f == "/x/day10"; });
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(store.recent(1)[0].screenshotPath, std::nullopt);
    EXPECT_EQ(store.recent(4)[2].screenshotPath, "/x/day10/b.jpg");

    // A folder inside the day's goes with it; a folder whose name only
    // starts alike stays.
    withShot(5, "/x/day3/sub/e.jpg");
    withShot(6, "/x/day3x/f.jpg");
    EXPECT_EQ(store.clearScreenshotPaths("/x/day3"), 1);
    EXPECT_EQ(store.recent(1)[0].screenshotPath, "/x/day3x/f.jpg");
    EXPECT_EQ(store.recent(2)[1].screenshotPath, std::nullopt);
}

TEST(RawRecords, contextKeysAndToolNames) {
    Observation bare = obs(1, "org.mozilla.firefox", std::nullopt);
    EXPECT_EQ(bare.contextKey(), "org.mozilla.firefox\x1F\x1F\x1F");
    Observation empty = bare;
    empty.windowTitle = "";
    empty.appName = "Other";
    empty.trigger = "app_activate";
    empty.ts = 99;
    empty.textId = 4;
    EXPECT_EQ(bare.contextKey(), empty.contextKey());
    EXPECT_NE(bare, empty);

    struct Case { const char* tool; const char* name; };
    for (const Case c : {Case{"claude-code", "Claude Code"}, Case{"codex-cli", "Codex CLI"}, Case{"aider", "aider"}}) {
        ChatMessage m;
        m.tool = c.tool;
        EXPECT_EQ(m.toolName(), c.name);
    }
}
