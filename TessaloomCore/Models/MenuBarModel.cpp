#include "TessaloomCore/Models/MenuBarModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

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

Connection connection(const std::string& provider, bool loggedIn, const std::optional<std::string>& plan) {
    if (provider == "openai") return {"API", true};
    if (!loggedIn) return {"ChatGPT", false};
    if (!plan || plan->empty()) return {"ChatGPT", true};
    std::string name = *plan;
    // Plans are ASCII words ("plus", "pro"); only the first letter changes.
    if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return {"ChatGPT " + name, true};
}

std::string usageTitle(std::int64_t windowSeconds, const std::string& windowLabel) {
    return (windowSeconds < 172800 ? windowLabel : std::string("주간")) + " 사용량";
}

std::string usagePercent(double usedPercent) {
    const double rounded = std::round(usedPercent);
    // Beyond what a whole number holds there is nothing sensible to print.
    if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) return "-";
    return fmt::format("{}%", static_cast<long long>(rounded));
}

double usageFraction(double usedPercent) {
    if (!(usedPercent > 0)) return 0;
    return std::min(usedPercent / 100, 1.0);
}

namespace {

std::tm localTime(double at) {
    const auto t = static_cast<std::time_t>(std::floor(at));
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

}  // namespace

std::optional<std::string> resetHint(double resetAt, double now) {
    if (!(resetAt > 0)) return std::nullopt;
    const double remaining = resetAt - now;
    if (remaining <= 0) return "곧 초기화";
    if (remaining < 86400) {
        const auto minutes = static_cast<std::int64_t>(std::ceil(remaining / 60));
        if (minutes <= 59) return fmt::format("{}분 뒤 초기화", minutes);
        if (minutes % 60 == 0) return fmt::format("{}시간 뒤 초기화", minutes / 60);
        return fmt::format("{}시간 {}분 뒤 초기화", minutes / 60, minutes % 60);
    }
    static const char* const days[] = {"일요일", "월요일", "화요일", "수요일", "목요일", "금요일", "토요일"};
    const std::tm local = localTime(resetAt);
    return std::string(days[std::clamp(local.tm_wday, 0, 6)]) + " 초기화";
}

std::string activityTime(double at, double now) {
    const std::tm local = localTime(at);
    const std::tm today = localTime(now);
    const std::string clock = fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min);
    if (local.tm_year == today.tm_year && local.tm_yday == today.tm_yday) return "오늘 " + clock;
    return fmt::format("{}월 {}일 {}", local.tm_mon + 1, local.tm_mday, clock);
}

}  // namespace tessaloom::MenuBarModel
