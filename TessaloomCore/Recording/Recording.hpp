#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

class Statement;

// One voice recording of the recordings store. Only the fields that turn a
// recording into an activity row, and the batch and task it was judged
// into, are held here so far.
struct Recording {
    std::optional<std::int64_t> id;  // absent until stored
    double startedAt = 0;
    std::optional<double> endedAt;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::string transcript;          // empty while there is no transcription
    std::optional<std::int64_t> batchId;  // the batch that judged it
    std::optional<std::int64_t> taskId;   // the task it was assigned to

    static constexpr const char* databaseTableName = "recordings";
    static Recording fromRow(const Statement& row);
};

}  // namespace tessaloom
