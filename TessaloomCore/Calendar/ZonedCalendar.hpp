#pragma once
#include <optional>
#include <string>
#include <string_view>

// Day arithmetic of the Gregorian calendar in one time zone, for the calendar
// feature. Times are seconds since 1970; the zone is an id such as
// "Asia/Seoul" (an id the time-zone database does not know counts as UTC).
// Every call works on its own ICU calendar, so any thread may call them.
namespace tessaloom::ZonedCalendar {

// Local midnight that begins the day holding the time (the first valid
// moment of the day where a clock change skips midnight).
double startOfDay(double time, std::string_view timeZone);
// The time moved by whole calendar days, keeping the wall-clock time.
std::optional<double> addingDays(double time, int days, std::string_view timeZone);
bool sameDay(double a, double b, std::string_view timeZone);
// The wall-clock time hour:minute:00 on the day holding `day`. An hour a
// clock change skips gives the next valid moment; an hour that happens twice
// gives the first. Absent for an hour outside 0…23 or a minute outside 0…59.
std::optional<double> atTime(double day, int hour, int minute, std::string_view timeZone);
// Local midnight of a "yyyy-MM-dd" day (month and day may lack their leading
// zero); absent for any other text or a day the calendar does not have.
std::optional<double> parseDay(std::string_view text, std::string_view timeZone);
// Local midnight that begins the ISO 8601 week (Monday first) holding the time.
std::optional<double> weekStart(double time, std::string_view timeZone);

// ISO 8601 date and time to the second with the zone's offset:
// "2025-03-04T10:00:00+09:00", or "…Z" where the offset is zero.
std::string internetDateTime(double time, std::string_view timeZone);
// Reads "yyyy-MM-ddTHH:mm:ss" with "Z" or a "+hh:mm" offset; fractional
// seconds only when `fractionalSeconds` is set.
std::optional<double> parseInternetDateTime(std::string_view text, bool fractionalSeconds);

}  // namespace tessaloom::ZonedCalendar
