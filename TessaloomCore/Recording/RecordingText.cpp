#include "TessaloomCore/Recording/RecordingText.hpp"

#include "TessaloomCore/Support/DateText.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace tessaloom::RecordingText {

std::string duration(double seconds) {
    const std::int64_t s = seconds > 0 && std::isfinite(seconds) ? static_cast<std::int64_t>(std::llround(seconds)) : 0;
    if (s < 60) return fmt::format("{}초", s);
    if (s < 3600) {
        const auto m = s / 60, r = s % 60;
        return r == 0 ? fmt::format("{}분", m) : fmt::format("{}분 {}초", m, r);
    }
    const auto h = s / 3600, r = s % 3600;
    return r <= 59 ? fmt::format("{}시간", h) : fmt::format("{}시간 {}분", h, r / 60);
}

std::string clock(double seconds) {
    const std::int64_t s = seconds > 0 && std::isfinite(seconds) ? static_cast<std::int64_t>(seconds) : 0;
    if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, s % 3600 / 60, s % 60);
}

std::string date(double time, std::string_view pattern, std::string_view timeZone) {
    return DateText::format(time, pattern, timeZone);
}

}  // namespace tessaloom::RecordingText
