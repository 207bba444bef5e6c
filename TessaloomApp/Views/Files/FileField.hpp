#pragma once
#include "TessaloomCore/Resume/TaskList.hpp"

#include <QColor>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tessaloom {

// The task field a suggestion's file was filed for, with its colour.
struct FileField {
    QString name;
    QColor color;
    bool operator==(const FileField&) const = default;
};
// Keyed by suggestion id.
using FileFieldMap = std::map<std::int64_t, FileField>;

// The suggestions' task fields (by suggestion id) coloured as the tasks
// screen colours them among `tasks`.
FileFieldMap fileFields(const std::map<std::int64_t, std::string>& taskFields, const std::vector<TaskSummary>& tasks);

}  // namespace tessaloom
