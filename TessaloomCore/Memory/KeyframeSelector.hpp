#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Reduces a batch's screenshots to screens: groups of shots of one window
// (same app, title and address) whose difference hashes stay close to the
// group's first shot, each with the rows and observations it covers, the time
// spent on it and one representative shot. Pure functions.
namespace tessaloom::KeyframeSelector {

inline constexpr int sameScreenDistance = 8;

struct Shot {
    std::int64_t observationId = 0;
    double ts = 0;
    std::string path;
    std::uint64_t hash = 0;

    bool operator==(const Shot&) const = default;
};

struct Group {
    std::string appBundle;
    std::string appName;
    std::optional<std::string> title;
    std::optional<std::string> uri;
    std::vector<Shot> shots;  // never empty
    double seconds = 0;
    std::vector<int> rows;
    std::vector<std::int64_t> observationIds;
    double start = 0;
    double end = 0;

    bool operator==(const Group&) const = default;

    // The middle shot by time; the later of the two middle ones.
    const Shot& representative() const;
};

// Number of differing bits.
int distance(std::uint64_t a, std::uint64_t b);

// Groups with at least `minSeconds`, most time first (ties: earlier start,
// then creation order).
std::vector<Group> select(const std::vector<ActivityRow>& rows, const std::map<std::int64_t, Shot>& shots,
                          double minSeconds);

}  // namespace tessaloom::KeyframeSelector
