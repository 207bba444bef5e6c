// The reads behind the activity log: the newest observations and batches that
// every refresh publishes, the one row a detail sheet opens, and the older
// pages that the log loads on request.
#include "TessaloomApp/State/ActivityLogState.hpp"

#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QPointer>

namespace tessaloom {

ActivityLogState::ActivityLogState(ActivityLogStateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

void ActivityLogState::refresh() {
    TLDatabase* db = options_.database();
    if (!db) return;
    EventStore store(*db);
    std::vector<Observation> observations;
    std::vector<BatchRecord> summaries;
    // A failed read counts as empty lists, as the log then shows.
    try {
        observations = store.recent(kRecentObservations);
    } catch (const std::exception&) {
    }
    try {
        summaries = store.recentBatchSummaries(kRecentBatches);
    } catch (const std::exception&) {
    }
    if (observations == recent && summaries == batches) return;
    recent = std::move(observations);
    batches = std::move(summaries);
    emit changed();
}

std::optional<std::string> ActivityLogState::screenText(std::int64_t textId) const {
    TLDatabase* db = options_.database();
    if (!db) return std::nullopt;
    try {
        auto texts = EventStore(*db).texts({textId});
        if (auto it = texts.find(textId); it != texts.end()) return std::move(it->second);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<BatchRecord> ActivityLogState::batchDetail(std::int64_t id) const {
    TLDatabase* db = options_.database();
    if (!db) return std::nullopt;
    try {
        return EventStore(*db).batch(id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ActivityLogState::olderBatches(std::int64_t beforeId, std::function<void(std::vector<BatchRecord>)> then) {
    TLDatabase* db = options_.database();
    if (!db) return then({});
    QPointer<ActivityLogState> self(this);
    options_.startWorker([self, db, beforeId, then = std::move(then)](std::stop_token) mutable {
        std::vector<BatchRecord> page;
        try {
            page = EventStore(*db).batchSummariesBefore(beforeId, kRecentBatches);
        } catch (const std::exception&) {
        }
        QMetaObject::invokeMethod(self.data(), [self, then = std::move(then), page = std::move(page)]() mutable {
            if (self) then(std::move(page));
        }, Qt::QueuedConnection);
    });
}

void ActivityLogState::batchObservations(std::vector<std::int64_t> batchIds,
                                         std::function<void(std::vector<Observation>)> then) {
    TLDatabase* db = options_.database();
    if (!db || batchIds.empty()) return then({});
    QPointer<ActivityLogState> self(this);
    options_.startWorker([self, db, batchIds = std::move(batchIds), then = std::move(then)](std::stop_token) mutable {
        std::vector<Observation> observations;
        try {
            observations = EventStore(*db).observationsOfBatches(batchIds);
        } catch (const std::exception&) {
        }
        QMetaObject::invokeMethod(
            self.data(), [self, then = std::move(then), observations = std::move(observations)]() mutable {
                if (self) then(std::move(observations));
            }, Qt::QueuedConnection);
    });
}

}  // namespace tessaloom
