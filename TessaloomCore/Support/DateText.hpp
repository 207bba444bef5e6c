#pragma once
#include <string>
#include <string_view>

// Times written with a fixed ICU date pattern in the "en_US_POSIX" locale, so
// that prompts and stored titles never change with the user's language.
namespace tessaloom::DateText {

// The time (seconds since 1970) in the pattern ("yyyy-MM-dd HH:mm") and the
// time zone (an id such as "Asia/Seoul"; an unknown id writes in UTC).
std::string format(double time, std::string_view pattern, std::string_view timeZoneId);
// The same in another locale, for texts shown to the user ("ko_KR").
std::string format(double time, std::string_view pattern, std::string_view timeZoneId, const char* locale);

// The time in the short numeric date and short time style of the user's
// locale and time zone, for record excerpts shown to a model.
std::string shortDateTime(double time);

// The id of the time zone this machine is set to.
std::string currentTimeZoneId();

}  // namespace tessaloom::DateText
