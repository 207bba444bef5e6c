#pragma once
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/Observation.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;

// What the activity log takes from the program: its database (none in a
// preview without one or when the start failed) and the owner's worker pool,
// which joins the reads as the program quits.
struct ActivityLogStateOptions {
    std::function<TLDatabase*()> database;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
};

// The activity log as its screens see it: the newest observations, newest
// first, and the newest batch summaries (without their prompts, answers and
// patches), by id descending. Lives on the GUI thread beside the app state;
// `refresh()` reads both lists and announces `changed()` only when they
// changed. The reads never throw: a failed read answers empty.
class ActivityLogState : public QObject {
    Q_OBJECT
public:
    explicit ActivityLogState(ActivityLogStateOptions options, QObject* parent = nullptr);

    std::vector<Observation> recent;
    std::vector<BatchRecord> batches;
    static constexpr int kRecentObservations = 500;
    static constexpr int kRecentBatches = 100;

    // Reads both lists on this thread and publishes only a change.
    void refresh();
    // The first two are one keyed read each on this thread; none when there
    // is no database, no such row or the read fails. The paged reads run on
    // a worker thread and hand their result to `then` on this thread (never
    // once this state is gone); a failed read hands empty lists.
    std::optional<std::string> screenText(std::int64_t textId) const;
    std::optional<BatchRecord> batchDetail(std::int64_t id) const;
    void olderBatches(std::int64_t beforeId, std::function<void(std::vector<BatchRecord>)> then);
    void batchObservations(std::vector<std::int64_t> batchIds, std::function<void(std::vector<Observation>)> then);

signals:
    void changed();

private:
    ActivityLogStateOptions options_;
};

}  // namespace tessaloom
