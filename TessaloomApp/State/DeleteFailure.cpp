#include "TessaloomApp/State/DeleteFailure.hpp"

#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <sqlite3.h>

namespace tessaloom {

QString deleteFailure(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DatabaseError*>(&e)) {
        if (db->isBusy()) return QStringLiteral("다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.");
        switch (db->code() & 0xFF) {
        case SQLITE_FULL: return QStringLiteral("디스크 공간이 부족합니다.");
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN: return QStringLiteral("데이터 파일에 쓸 수 없습니다.");
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return QStringLiteral("데이터 파일이 손상되었습니다.");
        default: return QStringLiteral("데이터 파일에 쓰는 중 오류가 났습니다 (코드 %1).").arg(db->code());
        }
    }
    if (const auto* ours = dynamic_cast<const Error*>(&e)) return QString::fromStdString(ours->description());
    if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("메모리가 부족합니다.");
    return QStringLiteral("알 수 없는 오류가 났습니다.");
}

}  // namespace tessaloom
