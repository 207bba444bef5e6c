// The task list the screens show, a task's sessions and materials, and the
// navigation between task and node details.
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/State/StorageState.hpp"

#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Ontology/NodeDetail.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <QPointer>

namespace tessaloom {

namespace {

struct TaskLists {
    std::vector<TaskSummary> tasks;
    std::optional<std::vector<std::pair<std::string, double>>> offTask;  // none without an event store
};

// A failed read gives empty lists, which are then published as such.
TaskLists readTaskLists(TLDatabase& db, EventStore* store) {
    TaskLists lists;
    try {
        lists.tasks = db.read([](Connection& c) {
            GraphTx tx(c);
            return TaskList::read(tx);
        });
    } catch (const std::exception&) {
        lists.tasks.clear();
    }
    if (store) {
        lists.offTask.emplace();
        const PeriodCalendar calendar = PeriodCalendar::current();
        if (const auto start = calendar.dayStart(calendar.day(systemNow()))) try {
                *lists.offTask = store->offTaskSeconds(*start, *start + 86400, 90);
            } catch (const std::exception&) {
                lists.offTask->clear();
            }
    }
    return lists;
}

}  // namespace

TaskState::TaskState(TaskStateOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

void TaskState::refreshTasks() {
    QPointer<TaskState> self(this);
    FirstReads::run(options_.firstReads, "tasks", [self] {
        if (self) self->readTasks();
    });
}

void TaskState::readTasks() {
    TLDatabase* db = options_.database();
    if (!db) return;
    // A year of tasks takes a while to read: the list is built off this
    // thread, and only the newest request publishes.
    const auto generation = ++taskListGeneration_;
    QPointer<TaskState> self(this);
    EventStore* store = options_.eventStore();
    options_.startWorker([self, db, store, generation](std::stop_token) {
        auto lists = std::make_shared<TaskLists>(readTaskLists(*db, store));
        QMetaObject::invokeMethod(
            self.data(),
            [self, lists, generation] {
                if (!self || generation != self->taskListGeneration_) return;
                self->publishTaskLists(std::move(lists->tasks), std::move(lists->offTask));
            },
            Qt::QueuedConnection);
    });
}

void TaskState::refreshTasksNow() {
    TLDatabase* db = options_.database();
    if (!db) return;
    ++taskListGeneration_;  // a build still running is older than this one
    auto lists = readTaskLists(*db, options_.eventStore());
    publishTaskLists(std::move(lists.tasks), std::move(lists.offTask));
}

void TaskState::publishTaskLists(std::vector<TaskSummary> tasks,
                                std::optional<std::vector<std::pair<std::string, double>>> offTask) {
    bool changed = !std::exchange(taskListRead, true);
    if (tasks != taskList) {
        taskList = std::move(tasks);
        changed = true;
    }
    if (offTask && *offTask != offTaskToday) {
        offTaskToday = std::move(*offTask);
        changed = true;
    }
    if (changed) publish();
}

std::vector<SessionSummary> TaskState::sessions(std::int64_t taskId) const {
    TLDatabase* db = options_.database();
    if (!db) return {};
    try {
        return db->read([&](Connection& c) {
            GraphTx tx(c);
            return TaskList::sessions(tx, taskId);
        });
    } catch (const std::exception&) {
        return {};
    }
}

TaskMaterials TaskState::taskMaterials(std::int64_t taskId) const {
    TLDatabase* db = options_.database();
    if (!db) return {};
    try {
        return db->read([&](Connection& c) {
            GraphTx tx(c);
            return TaskMaterials::read(tx, taskId);
        });
    } catch (const std::exception&) {
        return {};
    }
}

void TaskState::setTaskDetailOpen(bool open) {
    if (open == taskDetailOpen_) return;
    taskDetailOpen_ = open;
    if (!open) {
        openNode.reset();
        nodeTrail.clear();
    }
    publish();
}

void TaskState::markTaskDetailClosed() {
    if (!std::exchange(taskDetailOpen_, false)) return;
    publish();
}

void TaskState::openTaskDetail(std::int64_t taskId) {
    selectedTaskId = taskId;
    openNode.reset();
    nodeTrail.clear();
    taskDetailOpen_ = true;
    publish();
}

void TaskState::openTaskDetail(const std::string& taskKey) {
    const auto find = [&] { return std::ranges::find(taskList, taskKey, &TaskSummary::key); };
    if (find() == taskList.end()) refreshTasksNow();
    if (const auto it = find(); it != taskList.end()) openTaskDetail(it->id);
}

void TaskState::openNodeDetail(const NodeRef& node, bool fromDetail) {
    if (node.label == NodeLabel::task) {
        openTaskDetail(node.key);
        return;
    }
    if (!fromDetail)
        nodeTrail.clear();
    else if (openNode && *openNode != node)
        nodeTrail.push_back(*openNode);
    openNode = node;
    taskDetailOpen_ = true;
    publish();
}

void TaskState::backNode() {
    if (nodeTrail.empty()) {
        openNode.reset();
    } else {
        openNode = nodeTrail.back();
        nodeTrail.pop_back();
    }
    if (!openNode && !selectedTaskId) {
        setTaskDetailOpen(false);
        return;
    }
    publish();
}

std::optional<NodeDetail> TaskState::nodeDetail(const NodeRef& node) const {
    TLDatabase* db = options_.database();
    if (!db) return std::nullopt;
    try {
        return db->read([&](Connection& c) { return NodeDetailBuilder::build(node.label, node.key, c, 30); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TaskState::toggleTaskPin(const std::string& taskKey) {
    options_.storage->setPin(RetentionPin::Kind::task, taskKey, !options_.storage->isTaskPinned(taskKey));
}

}  // namespace tessaloom
