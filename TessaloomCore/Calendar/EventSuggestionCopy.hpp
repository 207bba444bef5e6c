#pragma once
#include "TessaloomCore/Models/EventSuggestion.hpp"

#include <string>
#include <string_view>

// The Korean texts that put an event suggestion before the user: its
// notification and the date line of its cards. All plain text.
namespace tessaloom::EventSuggestionCopy {

inline constexpr std::string_view title = "일정을 캘린더에 넣을까요?";

// Title, date text and, when there is any, the evidence: one line each. The
// evidence comes from pages the user read, so it is kept to one line and cut.
std::string body(std::string_view title, double start, bool allDay, std::string_view evidence,
                 std::string_view timeZone);
// In the time zone this machine is set to now.
std::string body(const EventSuggestion& suggestion);

// "3월 4일 화" for an all-day suggestion, "3월 4일 화 10:00" otherwise.
std::string dateText(double start, bool allDay, std::string_view timeZone);

// The text with "&", "<" and ">" written as entities, for notification
// servers that read a body as markup.
std::string markupEscaped(std::string_view text);

}  // namespace tessaloom::EventSuggestionCopy
