#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomCore/Models/NodeRef.hpp"
#include "TessaloomCore/Resume/ResumePlanner.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Resume/TaskMaterials.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class EventStore;
class StorageState;
class TLDatabase;
class Workspace;
struct GraphNode;
struct NodeDetail;

// A plan waiting for the user in the resume sheet; a new request is a new
// sheet.
struct ResumeRequest {
    std::string id;  // fresh for every request
    ResumePlan plan;
    bool operator==(const ResumeRequest&) const = default;
};

// What the tasks and resuming take from the program: its database and event
// store (none in a preview without one or when the start failed), the
// owner's worker pool, the storage state that keeps a task's pin, the
// desktop's way of opening things, opening the transcript a "recording:"
// item names, and bringing the main window forward when a resume is
// prepared.
struct TaskStateOptions {
    std::function<TLDatabase*()> database;
    std::function<EventStore*()> eventStore;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    StorageState* storage = nullptr;
    std::shared_ptr<Workspace> workspace;
    std::function<void(const std::string& key)> openRecordingText;
    std::function<void()> bringForward;
    // Holds the list's reads until the program lets its first reads start.
    FirstReads* firstReads = nullptr;
};

// The task list the screens show, the detail beside it with its navigation
// between task and node details, and resuming a task or a session. Lives on
// the GUI thread beside the app state; every change of a published value
// announces `changed()`.
class TaskState : public QObject {
    Q_OBJECT
public:
    explicit TaskState(TaskStateOptions options, QObject* parent = nullptr);

    // The task list and the detail's navigation (TaskState.cpp). The reads
    // answer empty when the database is missing or a read fails.
    std::vector<TaskSummary> taskList;  // tasks with sessions, most recent first
    bool taskListRead = false;  // the first read of the list has come back
    // Before the first read of the list comes back, an empty list does not
    // mean there are no tasks: the screens say this instead.
    static constexpr const char* kListLoading = "업무를 불러오는 중…";
    bool taskListLoading() const { return !taskListRead && options_.database && options_.database(); }
    std::vector<std::pair<std::string, double>> offTaskToday;  // app name, seconds; most first
    std::optional<std::int64_t> selectedTaskId;  // the task in the detail
    std::optional<NodeRef> openNode;  // shown in the detail instead of the task
    std::vector<NodeRef> nodeTrail;   // the nodes to go back to, oldest first
    // Rebuilds both lists on a worker thread and publishes only what changed;
    // `refreshTasksNow` does the same on this thread before it returns.
    // Asked for before the program's first reads may start, the list is
    // read once when they do.
    void refreshTasks();
    void refreshTasksNow();
    std::vector<SessionSummary> sessions(std::int64_t taskId) const;
    TaskMaterials taskMaterials(std::int64_t taskId) const;
    void setTaskDetailOpen(bool open);
    bool taskDetailOpen() const { return taskDetailOpen_; }
    // Closes the detail without touching the open node; announced only when
    // it was open.
    void markTaskDetailClosed();
    // Shows the detail of one task beside the task list.
    void openTaskDetail(std::int64_t taskId);
    // Finds the task in the list (refreshing it once when missing) and shows it.
    void openTaskDetail(const std::string& taskKey);
    void openNodeDetail(const NodeRef& node, bool fromDetail);
    void backNode();
    std::optional<NodeDetail> nodeDetail(const NodeRef& node) const;
    // Keeps the task's raw records from pruning, or lets them go again.
    void toggleTaskPin(const std::string& taskKey);

    // Resume (TaskState+Resume.cpp). Preparing publishes `resumeRequest` and
    // brings the main window forward; nothing happens for a node that is
    // neither a task nor a session, or when it cannot be read.
    std::optional<ResumeRequest> resumeRequest;
    void prepareResume(const std::string& label, const std::string& key);
    void prepareResumeTask(std::int64_t taskId);
    void prepareResumeSession(std::int64_t sessionId);
    void dismissResume();
    // Closes the sheet and opens the plan's ticked items: folders at once,
    // 1.2 seconds later (at once without folders) files, pages per browser
    // and applications. Only web, mail and file addresses are opened; files
    // that would run (executables, scripts, desktop entries, AppImages) are
    // shown in the file manager instead, and paths that are gone are skipped.
    void runResume(const ResumePlan& plan);
    void openGraphItem(const std::string& uri);
    void openApp(const std::string& bundle);
    // Opens a web or mail address of a digest with the desktop's default
    // handler; any other address does nothing.
    void openLink(const std::string& url);
    // The installed application's display name; none when it is not installed.
    std::optional<std::string> applicationName(const std::string& desktopId) const;

signals:
    void changed();

private:
    Workspace& workspace() const { return *options_.workspace; }
    void readTasks();  // on a worker, now
    void publish() { emit changed(); }
    void publishTaskLists(std::vector<TaskSummary> tasks,
                          std::optional<std::vector<std::pair<std::string, double>>> offTask);
    void prepareResumeNode(const GraphNode& node);
    void openPlanned(const ResumePlan::Item& item);
    void openFileSafely(const std::string& path, const std::optional<std::string>& with);

    TaskStateOptions options_;
    std::uint64_t taskListGeneration_ = 0;
    bool taskDetailOpen_ = false;
};

}  // namespace tessaloom
