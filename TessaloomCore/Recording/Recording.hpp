#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

// One voice recording of the recordings store. Only the fields that turn a
// recording into an activity row are held here so far.
struct Recording {
    std::optional<std::int64_t> id;  // absent until stored
    double startedAt = 0;
    std::optional<double> endedAt;
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::string transcript;          // empty while there is no transcription
};

}  // namespace tessaloom
