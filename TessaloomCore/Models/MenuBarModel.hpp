#pragma once
#include "TessaloomCore/Models/AppPhase.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

// The tray panel's four faces.
enum class MenuBarMode { notReady, paused, permissionMissing, normal };

// Which face the tray panel shows and the short texts that go with it.
namespace MenuBarModel {

// A start-up failure outranks everything, a pause outranks a missing
// permission, and a permission counts as missing only while collection runs.
MenuBarMode mode(AppPhase phase, bool startupFailed, bool paused, bool running, bool accessibility,
                 bool screenRecording);
std::string notReadyMessage(AppPhase phase, bool startupFailed);
std::optional<std::string> statusText(MenuBarMode mode, bool running, bool idle);
std::string twoDigits(std::int64_t value);
// "14:05 정리 완료(새 업무 2개, 자료 5개)"
std::string batchSummary(const std::string& clock, std::int64_t newTasks, std::int64_t resources);

// The AI connection as the panel names it: the route, for the ChatGPT
// account with its plan; `live` is false only for a signed-out account.
struct Connection {
    std::string label;
    bool live = true;
};
Connection connection(const std::string& provider, bool loggedIn, const std::optional<std::string>& plan);

// One usage window: "5시간 사용량", "주간 사용량" from two days on.
std::string usageTitle(std::int64_t windowSeconds, const std::string& windowLabel);
// The used share as a whole percentage, unclamped ("130%", "-5%").
std::string usagePercent(double usedPercent);
// The bar's filled share, 0 to 1.
double usageFraction(double usedPercent);
// How long until the window resets, as of `now`; none without a reset time.
std::optional<std::string> resetHint(double resetAt, double now);
// A task's last activity in local time: "오늘 09:05", else "3월 7일 18:40".
std::string activityTime(double at, double now);

}  // namespace MenuBarModel
}  // namespace tessaloom
