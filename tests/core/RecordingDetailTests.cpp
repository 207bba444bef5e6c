#include "TessaloomCore/Recording/RecordingDetail.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using Status = Recording::Status;

TEST(RecordingDetail, noticeAndAudioNoteFollowTheStateAndTheFiles) {
    const double now = 1'000'000'000;
    auto made = [&](Status status, std::optional<double> readyAgo = std::nullopt) {
        Recording r;
        r.status = status;
        if (readyAgo) r.readyAt = now - *readyAgo;
        return r;
    };
    struct Case {
        const char* name;
        Recording recording;
        bool audio;
        std::optional<std::string> note;
    };
    Recording expired = made(Status::ready, 9 * 86400.0);
    expired.audioDeletedAt = now;
    const Case cases[] = {
        {"6.5 days", made(Status::ready, 6.5 * 86400), true, "1일 뒤 지워져요"},
        {"2 days", made(Status::ready, 2 * 86400.0), true, "5일 뒤 지워져요"},
        {"8 days, not yet expired", made(Status::ready, 8 * 86400.0), true, "1일 뒤 지워져요"},
        {"expired", expired, false, "녹음 파일은 7일이 지나 지웠어요"},
        {"failed", made(Status::failed), true, "받아쓰기에 실패한 녹음은 지우지 않아요"},
        {"failed, audio missing", made(Status::failed), false, std::nullopt},
        {"transcribing", made(Status::transcribing), true, std::nullopt},
        {"ready without time", made(Status::ready), true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordingDetail::audioNote(c.recording, c.audio, now), c.note) << c.name;

    Recording failed = made(Status::failed);
    EXPECT_EQ(RecordingDetail::notice(failed, false), "받아쓰지 못했어요.");
    failed.error = "";
    EXPECT_EQ(RecordingDetail::notice(failed, false), "");
    Recording moved = made(Status::ready);
    moved.textPath = "/gone.md";
    EXPECT_EQ(RecordingDetail::notice(moved, false),
              "받아쓴 글 파일을 찾을 수 없어요. 옮기거나 지웠어도 아래 글은 앱에 남아 있어요.");
    EXPECT_EQ(RecordingDetail::notice(moved, true), std::nullopt);
}

}  // namespace
}  // namespace tessaloom
