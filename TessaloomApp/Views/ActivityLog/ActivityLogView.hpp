#pragma once
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/Observation.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;
class QDialog;

namespace tessaloom {

class AppState;

// One line of the timeline: the pending header, an observation, the toggle
// of a collapsed list, a batch header, or the row that loads older batches.
struct ActivityLogRow {
    enum class Kind { pendingHeader, observation, toggle, batchHeader, older };
    Kind kind = Kind::observation;
    std::int64_t key = 0;                   // the list's key (−1 pending, else the batch id)
    const Observation* observation = nullptr;
    const BatchRecord* batch = nullptr;
    int count = 0;                          // pending count, or hidden observations of a toggle
    bool open = false;                      // toggle of an open list
};

// The rows of the timeline, from the derived lists and the open lists.
class ActivityLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setRows(std::vector<ActivityLogRow> rows);
    const ActivityLogRow& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    bool showTitle = false;
    bool showLink = false;

private:
    std::vector<ActivityLogRow> rows_;
};

// The activity log: the observations the collectors recorded that still wait
// for a batch, then the organizing batches newest first, each with the
// observations it took; a click opens the detail of an observation or a
// batch. The newest batches and observations come from the app state's
// published lists; older batches are read a page at a time on request, and
// the observations of listed batches that the newest observations do not
// reach are read by batch.
class ActivityLogView : public QWidget {
    Q_OBJECT
public:
    ActivityLogView(AppState& state, bool showReceived, QWidget* parent = nullptr);
    ~ActivityLogView() override;

    static QString clock(double ts);  // "HH:mm"
    static constexpr QColor okColor{94, 151, 200};
    static constexpr QColor failColor{192, 71, 59};
    static constexpr QColor logFill{246, 245, 244};
    static QString triggerName(const QString& trigger);
    // Text from stored bytes: ill-formed UTF-8 and NUL characters shown as
    // U+FFFD, so nothing stored can cut a text short or break its layout.
    static QString shownText(const std::string& bytes);

    // The derived state, for the screen's tests.
    bool loaded() const { return loaded_; }
    const std::vector<Observation>& pending() const { return pending_; }
    const std::map<std::int64_t, std::vector<Observation>>& grouped() const { return grouped_; }
    std::vector<std::int64_t> batchIds() const;
    bool showTitle() const { return model_->showTitle; }
    bool showLink() const { return model_->showLink; }
    std::optional<std::int64_t> selectedObservation() const { return selectedObservation_; }
    std::optional<std::int64_t> selectedBatch() const { return selectedBatch_; }
    QListView* list() const { return list_; }
    ActivityLogModel* model() const { return model_; }
    QDialog* openSheet() const { return sheet_; }
    // The notice of what is not recorded while accessibility is off, shown
    // above the rows (hidden where there is nothing to say), and its text.
    QWidget* notice() const { return notice_; }
    QLabel* noticeText() const { return noticeText_; }
    // Acts as a click on row `i` of the timeline.
    void activate(int i);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void layoutRows();
    void fetchMissingObservations();
    void loadOlder();
    void openObservation(std::int64_t id);
    void openBatch(std::int64_t id);
    void closeSheet();
    void applyNotice();

    AppState& state_;
    bool receivedFirst_;
    bool loaded_ = false;
    std::vector<Observation> seenRecent_;
    std::vector<BatchRecord> seenBatches_;
    std::vector<Observation> pending_;
    std::map<std::int64_t, std::vector<Observation>> grouped_;
    std::vector<BatchRecord> older_;                          // pages after the published batches
    std::map<std::int64_t, std::vector<Observation>> fetched_;  // by batch, read on request
    std::set<std::int64_t> requested_;
    bool olderLoading_ = false;
    bool olderExhausted_ = false;
    std::set<std::int64_t> expanded_;
    std::optional<std::int64_t> selectedObservation_;
    std::optional<std::int64_t> selectedBatch_;

    QStackedWidget* stack_;
    QWidget* notice_;
    QLabel* noticeText_;
    QListView* list_;
    ActivityLogModel* model_;
    QWidget* header_;
    QDialog* sheet_ = nullptr;
};

}  // namespace tessaloom
