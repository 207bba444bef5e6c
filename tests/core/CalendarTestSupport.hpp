#pragma once
#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Models/EventSuggestion.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaloom::testing {

inline constexpr const char* kSeoul = "Asia/Seoul";

// "2026-12-16T10:00" read as a wall-clock time in Seoul (+09:00, no
// daylight saving).
inline double seoul(const std::string& localDateTime) {
    auto t = ZonedCalendar::parseInternetDateTime(localDateTime + ":00+09:00", false);
    if (!t) throw std::invalid_argument("bad test time " + localDateTime);
    return *t;
}

// The suggestions' titles, in their order.
inline std::vector<std::string> titles(const std::vector<EventSuggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.title);
    return out;
}

}  // namespace tessaloom::testing
