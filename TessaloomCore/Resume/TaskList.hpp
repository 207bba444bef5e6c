#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class GraphTx;

// One row of the task list.
struct TaskSummary {
    std::int64_t id = 0;
    std::string key;
    std::string title;
    std::optional<std::string> taskType;  // the direct task type's title
    double activeSeconds = 0;
    double lastActive = 0;  // seconds since 1970
    std::int64_t sessionCount = 0;
    std::optional<std::string> theme;
    // The theme, else the root of the task-type chain.
    std::optional<std::string> field;

    bool operator==(const TaskSummary&) const = default;
};

// One work session of a task.
struct SessionSummary {
    std::int64_t id = 0;
    std::string key;
    std::string title;
    std::vector<std::string> summaries;
    double start = 0;
    double end = 0;
    // The seconds worked in it (the dwell of its activity, as its task's
    // time counts them); none when the session does not record them.
    std::optional<double> activeSeconds;
    std::vector<std::string> apps;  // the most used, at most four
    std::int64_t resourceCount = 0;

    bool operator==(const SessionSummary&) const = default;
};

// The flat task list the screens show instead of reading the graph, built
// inside the caller's read transaction. Throws the graph's errors.
namespace TaskList {

// The tasks with at least one session, most recently active first.
std::vector<TaskSummary> read(GraphTx& tx);
// The task's sessions, newest start first.
std::vector<SessionSummary> sessions(GraphTx& tx, std::int64_t taskId);

}  // namespace TaskList

}  // namespace tessaloom
