#pragma once
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Models/FileEvent.hpp"
#include "TessaloomCore/Models/IdleSpan.hpp"
#include "TessaloomCore/Models/Observation.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// The one reader and writer of the raw activity tables. Every operation is
// one transaction on the shared database, except the static ones, which run
// inside a transaction the caller holds.
class EventStore {
public:
    explicit EventStore(TLDatabase& db) : db_(&db) {}

    // Applications whose observations carry no content of their own.
    static const std::set<std::string>& contentlessBundles();

    // --- observations and texts (collectors)
    std::int64_t insert(Observation& observation);
    std::int64_t upsertText(const std::string& text, const std::string& source, double at);
    void attach(std::int64_t observationId, std::optional<std::int64_t> textId,
                std::optional<std::string> screenshotPath);
    void attachScreen(std::int64_t observationId, std::optional<std::string> path, std::uint64_t hash);
    void insertFileEvent(FileEvent& event);
    std::map<std::int64_t, std::string> texts(std::vector<std::int64_t> ids) const;

    // --- idle spans
    void openIdle(double at);
    void closeIdle(double at);
    std::vector<IdleSpan> idleSpans(double from, double to) const;
    static std::vector<IdleSpan> idleSpans(Connection& c, double from, double to);

    // --- coding-assistant messages
    int insertChatMessages(const std::vector<ChatMessage>& messages,
                           const std::vector<std::pair<std::string, std::int64_t>>& cursors);
    std::optional<std::int64_t> chatCursor(const std::string& path) const;
    void setChatCursor(const std::string& path, std::int64_t offset);
    std::vector<ChatMessage> chatMessages(double from, double to) const;
    std::optional<ChatMessage> chatMessage(std::int64_t id) const;
    std::vector<ChatMessage> unprocessedChatMessages(double upTo, double notOlderThan) const;
    std::vector<ChatMessage> assignedChatMessages() const;

    // --- the batch organizer's queue
    std::vector<Observation> unprocessed(int limit) const;
    std::optional<double> oldestUnprocessedTs() const;
    std::optional<double> nextObservationTs(const Observation& after) const;
    static void mark(Connection& c, const std::vector<std::int64_t>& observationIds, std::int64_t batchId);
    static void markChats(Connection& c, const std::vector<std::int64_t>& ids, std::int64_t batchId);
    static void assign(Connection& c, const std::vector<std::int64_t>& observationIds,
                       std::optional<std::int64_t> taskId, bool relevant, bool offTask,
                       const std::optional<std::string>& reason);
    static void assignChats(Connection& c, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> taskId);
    std::vector<Observation> assignedObservations() const;

    struct ReopenResult {
        int rows = 0;
        std::optional<double> lastTs;
    };
    ReopenResult reopenBatches(const std::vector<std::int64_t>& batchIds);

    // --- screens and refresh
    std::vector<Observation> recent(int limit) const;
    struct Counts {
        std::int64_t total = 0;
        std::int64_t unprocessed = 0;
    };
    Counts counts(double since) const;
    std::vector<BatchRecord> recentBatches(int limit) const;
    std::vector<BatchRecord> recentBatchSummaries(int limit) const;
    // The next page of summaries after the batch `beforeId`, newest first:
    // keyed on the id, so a page costs the same however far back it lies.
    std::vector<BatchRecord> batchSummariesBefore(std::int64_t beforeId, int limit) const;
    // Every observation the batches took, newest first (by time, then id).
    std::vector<Observation> observationsOfBatches(const std::vector<std::int64_t>& batchIds) const;
    std::optional<BatchRecord> batch(std::int64_t id) const;
    // Seconds off task per application name, largest first.
    std::vector<std::pair<std::string, double>> offTaskSeconds(double from, double to, double maxGap) const;

    // --- screenshot upkeep
    int clearScreenshotPaths(const std::string& folder);
    // A capture folder past its age: its rows lose their screenshots in a
    // write that lists the folder, which goes after it (FilesToRemove).
    // `captures` holds every capture folder.
    void removeScreenshotFolder(const std::filesystem::path& folder, const std::filesystem::path& captures);
    int clearMissingScreenshotFolders(const std::function<bool(const std::string&)>& fileExists = {});

private:
    TLDatabase* db_;
};

}  // namespace tessaloom
