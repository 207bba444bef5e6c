#include "TessaloomCore/Models/MenuBarModel.hpp"

#include <fmt/format.h>

namespace tessaloom::MenuBarModel {

MenuBarMode mode(AppPhase phase, bool startupFailed, bool paused, bool running, bool accessibility,
                 bool screenRecording) {
    if (phase != AppPhase::ready || startupFailed) return MenuBarMode::notReady;
    if (paused) return MenuBarMode::paused;
    if (running && !(accessibility && screenRecording)) return MenuBarMode::permissionMissing;
    return MenuBarMode::normal;
}

std::string notReadyMessage(AppPhase phase, bool startupFailed) {
    if (startupFailed) return "OMBRIK을 시작하지 못했어요";
    if (phase == AppPhase::login) return "시작하려면 ChatGPT 로그인이 필요해요";
    return "시작하려면 권한 설정을 마쳐 주세요";
}

std::optional<std::string> statusText(MenuBarMode mode, bool running, bool idle) {
    switch (mode) {
    case MenuBarMode::notReady: return std::nullopt;
    case MenuBarMode::paused: return "일시정지됨";
    case MenuBarMode::permissionMissing: return "■ 수집 중";
    case MenuBarMode::normal: break;
    }
    if (idle) return "자리 비움";
    return running ? "■ 기록 중" : "시작하는 중";
}

std::string twoDigits(std::int64_t value) { return fmt::format("{:02d}", value < 0 ? 0 : value); }

std::string batchSummary(const std::string& clock, std::int64_t newTasks, std::int64_t resources) {
    return fmt::format("{} 정리 완료(새 업무 {}개, 자료 {}개)", clock, newTasks, resources);
}

}  // namespace tessaloom::MenuBarModel
