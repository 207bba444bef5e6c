#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

class Connection;
class Statement;

// One finished run of the batch organizer: "ok", "failed", "given_up" (a
// window that failed by its own fault too often; its rows carry the batch's
// id so that they leave the queue and can be reopened) or, once its rows went
// back to the queue, "replaced". No row exists for a run in progress.
struct BatchRecord {
    std::optional<std::int64_t> id;
    double startedAt = 0;
    std::optional<double> finishedAt;
    std::optional<std::int64_t> fromObs;
    std::optional<std::int64_t> toObs;
    std::int64_t rowCount = 0;
    std::string status;
    std::optional<std::string> model;
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::optional<std::string> error;          // first 1,000 characters
    std::optional<std::string> rawResponse;    // first 20,000 characters
    std::optional<std::string> stats;          // JSON of the apply statistics
    std::optional<std::string> systemPrompt;   // new rows keep it in prompt_blobs
    std::optional<std::string> userPrompt;
    std::optional<std::string> llmPatch;
    std::optional<std::string> appliedPatch;
    std::optional<std::string> systemPromptHash;

    static constexpr const char* databaseTableName = "batches";
    static BatchRecord fromRow(const Statement& row);
    // Plain INSERT of every field; sets `id` to the new row id.
    void insert(Connection& c);
    bool operator==(const BatchRecord&) const = default;
};

}  // namespace tessaloom
