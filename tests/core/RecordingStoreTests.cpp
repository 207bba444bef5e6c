#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

Recording readyRecording(double endedAt, std::string transcript) {
    Recording r;
    r.startedAt = endedAt - 60;
    r.endedAt = endedAt;
    r.duration = 60;
    r.status = Recording::Status::ready;
    r.readyAt = endedAt + 5;
    r.transcript = std::move(transcript);
    return r;
}

void touch(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "audio";
}

std::vector<std::int64_t> ids(const std::vector<Recording>& rs) {
    std::vector<std::int64_t> out;
    for (const auto& r : rs) out.push_back(*r.id);
    return out;
}

}  // namespace

TEST(Recording, derivedValues) {
    Recording r;
    r.title = "";
    EXPECT_EQ(r.displayTitle(), "녹음 중");
    r.status = Recording::Status::transcribing;
    EXPECT_EQ(r.displayTitle(), "받아쓰는 중인 녹음");
    r.status = Recording::Status::failed;
    EXPECT_EQ(r.displayTitle(), "제목 없는 녹음");
    r.title = "  ";
    EXPECT_EQ(r.displayTitle(), "  ");

    r.transcript = "안녕\n\n  둘째 말  \n\t";
    EXPECT_EQ(r.utterances(), (std::vector<std::string>{"안녕", "둘째 말"}));
    EXPECT_TRUE(r.hasTranscript());
    r.transcript = "  \n \n";
    EXPECT_TRUE(r.utterances().empty());
    EXPECT_FALSE(r.hasTranscript());
}

TEST(TranscriptionError, messagesAndRestoring) {
    EXPECT_EQ(TranscriptionError::failed("디스크").message(), "받아쓰지 못했어요: 디스크");
    const auto denied = TranscriptionError::speechDenied().message();
    EXPECT_EQ(TranscriptionError::restored(denied), TranscriptionError::speechDenied());
    EXPECT_EQ(TranscriptionError::restored(denied + "!"), TranscriptionError::unavailable(denied + "!"));
    EXPECT_EQ(TranscriptionError::restored(TranscriptionError::dictationDisabled().message()),
              TranscriptionError::dictationDisabled());
    EXPECT_EQ(TranscriptionError::restored(std::nullopt).message(), "받아쓰지 못했어요.");
    // A stored failure text is not prefixed twice.
    const auto stored = TranscriptionError::failed("x").message();
    EXPECT_EQ(TranscriptionError::restored(stored).message(), stored);
}

TEST(RecordingStore, rowsRoundTripAndUnknownStatusFailsTheQuery) {
    TempDatabase db;
    RecordingStore store(db.get());
    Recording r = readyRecording(1000, "회의 내용");
    r.audioPath = "/a.m4a";
    r.textPath = "/t.md";
    r.title = "제목";
    r.error = "메모";
    r.suggestionId = 9;
    const auto stored = store.insert(r);
    ASSERT_TRUE(stored.id);
    EXPECT_EQ(store.find(*stored.id), stored);
    EXPECT_EQ(store.find(std::string("/t.md")), stored);

    db.get().write([](Connection& c) { c.run("UPDATE recordings SET status = 'paused'"); });
    EXPECT_THROW(store.find(*stored.id), DatabaseError);
    EXPECT_THROW(store.all(), DatabaseError);

    store.deleteRow(*stored.id);
    EXPECT_THROW(store.update(stored), DatabaseError);
    EXPECT_TRUE(store.all().empty());
}

TEST(RecordingStore, unprocessedSelectsReadyTranscribedUnbatchedInRange) {
    TempDatabase db;
    RecordingStore store(db.get());
    const auto inRange = store.insert(readyRecording(100, "말"));
    const auto atLowerBound = store.insert(readyRecording(50, "말"));
    store.insert(readyRecording(100, " \t\r\n"));  // blank transcript
    store.insert(readyRecording(201, "말"));        // a second after upTo
    auto batched = readyRecording(100, "말");
    batched.batchId = 3;
    store.insert(batched);
    auto transcribing = readyRecording(100, "말");
    transcribing.status = Recording::Status::transcribing;
    store.insert(transcribing);

    EXPECT_EQ(ids(store.unprocessed(200, 50)), (std::vector<std::int64_t>{*atLowerBound.id, *inRange.id}));
}

TEST(RecordingStore, markAndAssignChangeOnlyTheirColumn) {
    TempDatabase db;
    RecordingStore store(db.get());
    const auto a = store.insert(readyRecording(100, "a"));
    const auto b = store.insert(readyRecording(100, "b"));
    const auto c = store.insert(readyRecording(100, "c"));
    db.get().write([&](Connection& conn) {
        RecordingStore::mark(conn, {}, 1);
        RecordingStore::mark(conn, {*a.id, *c.id}, 7);
        RecordingStore::assign(conn, {*a.id, *b.id}, 4);
        RecordingStore::assign(conn, {*a.id}, std::nullopt);
    });
    EXPECT_EQ(store.find(*a.id)->batchId, 7);
    EXPECT_EQ(store.find(*a.id)->taskId, std::nullopt);
    EXPECT_EQ(store.find(*b.id)->batchId, std::nullopt);
    EXPECT_EQ(store.find(*b.id)->taskId, 4);
    EXPECT_EQ(store.find(*c.id)->batchId, 7);
}

TEST(RecordingStore, audioExpiresAfterAWeekOnlyForWholeTranscriptsInsideTheFolder) {
    TempDatabase db;
    RecordingStore store(db.get());
    const double now = 10'000'000;
    const double week = 604800;
    const auto folder = db.get().recordingsDirectory();
    TempDir elsewhere;

    auto make = [&](double readyAt, std::string transcript, std::filesystem::path audio,
                    std::optional<std::string> error = std::nullopt) {
        auto r = readyRecording(readyAt - 5, std::move(transcript));
        r.readyAt = readyAt;
        r.audioPath = audio.string();
        r.error = error;
        if (!audio.empty()) touch(audio);
        return store.insert(r);
    };
    const auto exact = make(now - week, "말", folder / "1.m4a");
    const auto younger = make(now - week + 1, "말", folder / "2.m4a");
    const auto gone = make(now - week - 10, "말", {});
    const auto silent = make(now - week - 10, "  ", folder / "3.m4a");
    const auto partial = make(now - week - 10, "말", folder / "4.m4a", "일부만");
    const auto outside = make(now - week - 10, "말", elsewhere / "user.m4a");

    EXPECT_EQ(ids(store.expiredAudio(now)), (std::vector<std::int64_t>{*gone.id, *outside.id, *exact.id}));
    EXPECT_EQ(store.deleteExpiredAudio(now), 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "1.m4a"));
    EXPECT_EQ(store.find(*exact.id)->audioDeletedAt, now);
    EXPECT_EQ(store.find(*gone.id)->audioDeletedAt, now);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "user.m4a"));
    EXPECT_EQ(store.find(*outside.id)->audioDeletedAt, std::nullopt);
    for (auto kept : {younger, silent, partial}) EXPECT_TRUE(std::filesystem::exists(kept.audioPath)) << kept.audioPath;
}

TEST(RecordingStore, removeTakesTheGraphNodeAndOnlyItsOwnAudio) {
    TempDatabase db;
    RecordingStore store(db.get());
    const auto folder = db.get().recordingsDirectory();
    auto inside = readyRecording(100, "a");
    inside.audioPath = (folder / "x.m4a").string();
    touch(inside.audioPath);
    inside = store.insert(inside);
    TempDir elsewhere;
    auto outside = readyRecording(100, "b");
    outside.audioPath = (elsewhere / ".." / elsewhere.path().filename() / "keep.m4a").string();
    touch(elsewhere / "keep.m4a");
    outside = store.insert(outside);

    // A node for an id that has no row is removed too.
    const std::int64_t ghost = 999;
    db.get().write([&](Connection& c) {
        GraphTx g(c);
        for (auto id : {*inside.id, ghost}) {
            const auto node = g.upsertNode("Resource", "recording:" + std::to_string(id), std::nullopt, "녹음", {}, 1);
            const auto task = g.upsertNode("Task", "t" + std::to_string(id), std::nullopt, "일", {}, 1);
            c.run("INSERT INTO edges(src, dst, type, first_at, last_at) VALUES (?, ?, 'x', 1, 1)",
                  node, task);
        }
    });
    store.remove(*inside.id);
    store.remove(ghost);
    store.remove(*outside.id);
    EXPECT_FALSE(std::filesystem::exists(folder / "x.m4a"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "keep.m4a"));
    EXPECT_TRUE(store.all().empty());
    db.get().read([](Connection& c) {
        EXPECT_EQ(c.scalarInt("SELECT count(*) FROM nodes WHERE label = 'Resource'"), 0);
        EXPECT_EQ(c.scalarInt("SELECT count(*) FROM edges"), 0);
    });
}

TEST(RecordingStore, moveTextAndFullTextIndexStayInStep) {
    TempDatabase db;
    RecordingStore store(db.get());
    auto a = readyRecording(100, "첫 녹음");
    a.textPath = "/old.md";
    a.title = "주간 기획 회의";
    a = store.insert(a);
    auto b = a;
    b.id.reset();
    b = store.insert(b);
    EXPECT_FALSE(store.moveText("/none.md", "/x.md"));
    EXPECT_TRUE(store.moveText("/old.md", "/new.md"));
    EXPECT_EQ(*store.find(*a.id)->textPath, "/new.md");
    EXPECT_EQ(*store.find(*b.id)->textPath, "/new.md");

    auto hits = [&](const std::string& q) {
        return db.get().read([&](Connection& c) {
            return *c.scalarInt("SELECT count(*) FROM recordings_fts WHERE recordings_fts MATCH ?", "\"" + q + "\"");
        });
    };
    EXPECT_EQ(hits("기획 회"), 2);
    a.title = "분기 예산 검토";
    store.update(a);
    EXPECT_EQ(hits("예산 검"), 1);
    EXPECT_EQ(hits("기획 회"), 1);
    store.deleteRow(*a.id);
    EXPECT_EQ(hits("예산 검"), 0);
}
