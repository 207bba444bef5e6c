// The reads behind the activity log: the newest observations and batches that
// every refresh publishes, the one row a detail sheet opens, and the older
// pages that the log loads on request.
#include "TessaloomApp/Shell/AppState.hpp"

#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QPointer>

namespace tessaloom {

void AppState::refreshActivity() {
    if (!store_ || isPreview_) return;
    std::vector<Observation> observations;
    std::vector<BatchRecord> summaries;
    // A failed read counts as empty lists, as the log then shows.
    try {
        observations = store_->recent(kRecentObservations);
    } catch (const std::exception&) {
    }
    try {
        summaries = store_->recentBatchSummaries(kRecentBatches);
    } catch (const std::exception&) {
    }
    if (observations == recent && summaries == batches) return;
    recent = std::move(observations);
    batches = std::move(summaries);
    publish();
}

std::optional<std::string> AppState::screenText(std::int64_t textId) const {
    if (!store_) return std::nullopt;
    try {
        auto texts = store_->texts({textId});
        if (auto it = texts.find(textId); it != texts.end()) return std::move(it->second);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<BatchRecord> AppState::batchDetail(std::int64_t id) const {
    if (!store_) return std::nullopt;
    try {
        return store_->batch(id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AppState::olderBatches(std::int64_t beforeId, std::function<void(std::vector<BatchRecord>)> then) {
    if (!db_) return then({});
    QPointer<AppState> self(this);
    TLDatabase* db = db_.get();
    startWorker([self, db, beforeId, then = std::move(then)](std::stop_token) mutable {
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

void AppState::batchObservations(std::vector<std::int64_t> batchIds,
                                 std::function<void(std::vector<Observation>)> then) {
    if (!db_ || batchIds.empty()) return then({});
    QPointer<AppState> self(this);
    TLDatabase* db = db_.get();
    startWorker([self, db, batchIds = std::move(batchIds), then = std::move(then)](std::stop_token) mutable {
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
