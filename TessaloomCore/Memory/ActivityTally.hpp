#pragma once
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/IdleSpan.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Memory/BatchConfig.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "TessaloomCore/Memory/SessionBuilder.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class Connection;

// Reconstructs what every judged batch covered and what was decided about
// it: its observations, the idle time around them, the activity rows the
// compressor makes of them again, each row's decision as the batcher wrote it
// back onto the raw records, and each observation's active interval. Reads
// only, inside the caller's transaction.
struct ActivityTally {
    BatchConfig config;
    std::string home;
    RuleClassifier::FileExists fileExists = RuleClassifier::fileExistsOnDisk;

    struct Window {
        std::int64_t batchId = 0;
        std::optional<BatchRecord> batch;  // only when asked for
        std::vector<Observation> observations;
        std::vector<IdleSpan> idle;
        double windowEnd = 0;              // the next batch's first observation, or the last one plus maxGap
        std::vector<RowAssignment> assignments;
        std::map<std::int64_t, std::pair<double, double>> intervals;  // observation id → active [start, end)
    };

    // The windows of the batches with status "ok", in order of their first
    // observation: those overlapping [from, to) when a range is given, those
    // starting at or after `startingAt` when that is given.
    std::vector<Window> windows(Connection& c, std::optional<std::pair<double, double>> overlapping,
                                std::optional<double> startingAt, bool loadBatches) const;

    // A row's active seconds split over local days, less idle time, scaled to
    // add up to its dwell; by day key.
    static std::vector<std::pair<std::string, double>> dayShares(const ActivityRow& row, const Window& window,
                                                                 const PeriodCalendar& calendar);
};

}  // namespace tessaloom
