#pragma once
#include "TessaloomCore/Ontology/AssignmentApplier.hpp"
#include "TessaloomCore/Memory/BatchConfig.hpp"
#include "TessaloomCore/Ontology/BatchFollowUps.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "TessaloomCore/Ontology/Staged/ActivityJudging.hpp"
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class GraphTx;
class TLDatabase;
class VisionLLMClient;

// What one `runIfDue` did.
struct BatchOutcome {
    enum class Kind { skipped, ok, failed };
    Kind kind = Kind::skipped;
    std::string text;   // skipped or failed: why
    ApplyStats stats;   // ok: the applier's counts

    static BatchOutcome skipped(std::string why) { return {Kind::skipped, std::move(why), {}}; }
    static BatchOutcome ok(ApplyStats stats) { return {Kind::ok, {}, stats}; }
    static BatchOutcome failed(std::string why) { return {Kind::failed, std::move(why), {}}; }
    bool operator==(const BatchOutcome&) const = default;
};

// Turns stored activity into the work graph one batch at a time: takes the
// oldest unprocessed observations, windows and compresses them with the
// batch's chat messages and recordings, has the rows judged, applies the
// judgment, records the batch and marks the raw records in one write
// transaction, then runs the follow-up steps.
//
// Runs never overlap: a second `runIfDue` while one runs is skipped. The
// setters may be called from any thread at any time; each step of a run reads
// the settings as they are when the step starts. Calls block.
class OntologyBatcher {
public:
    OntologyBatcher(TLDatabase& db, std::shared_ptr<LLMClient> llm, BatchConfig config,
                    std::optional<ActivityJudging> activityJudge = std::nullopt, std::string home = {},
                    RuleClassifier::FileExists fileExists = RuleClassifier::fileExistsOnDisk,
                    Clock clock = systemClock());

    // After this many failures of the same window by its own fault (an answer
    // that cannot be decoded or applied, rows left undecided) its rows are
    // given up, so that one row no model can judge does not stall the queue.
    // Outages, rate limits, refused sign-ins and an unavailable judge never
    // count; a change of models starts the count again.
    static constexpr int maxWindowAttempts = 5;

    void setScreenCards(bool on);
    void setLLM(std::shared_ptr<LLMClient> llm);
    void setUpcomingEvents(UpcomingEvents events);
    void setModels(std::shared_ptr<LLMClient> organizer, ActivityJudging judge);
    void setFollowUps(BatchFollowUps steps);

    // One guarded batch run; never throws.
    BatchOutcome runIfDue(bool force, std::stop_token stop = {});

    // The theme step on its own; absent when themes are off, nothing needed
    // a theme, or the step failed (logged).
    std::optional<BatchFollowUps::ThemeOutcome> assignThemes(std::optional<double> now);

    bool isRunning() const { return running_.load(); }
    std::int64_t failures() const;
    double nextAllowedAt() const;
    BatchConfig config() const;

    // The judged result of one batch.
    struct Judgment {
        std::optional<AssignmentPatch> patch;
        std::optional<std::string> failure;
        std::string model;
        std::int64_t promptTokens = 0;
        std::int64_t completionTokens = 0;
        std::string raw;
        std::string system;
        std::string user;
        // A failed judgment failed by the window's own fault.
        bool windowsFault = true;

        // From the calls of a staged or separate run: the last call's model
        // (else the fallback), summed tokens, the calls' arguments as raw
        // text, and their prompts each headed "[stage]".
        static Judgment fromCalls(std::optional<AssignmentPatch> patch, const std::vector<StageCall>& calls,
                                  std::optional<std::string> failure, const std::string& fallbackModel);
        // The calls' stages and arguments as a JSON list, every argument cut
        // alike so that the whole stays near `limit` characters.
        static std::string stageRaw(const std::vector<StageCall>& calls, std::size_t limit);
    };

    // The readable assignment table stored with an applied batch.
    static std::string describe(const std::vector<RowAssignment>& assignments, GraphTx& tx);

    // Screen cards for the rows: reused where the same screen already has one,
    // made by the vision model for at most 12 other key frames. Never throws.
    BatchFollowUps::CardsByRow makeCards(const std::vector<ActivityRow>& rows, const std::vector<Observation>& window,
                                        VisionLLMClient& llm, double now, std::stop_token stop = {});

private:
    struct Failure;
    struct Judged;
    struct Settings {
        std::shared_ptr<LLMClient> llm;
        std::optional<ActivityJudging> activityJudge;
        BatchConfig config;
        UpcomingEvents upcomingEvents;
        BatchFollowUps followUps;
    };

    Settings settings() const;
    BatchOutcome run(bool force, std::stop_token stop);
    Judged judgeRows(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
                     const std::vector<Observation>& window, double now, std::stop_token stop);
    Judgment judge(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
                   const BatchFollowUps::CardsByRow& cards, double now, std::stop_token stop);
    BatchOutcome recordFailure(const Failure& failure, const Observation& first, const Observation& last,
                               const std::vector<ActivityRow>& rows, double now);
    void advanceRetry(double now);
    void resetRetry();  // with the lock held
    void findEvents(const std::vector<ActivityRow>& rows, const BatchFollowUps::CardsByRow& cards, double now,
                    std::stop_token stop);
    void skippedStep(const char* step);

    TLDatabase& db_;
    EventStore store_;
    std::string home_;
    RuleClassifier::FileExists fileExists_;
    Clock clock_;

    mutable std::mutex mutex_;
    Settings settings_;
    std::int64_t failures_ = 0;
    double nextAllowedAt_ = 0;
    std::optional<std::int64_t> failingWindow_;  // first observation of the window that last failed
    int windowAttempts_ = 0;
    std::set<std::string> reportedMissing_;
    std::atomic<bool> running_{false};
};

}  // namespace tessaloom
