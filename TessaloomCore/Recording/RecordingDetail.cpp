#include "TessaloomCore/Recording/RecordingDetail.hpp"

#include <cmath>

namespace tessaloom::RecordingDetail {

namespace {
// A ready recording's audio is kept this long (the store's expiry).
constexpr double kAudioKept = 604800;
}  // namespace

std::optional<std::string> notice(const Recording& recording, bool textExists) {
    if (recording.status == Recording::Status::failed) return recording.error.value_or("받아쓰지 못했어요.");
    if (recording.textPath && !textExists)
        return "받아쓴 글 파일을 찾을 수 없어요. 옮기거나 지웠어도 아래 글은 앱에 남아 있어요.";
    return std::nullopt;
}

std::optional<std::string> audioNote(const Recording& recording, bool audioExists, double now) {
    if (recording.audioDeletedAt) return "녹음 파일은 7일이 지나 지웠어요";
    if (!audioExists) return std::nullopt;
    if (recording.status == Recording::Status::failed) return "받아쓰기에 실패한 녹음은 지우지 않아요";
    if (recording.status == Recording::Status::ready && recording.readyAt) {
        const double days = std::ceil((*recording.readyAt + kAudioKept - now) / 86400);
        return std::to_string(static_cast<long long>(std::max(days, 1.0))) + "일 뒤 지워져요";
    }
    return std::nullopt;
}

}  // namespace tessaloom::RecordingDetail
