#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessaloom {

// Which judge a batcher without a separate judge runs.
enum class BatchPipeline { single, staged };
std::string_view toString(BatchPipeline pipeline);
// Exactly "single" or "staged"; nothing for any other text.
std::optional<BatchPipeline> batchPipeline(std::string_view raw);

// The batch settings. Whoever compresses stored batches again (the tally,
// the graph rebuild) uses the same record so that the rows come out the same.
struct BatchConfig {
    double minAge = 300;            // oldest unprocessed observation must be this old
    double maxWindow = 1800;        // seconds of activity one batch covers at most
    std::int64_t maxRows = 150;     // rows the compressor makes of one window at most
    double maxGap = 90;             // longest time one observation may count
    std::int64_t snippetChars = 300;
    std::int64_t snippetTopN = 24;
    std::int64_t fetchLimit = 3000;
    double maxBackoff = 1800;
    bool screenCards = true;
    double cardReuseWindow = 86400;
    BatchPipeline pipeline = BatchPipeline::staged;
    bool themes = false;
    bool findEvents = true;

    bool operator==(const BatchConfig&) const = default;
};

inline std::string_view toString(BatchPipeline pipeline) {
    return pipeline == BatchPipeline::single ? "single" : "staged";
}

inline std::optional<BatchPipeline> batchPipeline(std::string_view raw) {
    if (raw == "single") return BatchPipeline::single;
    if (raw == "staged") return BatchPipeline::staged;
    return std::nullopt;
}

}  // namespace tessaloom
