#pragma once
#include "TessaloomCore/Support/PeriodCalendar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The structured digest: what the model narrates through "write_digest" or
// what the deterministic draft fills.
struct DigestContent {
    struct Item {
        std::string text;
        std::optional<std::string> status;  // progress: "evidenced", "requested", "in_progress"
        std::optional<std::string> state;   // problems: "resolved", "open"
        std::vector<std::string> anchors;
        bool operator==(const Item&) const = default;
    };
    struct NumberUse {
        std::string name;
        double value = 0;
        bool operator==(const NumberUse&) const = default;
    };

    std::string summary;
    std::vector<Item> progress;
    std::vector<Item> problems;
    std::vector<Item> openItems;
    std::vector<Item> decisions;
    std::vector<NumberUse> numbersUsed;

    bool operator==(const DigestContent&) const = default;

    // progress, problems, open items, decisions; numbers not included.
    std::vector<Item> allItems() const;

    // Canonical JSON (sorted keys, "/" unescaped); throws JSONError for a
    // number that is not finite, so a bad value is never stored as null.
    std::string json() const;
    // Lenient reading: a list with one bad element becomes empty on its own;
    // only a summary that is not a string, or text that is not a JSON object,
    // fails the whole (none).
    static std::optional<DigestContent> fromJSON(std::string_view text);
};

// The numbers of a digest, computed by code.
struct DigestMetrics {
    struct Share {
        std::string key;
        std::string title;
        double seconds = 0;
        bool operator==(const Share&) const = default;
    };
    struct DayShare {
        std::string day;
        double seconds = 0;
        bool operator==(const DayShare&) const = default;
    };

    double activeSeconds = 0;
    std::vector<DayShare> days;
    std::vector<Share> resources;
    std::vector<Share> apps;
    std::int64_t sessions = 0;
    std::int64_t aiRequests = 0;
    std::int64_t problemsNew = 0;
    std::int64_t problemsResolved = 0;
    std::int64_t laterNew = 0;
    std::int64_t laterOpen = 0;
    std::int64_t filesNew = 0;

    bool operator==(const DigestMetrics&) const = default;

    // This metrics (the surviving side of a task merge) plus another.
    DigestMetrics adding(const DigestMetrics& other) const;

    std::string json() const;  // throws JSONError for a number that is not finite
    // Strict: every key with its type, else none.
    static std::optional<DigestMetrics> fromJSON(std::string_view text);
};

// One task's summary of one closed week or month: a row of `digests`.
struct Digest {
    enum class Status { draft, verified, edited };

    std::optional<std::int64_t> id;
    PeriodCalendar::Level level = PeriodCalendar::Level::week;
    std::string period;
    double periodStart = 0;
    double periodEnd = 0;
    std::string tz;
    std::string taskKey;
    std::string title;
    std::string body;
    DigestContent content;
    DigestMetrics metrics;
    std::vector<std::string> anchors;
    Status status = Status::draft;
    std::optional<std::string> model;
    std::int64_t promptVersion = 0;
    std::string inputHash;
    std::int64_t attempts = 0;
    double createdAt = 0;
    std::optional<double> verifiedAt;

    bool operator==(const Digest&) const = default;

    // "주간 요약 · <task> · <period>" or "월간 요약 · …".
    static std::string titleFor(PeriodCalendar::Level level, std::string_view task, std::string_view period);
};

std::string_view toString(Digest::Status status);
std::optional<Digest::Status> digestStatus(std::string_view text);

// Canonical JSON of a list of strings, and its lenient reading (none when the
// text is not an array of strings).
std::string anchorsJSON(const std::vector<std::string>& anchors);
std::optional<std::vector<std::string>> anchorsFromJSON(std::string_view text);

}  // namespace tessaloom
