#pragma once
#include <QColor>
#include <QString>
#include <cstdint>
#include <map>

namespace tessaloom {

// The task field a suggestion's file was filed for, with its colour.
struct FileField {
    QString name;
    QColor color;
    bool operator==(const FileField&) const = default;
};
// Keyed by suggestion id.
using FileFieldMap = std::map<std::int64_t, FileField>;

}  // namespace tessaloom
