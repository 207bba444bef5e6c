#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <string>

namespace tessaloom {

// A failed SQLite call: the result code, the engine's message and the
// statement that failed (kept for logs, never shown with bound values).
class DatabaseError : public Error {
public:
    DatabaseError(int code, std::string message, std::string sql = {});
    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }
    bool isBusy() const;
    std::string description() const override;

private:
    int code_;
    std::string message_;
    std::string sql_;
};

}  // namespace tessaloom
