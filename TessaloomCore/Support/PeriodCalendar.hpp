#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// Turns times (seconds since 1970) into local days, ISO weeks and months of
// one time zone and back. Periods are named by text keys that sort in time
// order: day "2026-03-07", week "2026-W05", month "2026-03". Weeks follow ISO
// 8601: they begin on Monday, and week 1 holds the year's first Thursday.
//
// An immutable value: copies share the zone, and every operation works on its
// own calendar, so one calendar may serve any number of threads.
class PeriodCalendar {
public:
    enum class Level { week, month };

    struct Period {
        Level level = Level::week;
        std::string id;                 // week id or month id
        double start = 0;               // local midnight that begins the period
        double end = 0;                 // local midnight that begins the next one
        std::vector<std::string> days;  // day keys of the period, in order

        bool operator==(const Period&) const = default;
    };

    // A calendar for a time zone id such as "Asia/Seoul". Throws
    // std::invalid_argument for an id the time-zone database does not know,
    // rather than silently counting days in UTC.
    explicit PeriodCalendar(std::string_view timeZoneId);

    // A calendar for the zone this machine is set to.
    static PeriodCalendar current();

    const std::string& timeZone() const;

    std::string day(double time) const;
    std::optional<double> dayStart(std::string_view key) const;
    // One calendar day after dayStart: 23 or 25 hours later across a
    // daylight-saving change.
    std::optional<double> dayEnd(std::string_view key) const;
    // The key itself when it does not parse.
    std::string addDays(std::string_view key, int n) const;
    // Every local day that overlaps [from, to).
    std::vector<std::string> days(double from, double to) const;

    Period week(double containing) const;
    Period month(double containing) const;
    Period next(const Period& period) const;
    // The weeks that overlap a period; for a month, four to six weeks of which
    // the first and last may reach into the neighbouring months.
    std::vector<Period> weeks(const Period& overlapping) const;
    // The period of a week id ("2026-W07", only in that canonical form) or a
    // month id ("2026-03"; "2026-3" and "2026-13" are read leniently).
    std::optional<Period> period(std::string_view id) const;

    struct Zone;

private:
    explicit PeriodCalendar(std::shared_ptr<const Zone> zone);
    std::shared_ptr<const Zone> zone_;
};

std::string_view toString(PeriodCalendar::Level level);
std::optional<PeriodCalendar::Level> periodLevel(std::string_view text);

// Short approximate Korean durations for prompts and screens ("약 1시간 30분").
namespace TimePhrase {
std::string approx(double seconds);
}

}  // namespace tessaloom

template <>
struct std::hash<tessaloom::PeriodCalendar::Period> {
    std::size_t operator()(const tessaloom::PeriodCalendar::Period& p) const noexcept;
};
