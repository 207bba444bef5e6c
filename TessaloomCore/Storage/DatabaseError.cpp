#include "TessaloomCore/Storage/DatabaseError.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace tessaloom {

DatabaseError::DatabaseError(int code, std::string message, std::string sql)
    : code_(code), message_(std::move(message)), sql_(std::move(sql)) {}

DatabaseError DatabaseError::refusal(int code, std::string sentence) {
    DatabaseError e(code, std::move(sentence));
    e.sentence_ = true;
    return e;
}

DatabaseError::Kind DatabaseError::kind() const {
    // The log's index could not grow, which a full disk is the common cause
    // of; other input and output errors stay unexplained.
    if (code_ == SQLITE_IOERR_SHMSIZE) return Kind::full;
    // An extended code tells more of its primary code's failure, never of
    // another kind.
    switch (code_ & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Kind::busy;
    case SQLITE_FULL: return Kind::full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return Kind::readOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Kind::corrupt;
    default: return Kind::other;
    }
}

std::string DatabaseError::description() const {
    if (sentence_) return message_;
    switch (kind()) {
    case Kind::busy: return "다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.";
    case Kind::full: return "디스크 공간이 부족해 저장하지 못했습니다. 공간을 비운 뒤 다시 시도하세요.";
    case Kind::readOnly: return "저장소 파일에 쓸 수 없습니다. 설정의 기록 폴더에 쓰기 권한이 있는지 확인하세요.";
    case Kind::corrupt:
        return "저장소 파일이 손상되었습니다. 앱을 다시 시작해도 그대로면 기록 폴더를 백업본으로 되돌리세요.";
    case Kind::other: break;
    }
    return "저장소에서 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요.";
}

const char* DatabaseError::what() const noexcept {
    try {
        technical_ = sentence_ ? message_ : fmt::format("SQLite {}: {}", code_, message_);
    } catch (...) {
        return "database error";
    }
    return technical_.c_str();
}

}  // namespace tessaloom
