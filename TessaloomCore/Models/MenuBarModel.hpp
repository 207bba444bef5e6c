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

}  // namespace MenuBarModel
}  // namespace tessaloom
