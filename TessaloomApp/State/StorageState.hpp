#pragma once
#include "TessaloomApp/State/CleanupPreview.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/Consolidator.hpp"
#include "TessaloomCore/Storage/RetentionPolicy.hpp"
#include "TessaloomCore/Storage/StorageUsage.hpp"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom {

class TLDatabase;

// What retention and storage take from the program: its database (none in a
// preview without one or when the start failed), the owner's worker pool,
// the consolidator the owner builds (none without a database), the data
// folder whose captures are measured, and who is told that the graph changed
// (a run pruned days, a digest was edited).
struct StorageStateOptions {
    std::function<TLDatabase*()> database;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    std::function<Consolidator*()> consolidator;
    std::filesystem::path dataFolder;
    std::function<void()> graphChanged;
};

// Retention, storage, consolidation, cleanup and pins, as the storage page,
// the task detail and the activity log see them. Lives on the GUI thread
// beside the app state; every change of a published value announces
// `changed()`. None of the operations reports an error: a failed read or
// write leaves the published values as the next reload finds them.
class StorageState : public QObject {
    Q_OBJECT
public:
    explicit StorageState(StorageStateOptions options, QObject* parent = nullptr);
    ~StorageState() override;

    // Published values.
    RetentionPolicy retention = RetentionPolicy::standard;
    std::vector<RetentionPin> retentionPins;  // oldest first
    bool pruneConsented = false;
    std::optional<std::string> rawRecordsSince;  // first day whose screen text is still kept
    std::optional<StorageUsage> storageUsage;
    // The last measurement failed: the storage page says so rather than wait.
    bool storageUsageFailed = false;
    std::optional<CleanupPreview> cleanupPreview;
    bool consolidating = false;
    std::optional<Consolidator::Report> consolidationReport;

    void loadRetentionState();
    void updateRetention(const RetentionPolicy& policy);
    // Measures on a worker thread; `storageUsage` follows when it ends, none
    // with `storageUsageFailed` set when the measurement failed.
    void refreshStorage();
    // One consolidation run (usage ledger, digests and, with `prune`, the
    // pruning the user agreed to) on a worker thread; does nothing while one
    // runs. Its report is published when it ends. Returns whether it started.
    bool runConsolidation(bool prune);
    // Stops a consolidation run between its steps and waits for it; what it
    // finished stays. Called as the program quits.
    void stopConsolidation();
    // Consolidates without pruning, then publishes what a cleanup would delete.
    void prepareCleanup();
    // Records the first consent when the preview asks for it, closes the
    // preview and consolidates with pruning.
    void confirmCleanup();
    void dismissCleanup();
    std::vector<Digest> digests(const std::string& taskKey) const;
    void editDigest(std::int64_t id, const std::string& body);
    bool isTaskPinned(const std::string& taskKey) const;
    bool isDayPinned(double time) const;
    void toggleDayPin(double time);
    void setPin(RetentionPin::Kind kind, const std::string& key, bool on);

signals:
    void changed();

private:
    // Publishes a finished consolidation and runs what waited for it.
    void finishConsolidation(Consolidator::Report report);
    void planCleanup();
    void publish() { emit changed(); }

    StorageStateOptions options_;
    std::vector<std::function<void()>> afterConsolidation_;  // run once the current run has ended
    std::jthread consolidationWorker_;
};

}  // namespace tessaloom
