#include "TessaloomApp/Views/Tasks/TasksView.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/Views/Review/ReviewSheet.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Tasks/DigestEditSheet.hpp"
#include "TessaloomApp/Views/Tasks/FieldBar.hpp"
#include "TessaloomApp/Views/Tasks/NodeDetailView.hpp"
#include "TessaloomApp/Views/Tasks/TaskListView.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"
#include "TessaloomCore/Memory/BatchConfig.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

using TasksKit::fill;
using TasksKit::text;

const QString kLoadingText = QString::fromUtf8(TaskState::kListLoading);

QWidget* centred(QWidget* parent, int spacing, std::initializer_list<QWidget*> items) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setSpacing(spacing);
    l->addStretch();
    for (QWidget* i : items) {
        i->setParent(box);
        l->addWidget(i, 0, Qt::AlignHCenter);
    }
    l->addStretch();
    return box;
}

}  // namespace

TasksView::TasksView(AppState& state, std::optional<std::int64_t> selectedTask, Tab tab, bool showsDetail,
                     std::function<void(std::int64_t)> onSelect, bool followsDetailOpen, QWidget* parent)
    : QWidget(parent),
      state_(state),
      onSelect_(std::move(onSelect)),
      followsDetailOpen_(followsDetailOpen),
      showsDetail_(showsDetail),
      selectedTask_(selectedTask),
      seenSelectedTaskId_(state.tasks().selectedTaskId),
      seenGraphVersion_(state.graphVersion),
      tab_(tab) {
    setAccessibleName(QStringLiteral("업무"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    listColumn_ = new QWidget(this);
    listColumn_->setFixedWidth(kListWidth);
    fill(listColumn_, Brand::paper);
    auto* list = new QVBoxLayout(listColumn_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* header = new QWidget(listColumn_);
    auto* h = new QVBoxLayout(header);
    h->setContentsMargins(27, 27, 27, 12);
    h->setSpacing(14);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(9);
    auto* title = text(QStringLiteral("업무"), "SUIT-Bold", 23, Brand::ink, header);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    title->setFont(titleFont);
    count_ = text(QStringLiteral("0"), "SUIT-Regular", 19, Brand::gray, header);
    titleLine->addWidget(title, 0, Qt::AlignBaseline);
    titleLine->addWidget(count_, 0, Qt::AlignBaseline);
    titleLine->addStretch();
    h->addLayout(titleLine);
    bar_ = new FieldBar(header);
    connect(bar_, &FieldBar::toggled, this, &TasksView::toggleField);
    h->addWidget(bar_);
    h->addWidget(new ReviewBanner(state.review(), header));
    list->addWidget(header);

    listStack_ = new QStackedWidget(listColumn_);
    listEmpty_ = new QWidget(listStack_);
    QWidget* none = listEmpty_;
    auto* n = new QVBoxLayout(none);
    n->setContentsMargins(27, 0, 27, 0);
    n->setSpacing(6);
    n->addWidget(text(QStringLiteral("아직 업무가 없어요"), "SUIT-Medium", 13, Brand::ink, none));
    auto* hint = text(QStringLiteral("활동이 쌓여 정리되면 업무가 여기에 모여요."), "SUIT-Regular", 11, Brand::gray, none);
    hint->setWordWrap(true);
    n->addWidget(hint);
    listWhen_ = text({}, "SUIT-Regular", 11, Brand::gray, none);
    listWhen_->setWordWrap(true);
    n->addWidget(listWhen_);
    n->addStretch();
    listStack_->addWidget(none);
    // Until the first read of the list comes back, an empty list says
    // nothing about the user's tasks.
    listLoading_ = new QWidget(listStack_);
    auto* loading = new QVBoxLayout(listLoading_);
    loading->setContentsMargins(27, 0, 27, 0);
    loading->addWidget(text(kLoadingText, "SUIT-Medium", 13, Brand::gray, listLoading_));
    loading->addStretch();
    listStack_->addWidget(listLoading_);
    list_ = new TaskListView(listStack_);
    connect(list_, &TaskListView::rowClicked, this, &TasksView::rowClicked);
    connect(list_, &TaskListView::askRequested, this, [this](std::int64_t taskId) {
        const auto it = std::ranges::find(state_.tasks().taskList, taskId, &TaskSummary::id);
        if (it != state_.tasks().taskList.end()) state_.askAbout(*it);
    });
    // A task goes into a project, or out of one, from its row's menu.
    list_->extendMenu = [this](QMenu& menu, std::int64_t taskId) {
        if (!state_.chat()) return;
        menu.addSeparator();
        menu.addMenu(new ProjectMoveMenu(state_.chat()->projects(), "task:" + std::to_string(taskId), &menu));
    };
    listStack_->addWidget(list_);
    list->addWidget(listStack_, 1);
    row->addWidget(listColumn_);

    detailColumn_ = new QWidget(this);
    fill(detailColumn_, Qt::white);
    auto* d = new QVBoxLayout(detailColumn_);
    d->setContentsMargins(0, 0, 0, 0);
    detailStack_ = new QStackedWidget(detailColumn_);
    organize_ = new BrandButton(QStringLiteral("지금 정리"), BrandButton::Kind::primary);
    connect(organize_, &QAbstractButton::clicked, this, [this] { state_.runBatch(true); });
    auto* emptyTitle = text(QStringLiteral("아직 업무가 없어요"), "SUIT-Bold", 20, Brand::ink);
    auto* emptyLine = text(QStringLiteral("활동이 쌓여 정리되면 업무가 여기에 모여요. 지금 바로 정리할 수도 있어요."),
                           "SUIT-Regular", 14, Brand::gray);
    emptyLine->setWordWrap(true);
    emptyLine->setAlignment(Qt::AlignHCenter);
    emptyWhen_ = text({}, "SUIT-Regular", 12, Brand::gray);
    emptyWhen_->setWordWrap(true);
    emptyWhen_->setAlignment(Qt::AlignHCenter);
    auto* organizeBox = new QWidget;
    auto* ob = new QVBoxLayout(organizeBox);
    ob->setContentsMargins(0, 16, 0, 0);
    organize_->setParent(organizeBox);
    ob->addWidget(organize_);
    emptyState_ = centred(detailStack_, 8, {emptyTitle, emptyLine, emptyWhen_, organizeBox});
    loading_ = centred(detailStack_, 8, {text(kLoadingText, "SUIT-Medium", 15, Brand::gray)});
    auto* placeTitle = text(QStringLiteral("업무를 골라 주세요"), "SUIT-Bold", 20, Brand::ink);
    placeTitle->setContentsMargins(0, 8, 0, 0);
    placeholder_ = centred(detailStack_, 8,
                           {TasksKit::symbol(QStringLiteral("square.3.stack.3d"), 30, Brand::sub), placeTitle,
                            text(QStringLiteral("세션마다 그때 열었던 파일, 페이지, 앱을 다시 열 수 있어요."), "SUIT-Regular",
                                 14, Brand::gray)});
    detail_ = new TaskDetailView(state_, detailStack_);
    connect(detail_, &TaskDetailView::tabChosen, this, [this](Tab t) {
        tab_ = t;
        apply();
    });
    connect(detail_, &TaskDetailView::kindToggled, this, [this](const QString& kind) {
        if (!openKinds_.erase(kind)) openKinds_.insert(kind);
        apply();
    });
    connect(detail_, &TaskDetailView::relatedChosen, this, [this](std::int64_t id) {
        select(id);
        state_.tasks().openTaskDetail(id);
    });
    connect(detail_, &TaskDetailView::editDigest, this, &TasksView::editDigest);
    detailStack_->addWidget(emptyState_);
    detailStack_->addWidget(loading_);
    detailStack_->addWidget(placeholder_);
    detailStack_->addWidget(detail_);
    nodeDetail_ = new NodeDetailView(state_, detailStack_);
    detailStack_->addWidget(nodeDetail_);
    d->addWidget(detailStack_);
    row->addWidget(detailColumn_, 1);

    connect(&state_, &AppState::changed, this, &TasksView::apply);
    apply();
}

std::set<QString> TasksView::activeFilter() const {
    std::set<QString> active;
    for (const auto& stat : TaskText::fieldStats(state_.tasks().taskList))
        if (fieldFilter_.contains(stat.name)) active.insert(stat.name);
    return active;
}

void TasksView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    if (state_.tasks().selectedTaskId) select(state_.tasks().selectedTaskId);
    state_.tasks().refreshTasks();
    reload();
    apply();
}

void TasksView::select(std::optional<std::int64_t> taskId) {
    if (taskId == selectedTask_) return;
    selectedTask_ = taskId;
    selectionChanged();
}

void TasksView::selectionChanged() {
    openKinds_.clear();
    reload();
    list_->moveBox(selectedTask_);
    apply();
}

void TasksView::rowClicked(std::int64_t taskId) {
    if (selectedTask_ == taskId) {
        // The selected row again: deselect and close the detail.
        selectedTask_.reset();
        openKinds_.clear();
        reload();
        list_->moveBox(std::nullopt);
        state_.tasks().selectedTaskId.reset();
        state_.tasks().setTaskDetailOpen(false);
        apply();
        return;
    }
    select(taskId);
    if (onSelect_) onSelect_(taskId);
}

void TasksView::toggleField(const QString& field) {
    if (!fieldFilter_.erase(field)) fieldFilter_.insert(field);
    apply();
    list_->snapBox();
}

void TasksView::reload() {
    if (!selectedTask_) {
        sessions_.clear();
        digests_.clear();
        materials_ = {};
        return;
    }
    sessions_ = state_.tasks().sessions(*selectedTask_);
    const auto it = std::ranges::find(state_.tasks().taskList, *selectedTask_, &TaskSummary::id);
    digests_ = it == state_.tasks().taskList.end() ? std::vector<Digest>{} : state_.storage().digests(it->key);
    materials_ = state_.tasks().taskMaterials(*selectedTask_);
}

void TasksView::editDigest(const Digest& digest) {
    if (editor_) editor_->close();
    const std::optional<std::int64_t> id = digest.id;
    editor_ = new DigestEditSheet(
        digest,
        [this, id](const QString& body) {
            if (id) state_.storage().editDigest(*id, body.toStdString());
            reload();
            apply();
        },
        [] {}, window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

QString TasksView::detailPage() const {
    if (detailStack_->currentWidget() == detail_) return QStringLiteral("detail");
    if (detailStack_->currentWidget() == nodeDetail_) return QStringLiteral("node");
    if (detailStack_->currentWidget() == placeholder_) return QStringLiteral("placeholder");
    if (detailStack_->currentWidget() == loading_) return QStringLiteral("loading");
    return QStringLiteral("empty");
}

void TasksView::apply() {
    // Reactions to the app state: a selection made elsewhere, a changed graph.
    if (state_.tasks().selectedTaskId != seenSelectedTaskId_) {
        seenSelectedTaskId_ = state_.tasks().selectedTaskId;
        if (state_.tasks().selectedTaskId && state_.tasks().selectedTaskId != selectedTask_) {
            selectedTask_ = state_.tasks().selectedTaskId;
            selectionChanged();
            return;
        }
    }
    if (state_.graphVersion != seenGraphVersion_) {
        seenGraphVersion_ = state_.graphVersion;
        state_.tasks().refreshTasks();
        reload();
    }
    if (followsDetailOpen_) showsDetail_ = state_.tasks().taskDetailOpen();

    const auto& tasks = state_.tasks().taskList;
    const auto stats = TaskText::fieldStats(tasks);
    const auto active = activeFilter();
    // No count while the list is still being read: "0" would read as lost tasks.
    const bool loading = state_.tasks().taskListLoading();
    count_->setText(loading ? QString() : QString::number(tasks.size()));
    bar_->apply(stats, active, tasks);
    std::vector<TaskSummary> shown;
    if (active.empty())
        shown = tasks;
    else
        for (const auto& t : tasks)
            if (active.contains(TaskText::fieldName(t))) shown.push_back(t);
    list_->taskModel()->setTasks(std::move(shown), stats);
    // A page made with a task already chosen marks its row too; the box
    // lands on it once the list holds the row.
    if (list_->selectedTask() != selectedTask_) list_->moveBox(selectedTask_);
    if (loading) listStack_->setCurrentWidget(listLoading_);
    else listStack_->setCurrentWidget(tasks.empty() ? listEmpty_ : static_cast<QWidget*>(list_));
    if (tasks.empty()) {
        const QString when = TaskText::organizingWhen(state_.settings.batchEnabled, BatchConfig().minAge,
                                                      state_.batchInterval(), state_.pendingCount);
        listWhen_->setText(when);
        emptyWhen_->setText(when);
    }

    detailColumn_->setVisible(showsDetail_);
    if (organize_->isEnabled() == state_.batchRunning) TasksKit::dim(organize_, state_.batchRunning);
    organize_->setEnabled(!state_.batchRunning);
    const auto task = selectedTask_ ? std::ranges::find(tasks, *selectedTask_, &TaskSummary::id) : tasks.end();
    // A node opened from the graph or a link stands in place of the task.
    if (state_.tasks().openNode) {
        if (showsDetail_) nodeDetail_->setRef(*state_.tasks().openNode);
        detailStack_->setCurrentWidget(nodeDetail_);
    } else if (tasks.empty()) {
        detailStack_->setCurrentWidget(loading ? loading_ : emptyState_);
    } else if (task == tasks.end()) {
        detailStack_->setCurrentWidget(placeholder_);
    } else {
        TaskDetailView::Content c{*task,  sessions_, digests_, materials_, tab_, openKinds_, state_.storage().isTaskPinned(task->key),
                                  state_.tasks().offTaskToday};
        if (showsDetail_) detail_->apply(c);
        detailStack_->setCurrentWidget(detail_);
    }
}

}  // namespace tessaloom
