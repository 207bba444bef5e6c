#pragma once
#include <cstdint>
#include <optional>

namespace tessaloom {

class Connection;
class Statement;

// One stretch of idle or locked time; open while `endTs` is absent.
struct IdleSpan {
    std::optional<std::int64_t> id;
    double startTs = 0;
    std::optional<double> endTs;

    static constexpr const char* databaseTableName = "idle_spans";
    bool isOpen() const { return !endTs.has_value(); }
    static IdleSpan fromRow(const Statement& row);
    // Plain INSERT of every field; sets `id` to the new row id.
    void insert(Connection& c);
    bool operator==(const IdleSpan&) const = default;
};

}  // namespace tessaloom
