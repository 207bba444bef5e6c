#include "TessaloomCore/Storage/DatabaseError.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace tessaloom {

DatabaseError::DatabaseError(int code, std::string message, std::string sql)
    : code_(code), message_(std::move(message)), sql_(std::move(sql)) {}

bool DatabaseError::isBusy() const {
    const int primary = code_ & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string DatabaseError::description() const {
    return fmt::format("데이터베이스 오류 ({}): {}", code_, message_);
}

}  // namespace tessaloom
