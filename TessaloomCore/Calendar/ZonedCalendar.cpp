#include "TessaloomCore/Calendar/ZonedCalendar.hpp"

#include "TessaloomCore/Support/DateText.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace tessaloom::ZonedCalendar {
namespace {

std::unique_ptr<icu::GregorianCalendar> calendar(std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    auto zone = icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU calendar unavailable");
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return cal;
}

std::optional<double> seconds(const icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return ms / 1000.0;
}

void setTime(icu::Calendar& cal, double time) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(static_cast<UDate>(time * 1000.0), status);
}

void clearTimeOfDay(icu::Calendar& cal) {
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
}

int field(const icu::Calendar& cal, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    return cal.get(f, status);
}

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(int year, int month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

double startOfDay(double time, std::string_view timeZone) {
    auto cal = calendar(timeZone);
    setTime(*cal, time);
    clearTimeOfDay(*cal);
    return seconds(*cal).value_or(time);
}

std::optional<double> addingDays(double time, int days, std::string_view timeZone) {
    auto cal = calendar(timeZone);
    setTime(*cal, time);
    UErrorCode status = U_ZERO_ERROR;
    cal->add(UCAL_DATE, days, status);
    if (U_FAILURE(status)) return std::nullopt;
    return seconds(*cal);
}

bool sameDay(double a, double b, std::string_view timeZone) {
    auto cal = calendar(timeZone);
    setTime(*cal, a);
    const int ea = field(*cal, UCAL_ERA), ya = field(*cal, UCAL_YEAR), da = field(*cal, UCAL_DAY_OF_YEAR);
    setTime(*cal, b);
    return ea == field(*cal, UCAL_ERA) && ya == field(*cal, UCAL_YEAR) && da == field(*cal, UCAL_DAY_OF_YEAR);
}

std::optional<double> atTime(double day, int hour, int minute, std::string_view timeZone) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    auto cal = calendar(timeZone);
    setTime(*cal, day);
    clearTimeOfDay(*cal);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);
    return seconds(*cal);
}

std::optional<double> parseDay(std::string_view text, std::string_view timeZone) {
    // Month and day may come without their leading zero.
    const auto first = text.find('-');
    const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto y = text.substr(0, first), m = text.substr(first + 1, second - first - 1), d = text.substr(second + 1);
    if (y.size() != 4 || m.size() > 2 || d.size() > 2 || !digits(y) || !digits(m) || !digits(d)) return std::nullopt;
    const int year = number(y), month = number(m), dayOfMonth = number(d);
    if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 ||
        static_cast<unsigned>(dayOfMonth) > daysInMonth(year, month))
        return std::nullopt;
    auto cal = calendar(timeZone);
    cal->clear();
    cal->set(year, month - 1, dayOfMonth, 0, 0, 0);
    return seconds(*cal);
}

std::optional<double> weekStart(double time, std::string_view timeZone) {
    auto cal = calendar(timeZone);
    cal->setFirstDayOfWeek(UCAL_MONDAY);
    cal->setMinimalDaysInFirstWeek(4);
    setTime(*cal, time);
    const int weekday = field(*cal, UCAL_DAY_OF_WEEK);  // Sunday 1 … Saturday 7
    const int back = (weekday + 5) % 7;                 // days since Monday
    UErrorCode status = U_ZERO_ERROR;
    cal->add(UCAL_DATE, -back, status);
    if (U_FAILURE(status)) return std::nullopt;
    clearTimeOfDay(*cal);
    return seconds(*cal);
}

std::string internetDateTime(double time, std::string_view timeZone) {
    return DateText::format(time, "yyyy-MM-dd'T'HH:mm:ssXXX", timeZone);
}

std::optional<double> parseInternetDateTime(std::string_view text, bool fractionalSeconds) {
    // yyyy-MM-ddTHH:mm:ss
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const auto y = text.substr(0, 4), mo = text.substr(5, 2), d = text.substr(8, 2), h = text.substr(11, 2),
               mi = text.substr(14, 2), s = text.substr(17, 2);
    for (auto piece : {y, mo, d, h, mi, s})
        if (!digits(piece)) return std::nullopt;
    const int year = number(y), month = number(mo), day = number(d), hour = number(h), minute = number(mi),
              second = number(s);
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    double fraction = 0;
    if (!rest.empty() && rest.front() == '.') {
        if (!fractionalSeconds) return std::nullopt;
        std::size_t n = 1;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        if (n == 1) return std::nullopt;
        double scale = 0.1;
        for (std::size_t i = 1; i < n; ++i, scale /= 10) fraction += (rest[i] - '0') * scale;
        rest.remove_prefix(n);
    }
    int offset = 0;
    if (rest == "Z") {
        offset = 0;
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
               digits(rest.substr(1, 2)) && digits(rest.substr(4, 2))) {
        const int oh = number(rest.substr(1, 2)), om = number(rest.substr(4, 2));
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (rest[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset) + fraction;
}

}  // namespace tessaloom::ZonedCalendar
