#pragma once
#include <string>
#include <string_view>

// How recording times and lengths are written, in titles, files and screens.
namespace tessaloom::RecordingText {

// "5분 3초", "1시간 2분": a Korean length.
std::string duration(double seconds);
// "1:15", "1:02:05": elapsed time of a running recording or a player.
std::string clock(double seconds);
// The time in an ICU pattern, locale "en_US_POSIX", the given time zone id.
std::string date(double time, std::string_view pattern, std::string_view timeZone);

}  // namespace tessaloom::RecordingText
