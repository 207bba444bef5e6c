#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

class Connection;
class Statement;

// One new file seen in the Downloads folder.
struct FileEvent {
    std::optional<std::int64_t> id;
    double ts = 0;
    std::string path;
    std::string kind;                         // the collectors write "created"
    std::optional<std::string> originUrl;
    std::optional<std::int64_t> observationId;

    static constexpr const char* databaseTableName = "file_events";
    static FileEvent fromRow(const Statement& row);
    // Plain INSERT of every field; sets `id` to the new row id.
    void insert(Connection& c);
    bool operator==(const FileEvent&) const = default;
};

}  // namespace tessaloom
