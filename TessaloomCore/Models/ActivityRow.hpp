#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class JSONValue;

// One numbered row of a batch window, the unit every model pass judges: a
// merged stretch of observations of one context, one coding-assistant
// conversation, or one transcribed recording.
struct ActivityRow {
    int row = 0;                  // 1-based position in the batch
    double start = 0;
    double end = 0;
    int dwell = 0;                // active seconds; 0 for chat and recording rows
    std::string app;
    std::string appBundle;
    std::optional<std::string> title;
    std::optional<std::string> uri;          // resource key
    std::optional<std::string> type;         // resource type name
    std::optional<std::string> projectKey;
    std::optional<std::string> projectTitle;
    std::optional<std::string> snippet;
    std::vector<std::int64_t> observationIds;
    bool isChat = false;                     // chat and recording rows
    std::vector<std::int64_t> chatMessageIds;
    std::vector<std::int64_t> recordingIds;

    bool operator==(const ActivityRow&) const = default;

    // JSON with the field names as keys; absent optionals are left out.
    JSONValue toJSON() const;
    // Throws JSONError when a required key is missing or of the wrong type.
    static ActivityRow fromJSON(const JSONValue& value);
};

}  // namespace tessaloom
