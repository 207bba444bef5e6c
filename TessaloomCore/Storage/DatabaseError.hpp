#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <string>

namespace tessaloom {

// A failed SQLite call: the result code, the engine's message and the
// statement that failed (kept for logs, never shown with bound values).
// `description()` says what happened in one Korean sentence for its kind and
// what the user can do; `what()` keeps the engine's own text for the log.
class DatabaseError : public Error {
public:
    // What the user can tell apart: another write holds the store (busy or
    // locked), the disk is full, the file cannot be written, the file is
    // damaged, or anything else.
    enum class Kind { busy, full, readOnly, corrupt, other };

    DatabaseError(int code, std::string message, std::string sql = {});
    // A store refused for a reason the message already says in Korean (a
    // file of another program, one from a newer release).
    static DatabaseError refusal(int code, std::string sentence);

    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::string& sql() const { return sql_; }
    Kind kind() const;
    bool isBusy() const { return kind() == Kind::busy; }
    std::string description() const override;
    const char* what() const noexcept override;

private:
    int code_;
    std::string message_;
    std::string sql_;
    bool sentence_ = false;
    mutable std::string technical_;
};

}  // namespace tessaloom
