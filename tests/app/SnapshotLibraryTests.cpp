#include "TessaloomApp/Snapshots/SnapshotLibrary.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QDateTime>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using namespace SnapshotCatalog;

// How often each task key was handed out, to recordings and items together.
std::map<std::string, int> fieldTally(const LibraryHome& home) {
    std::map<std::string, int> tally;
    for (const auto& r : RecordingStore(*home.database).all()) ++tally["t" + std::to_string(*r.taskId)];
    for (const auto& [id, focuses] : home.itemFocuses) ++tally[focuses.at(0).key];
    return tally;
}

QDateTime local(double seconds) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000)); }

TEST(SnapshotLibrary, theFewSampleHandsOutEachFieldItsShareOnFixedDates) {
    const auto home = libraryHome({7, 2, 2, 3}, {3, 2, 4, 0, 1, 4}, 28, true);
    ASSERT_TRUE(home.database);
    EXPECT_EQ(fieldTally(home), (std::map<std::string, int>{{"t1", 3}, {"t2", 2}, {"t3", 4}, {"t5", 1}, {"t6", 4}}));

    auto recordings = RecordingStore(*home.database).all();  // newest first
    ASSERT_EQ(recordings.size(), 7u);
    std::reverse(recordings.begin(), recordings.end());
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(local(recordings[k].startedAt), QDateTime(QDate(2026, 10, 3 * k + 3), QTime(10, 0))) << k;
        EXPECT_EQ(recordings[k].status, k >= 4 ? Recording::Status::failed : Recording::Status::ready) << k;
        EXPECT_EQ(recordings[k].transcript.empty(), k >= 2) << k;
    }
    ASSERT_EQ(home.items.size(), 7u);
    struct Case { std::size_t index; const char* title; const char* file; QDateTime at; };
    const Case cases[] = {
        {0, "업로드 1", "자료0.pdf", QDateTime(QDate(2026, 10, 24), QTime(10, 0))},
        {2, "생성한 결과물 1", "자료0.html", QDateTime(QDate(2026, 10, 30), QTime(13, 50))},
        {6, "저장한 답변 3", "답변2.md", QDateTime(QDate(2026, 10, 30), QTime(14, 18))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(home.items[c.index].title, c.title);
        EXPECT_EQ(home.items[c.index].filename, c.file);
        EXPECT_EQ(local(home.items[c.index].createdAt), c.at);
    }
}

TEST(SnapshotLibrary, theManySampleMixesFailedAndSilentRecordingsOverItsSpan) {
    const auto home = libraryHome({642, 187, 96, 359}, {412, 286, 233, 118, 147, 88}, 390, false);
    ASSERT_TRUE(home.database);
    const auto recordings = RecordingStore(*home.database).all();
    ASSERT_EQ(recordings.size(), 642u);
    int failed = 0, silentReady = 0, zeroLength = 0;
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    for (const auto& r : recordings) {
        failed += r.status == Recording::Status::failed;
        silentReady += r.status == Recording::Status::ready && r.transcript.empty();
        zeroLength += r.duration == 0;
        EXPECT_LE(r.startedAt, now - 86400 + 1);
        EXPECT_GE(r.startedAt, now - 391 * 86400.0 - 1);
    }
    EXPECT_EQ(failed, 26);       // k a multiple of 25
    EXPECT_EQ(silentReady, 44);  // a multiple of 14, not of 25
    EXPECT_EQ(zeroLength, 72);   // a multiple of 9
    EXPECT_EQ(home.items.size(), 642u);
    // Shuffled by a fixed seed: the same fields in every run.
    EXPECT_EQ(fieldTally(home), fieldTally(libraryHome({642, 187, 96, 359}, {412, 286, 233, 118, 147, 88}, 390, false)));
}

TEST(SnapshotLibrary, entriesBeyondTheSharesGetTheFirstField) {
    const auto home = libraryHome({3, 0, 0, 0}, {0, 1}, 10, true);
    EXPECT_EQ(fieldTally(home), (std::map<std::string, int>{{"t1", 2}, {"t2", 1}}));
}

}  // namespace
}  // namespace tessaloom
