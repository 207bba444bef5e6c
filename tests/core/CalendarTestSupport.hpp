#pragma once
#include "TessaloomCore/Calendar/ZonedCalendar.hpp"

#include <stdexcept>
#include <string>

namespace tessaloom::testing {

inline constexpr const char* kSeoul = "Asia/Seoul";

// "2026-12-16T10:00" read as a wall-clock time in Seoul (+09:00, no
// daylight saving).
inline double seoul(const std::string& localDateTime) {
    auto t = ZonedCalendar::parseInternetDateTime(localDateTime + ":00+09:00", false);
    if (!t) throw std::invalid_argument("bad test time " + localDateTime);
    return *t;
}

}  // namespace tessaloom::testing
