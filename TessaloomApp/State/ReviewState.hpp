#pragma once
#include "TessaloomCore/Upkeep/ReviewProposal.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class EraseState;
class LLMClient;
class TLDatabase;

// What the weekly review takes from the program: its database (none in a
// preview without one or when the start failed), the owner's worker pool and
// organizing client, what else keeps it from planning (an organizing run, a
// consolidation, a pause), whether an organizing run is under way, the
// user's idle time and the power's word on background work, the erase state
// whose `erasing` and `eraseError` an apply shares, what follows an apply
// (the graph changed), and bringing the main window forward on the graph.
struct ReviewStateOptions {
    std::function<TLDatabase*()> database;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    std::function<std::shared_ptr<LLMClient>()> makeClient;
    std::function<bool()> busy;
    std::function<bool()> batchRunning;
    std::function<double()> secondsSinceLastInput;
    std::function<bool()> allowsMaintenance;
    EraseState* eraser = nullptr;
    std::function<void()> applied;
    std::function<void()> showGraph;
};

// The weekly tidy-up review: the pending proposals as last read, the sheet
// that shows them, and a planning run under way. Lives on the GUI thread
// beside the app state; every change announces `changed()`. Planning and
// applying run on workers; their failures are logged, an apply's is also
// published as the erase state's `eraseError`.
class ReviewState : public QObject {
    Q_OBJECT
public:
    explicit ReviewState(ReviewStateOptions options, QObject* parent = nullptr);

    std::vector<ReviewProposal> reviewProposals;
    bool reviewSheetOpen = false;
    bool reviewRunning = false;
    // Posts the notice of new review proposals (count, summary); nothing is
    // posted while unset.
    std::function<void(std::int64_t fresh, const QString& summary)> notifyReview;

    // The erasing whose `erasing` and `eraseError` an apply shares.
    EraseState& eraser() const { return *options_.eraser; }

    void reloadReviewProposals();
    // Plans the weekly review when it is due: once a local day, while the
    // user is away, the power allows it and nothing else is busy; a failed
    // run waits a day.
    void reviewIfDue();
    // One planning run on a worker thread, whatever the schedule; stores the
    // proposals and announces new ones.
    void runReview();
    // Carries out the proposals chosen in the sheet (`selected` among
    // `shown`) and dismisses the other shown ones, in one write.
    void applyReview(const std::set<std::int64_t>& selected, const std::set<std::int64_t>& shown);
    // The review notice was opened: the main window on the graph tab, the
    // sheet when anything is pending.
    void openReview();
    // The review sheet opens and closes with this; closing decides nothing.
    void setReviewSheetOpen(bool open);
    // "yyyy-MM-dd" of the time in the zone (the machine's own when empty).
    static std::string reviewDay(double time, std::string_view timeZone = {});
    // "업무 합치기 2 · 끝난 할 일 1": the count of each kind, in kind order.
    static QString reviewSummary(const std::vector<ReviewProposal>& proposals);
    // The title of a kind of proposal ("업무 합치기").
    static QString reviewKindTitle(ReviewProposal::Kind kind);

signals:
    void changed();

private:
    void finishReview(std::optional<std::vector<ReviewProposal>> planned, const std::string& failure, double now);
    void applyChosen(const std::set<std::int64_t>& selected, const std::set<std::int64_t>& shown);
    void publish() { emit changed(); }

    ReviewStateOptions options_;
};

}  // namespace tessaloom
