#pragma once
#include "TessaloomApp/Views/Tasks/DigestEditSheet.hpp"
#include "TessaloomApp/Views/Tasks/TaskDetailView.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>

class QLabel;
class QStackedWidget;

namespace tessaloom {

class AppState;
class BrandButton;

class FieldBar;
class NodeDetailView;
class TaskListView;

// The tasks page: the list column (the count, the field bar and the task
// rows on their timeline) and, while the detail shows, the detail of the
// selected task beside it.
class TasksView : public QWidget {
    Q_OBJECT
public:
    using Tab = TaskDetailView::Tab;
    static constexpr int kListWidth = 277;

    // With `followsDetailOpen` the detail column shows exactly while the app
    // state's task detail is open; otherwise `showsDetail` holds.
    TasksView(AppState& state, std::optional<std::int64_t> selectedTask, Tab tab, bool showsDetail,
              std::function<void(std::int64_t)> onSelect = {}, bool followsDetailOpen = false,
              QWidget* parent = nullptr);

    void apply();
    // Refetches the selected task's sessions, digests and materials.
    void reload();
    void toggleField(const QString& field);
    void select(std::optional<std::int64_t> taskId);

    std::optional<std::int64_t> selectedTask() const { return selectedTask_; }
    const std::set<QString>& fieldFilter() const { return fieldFilter_; }
    // The filter among the fields that still exist.
    std::set<QString> activeFilter() const;
    Tab tab() const { return tab_; }
    const std::set<QString>& openKinds() const { return openKinds_; }
    const std::vector<SessionSummary>& sessions() const { return sessions_; }
    const std::vector<Digest>& digests() const { return digests_; }
    const TaskMaterials& materials() const { return materials_; }

    TaskListView* list() const { return list_; }
    FieldBar* fieldBar() const { return bar_; }
    TaskDetailView* detail() const { return detail_; }
    NodeDetailView* nodeDetail() const { return nodeDetail_; }
    QLabel* countLabel() const { return count_; }
    // Which page the detail column shows: "detail", "node", "placeholder",
    // "empty", "loading".
    QString detailPage() const;
    BrandButton* organizeNowButton() const { return organize_; }
    DigestEditSheet* digestEditor() const { return editor_; }
    void editDigest(const Digest& digest);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rowClicked(std::int64_t taskId);
    void selectionChanged();

    AppState& state_;
    std::function<void(std::int64_t)> onSelect_;
    bool followsDetailOpen_;
    bool showsDetail_;
    bool shown_ = false;
    std::optional<std::int64_t> selectedTask_;
    std::optional<std::int64_t> seenSelectedTaskId_;
    std::int64_t seenGraphVersion_;
    std::set<QString> fieldFilter_;
    Tab tab_;
    std::set<QString> openKinds_;
    std::vector<SessionSummary> sessions_;
    std::vector<Digest> digests_;
    TaskMaterials materials_;

    QWidget* listColumn_;
    QLabel* count_;
    FieldBar* bar_;
    QStackedWidget* listStack_;
    QWidget* listEmpty_;
    QWidget* listLoading_;
    QLabel* listWhen_;
    TaskListView* list_;
    QWidget* detailColumn_;
    QStackedWidget* detailStack_;
    QWidget* emptyState_;
    QLabel* emptyWhen_;
    QWidget* loading_;
    QWidget* placeholder_;
    TaskDetailView* detail_;
    NodeDetailView* nodeDetail_;
    BrandButton* organize_;
    QPointer<DigestEditSheet> editor_;
};

}  // namespace tessaloom
