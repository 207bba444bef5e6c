#include "TessaloomCore/Support/PeriodCalendar.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tessaloom {

struct PeriodCalendar::Zone {
    std::string id;
    // Never used directly: every operation sets fields on a clone of its own,
    // which is what makes a shared PeriodCalendar safe across threads.
    std::unique_ptr<const icu::Calendar> prototype;
};

namespace {

constexpr int kMaxDayListLength = 20001;

struct YMD {
    int year = 0;
    int month = 0;
    int day = 0;
};

std::shared_ptr<const PeriodCalendar::Zone> makeZone(icu::TimeZone* adoptedZone) {
    std::unique_ptr<icu::TimeZone> zone(adoptedZone);
    icu::UnicodeString uid;
    zone->getID(uid);
    std::string id;
    uid.toUTF8String(id);

    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) throw std::runtime_error("the ISO calendar could not be created");
    cal->setFirstDayOfWeek(UCAL_MONDAY);
    cal->setMinimalDaysInFirstWeek(4);
    cal->setLenient(true);

    auto z = std::make_shared<PeriodCalendar::Zone>();
    z->id = std::move(id);
    z->prototype = std::move(cal);
    return z;
}

// Splits at "-" (empty pieces dropped) and keeps the pieces that are decimal
// integers, an optional "+" allowed.
std::vector<long long> integerPieces(std::string_view text) {
    std::vector<long long> out;
    while (!text.empty()) {
        const auto dash = text.find('-');
        std::string_view piece = text.substr(0, dash);
        text = dash == std::string_view::npos ? std::string_view{} : text.substr(dash + 1);
        if (piece.empty()) continue;
        if (piece.front() == '+') piece.remove_prefix(1);
        if (piece.empty() || piece.front() == '+') continue;
        long long value = 0;
        const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (ec == std::errc{} && ptr == piece.data() + piece.size()) out.push_back(value);
    }
    return out;
}

bool fitsInt(long long v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

std::optional<YMD> parseDayKey(std::string_view key) {
    const auto ints = integerPieces(key);
    if (ints.size() != 3 || !fitsInt(ints[0]) || !fitsInt(ints[1]) || !fitsInt(ints[2])) return std::nullopt;
    return YMD{static_cast<int>(ints[0]), static_cast<int>(ints[1]), static_cast<int>(ints[2])};
}

std::string dayKey(const YMD& d) { return fmt::format("{:04d}-{:02d}-{:02d}", d.year, d.month, d.day); }

}  // namespace

PeriodCalendar::PeriodCalendar(std::shared_ptr<const Zone> zone) : zone_(std::move(zone)) {}

PeriodCalendar::PeriodCalendar(std::string_view timeZoneId) {
    const auto uid = icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(uid));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        throw std::invalid_argument(fmt::format("unknown time zone: {}", timeZoneId));
    zone_ = makeZone(zone.release());
}

PeriodCalendar PeriodCalendar::current() { return PeriodCalendar(makeZone(icu::TimeZone::detectHostTimeZone())); }

const std::string& PeriodCalendar::timeZone() const { return zone_->id; }

namespace {

std::unique_ptr<icu::Calendar> working(const PeriodCalendar::Zone& zone) {
    return std::unique_ptr<icu::Calendar>(zone.prototype->clone());
}

// Local midnight of a (possibly out-of-range) date, which the lenient calendar
// rolls over: day 32 is the first of the next month, month 13 January.
std::optional<double> midnight(icu::Calendar& cal, long long year, long long month, long long day) {
    if (!fitsInt(year) || !fitsInt(month - 1) || !fitsInt(day)) return std::nullopt;
    cal.clear();
    cal.set(static_cast<int>(year), static_cast<int>(month - 1), static_cast<int>(day), 0, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return ms / 1000.0;
}

// Fields of a time; a field the calendar cannot give counts 0.
int field(icu::Calendar& cal, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    const int v = cal.get(f, status);
    return U_SUCCESS(status) ? v : 0;
}

bool setTime(icu::Calendar& cal, double time) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(time * 1000.0, status);
    return U_SUCCESS(status);
}

YMD ymd(icu::Calendar& cal, double time) {
    if (!setTime(cal, time)) return {};
    return {field(cal, UCAL_YEAR), field(cal, UCAL_MONTH) + 1, field(cal, UCAL_DATE)};
}

}  // namespace

std::string PeriodCalendar::day(double time) const {
    // Callers walk through time in order (the ledger asks for the day of every
    // sample), so the last day found on this thread usually answers again
    // without cloning a calendar.
    struct LastDay {
        std::string zone;
        double start = 0, end = 0;
        std::string key;
    };
    thread_local LastDay last;
    if (!last.key.empty() && time >= last.start && time < last.end && last.zone == zone_->id) return last.key;
    auto cal = working(*zone_);
    const YMD d = ymd(*cal, time);
    std::string key = dayKey(d);
    const auto start = midnight(*cal, d.year, d.month, d.day);
    const auto end = midnight(*cal, d.year, d.month, static_cast<long long>(d.day) + 1);
    if (start && end && *start <= time && time < *end) last = LastDay{zone_->id, *start, *end, key};
    return key;
}

std::optional<double> PeriodCalendar::dayStart(std::string_view key) const {
    const auto d = parseDayKey(key);
    if (!d) return std::nullopt;
    auto cal = working(*zone_);
    return midnight(*cal, d->year, d->month, d->day);
}

std::optional<double> PeriodCalendar::dayEnd(std::string_view key) const {
    struct LastEnd {
        std::string zone, key;
        std::optional<double> end;
    };
    thread_local LastEnd last;
    if (!last.key.empty() && last.key == key && last.zone == zone_->id) return last.end;
    const auto d = parseDayKey(key);
    if (!d) return std::nullopt;
    auto cal = working(*zone_);
    auto end = midnight(*cal, d->year, d->month, static_cast<long long>(d->day) + 1);
    last = LastEnd{zone_->id, std::string(key), end};
    return end;
}

std::string PeriodCalendar::addDays(std::string_view key, int n) const {
    const auto d = parseDayKey(key);
    if (!d) return std::string(key);
    auto cal = working(*zone_);
    const auto t = midnight(*cal, d->year, d->month, static_cast<long long>(d->day) + n);
    if (!t) return std::string(key);
    return dayKey(ymd(*cal, *t));
}

std::vector<std::string> PeriodCalendar::days(double from, double to) const {
    std::vector<std::string> out;
    if (!(from < to)) return out;
    std::string key = day(from);
    // A bound on the list, not on the range: a range of some fifty years is
    // already far beyond any period the system names.
    while (static_cast<int>(out.size()) < kMaxDayListLength) {
        const auto start = dayStart(key);
        if (!start || *start >= to) break;
        out.push_back(key);
        key = addDays(key, 1);
    }
    return out;
}

PeriodCalendar::Period PeriodCalendar::week(double containing) const {
    auto cal = working(*zone_);
    setTime(*cal, containing);
    const int weekYear = field(*cal, UCAL_YEAR_WOY);
    const int weekNumber = field(*cal, UCAL_WEEK_OF_YEAR);
    const YMD d{field(*cal, UCAL_YEAR), field(*cal, UCAL_MONTH) + 1, field(*cal, UCAL_DATE)};
    const int sinceMonday = (field(*cal, UCAL_DAY_OF_WEEK) - UCAL_MONDAY + 7) % 7;

    Period p;
    p.level = Level::week;
    p.id = fmt::format("{:04d}-W{:02d}", weekYear, weekNumber);
    p.start = midnight(*cal, d.year, d.month, static_cast<long long>(d.day) - sinceMonday).value_or(containing);
    p.end = midnight(*cal, d.year, d.month, static_cast<long long>(d.day) - sinceMonday + 7).value_or(containing);
    p.days = days(p.start, p.end);
    return p;
}

PeriodCalendar::Period PeriodCalendar::month(double containing) const {
    auto cal = working(*zone_);
    const YMD d = ymd(*cal, containing);

    Period p;
    p.level = Level::month;
    p.id = fmt::format("{:04d}-{:02d}", d.year, d.month);
    p.start = midnight(*cal, d.year, d.month, 1).value_or(containing);
    p.end = midnight(*cal, d.year, static_cast<long long>(d.month) + 1, 1).value_or(containing);
    p.days = days(p.start, p.end);
    return p;
}

PeriodCalendar::Period PeriodCalendar::next(const Period& period) const {
    return period.level == Level::week ? week(period.end + 1) : month(period.end + 1);
}

std::vector<PeriodCalendar::Period> PeriodCalendar::weeks(const Period& overlapping) const {
    std::vector<Period> out;
    Period current = week(overlapping.start);
    while (current.start < overlapping.end) {
        const double end = current.end;
        out.push_back(std::move(current));
        current = week(end + 1);
    }
    return out;
}

std::optional<PeriodCalendar::Period> PeriodCalendar::period(std::string_view id) const {
    if (id.find("-W") != std::string_view::npos) {
        std::vector<std::string_view> pieces;
        for (std::string_view rest = id; !rest.empty();) {
            const auto dash = rest.find('-');
            if (dash != 0) pieces.push_back(rest.substr(0, dash));
            rest = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
        }
        if (pieces.size() != 2) return std::nullopt;
        const auto year = integerPieces(pieces[0]);
        const std::string number = Text::suffix(pieces[1], Text::graphemeCount(pieces[1]) - 1);
        const auto weekNumber = integerPieces(number);
        if (year.size() != 1 || weekNumber.size() != 1 || number.empty()) return std::nullopt;
        if (!fitsInt(year[0]) || !fitsInt(weekNumber[0])) return std::nullopt;

        auto cal = working(*zone_);
        cal->clear();
        cal->set(UCAL_YEAR_WOY, static_cast<int>(year[0]));
        cal->set(UCAL_WEEK_OF_YEAR, static_cast<int>(weekNumber[0]));
        cal->set(UCAL_DAY_OF_WEEK, UCAL_MONDAY);
        UErrorCode status = U_ZERO_ERROR;
        const UDate monday = cal->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        Period p = week(monday / 1000.0);
        // Only the canonical spelling names a week: "2026-W7" and a week 53
        // that the year does not have both come back as another id.
        if (p.id != id) return std::nullopt;
        return p;
    }

    const auto ints = integerPieces(id);
    if (ints.size() != 2) return std::nullopt;
    auto cal = working(*zone_);
    const auto first = midnight(*cal, ints[0], ints[1], 1);
    if (!first) return std::nullopt;
    return month(*first);
}

std::string_view toString(PeriodCalendar::Level level) {
    return level == PeriodCalendar::Level::week ? "week" : "month";
}

std::optional<PeriodCalendar::Level> periodLevel(std::string_view text) {
    if (text == "week") return PeriodCalendar::Level::week;
    if (text == "month") return PeriodCalendar::Level::month;
    return std::nullopt;
}

namespace TimePhrase {

std::string approx(double seconds) {
    // Rounds halves away from zero, so 30 seconds already make a minute.
    double minutes = std::round(seconds / 60.0);
    // Durations are finite and far below these bounds; the clamp only keeps a
    // stray NaN or infinity from reaching the integer conversion.
    if (std::isnan(minutes)) minutes = 0;
    minutes = std::clamp(minutes, -9.0e18, 9.0e18);
    const long long m = static_cast<long long>(minutes);
    if (m < 1) return seconds > 0 ? "1분 미만" : "0분";
    if (m <= 59) return fmt::format("약 {}분", m);
    const long long h = m / 60;
    const long long r = m % 60;
    return r != 0 ? fmt::format("약 {}시간 {}분", h, r) : fmt::format("약 {}시간", h);
}

}  // namespace TimePhrase
}  // namespace tessaloom

std::size_t std::hash<tessaloom::PeriodCalendar::Period>::operator()(
    const tessaloom::PeriodCalendar::Period& p) const noexcept {
    std::size_t h = std::hash<int>{}(static_cast<int>(p.level));
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(p.id));
    mix(std::hash<double>{}(p.start));
    mix(std::hash<double>{}(p.end));
    for (const auto& d : p.days) mix(std::hash<std::string>{}(d));
    return h;
}
