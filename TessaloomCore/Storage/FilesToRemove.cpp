#include "TessaloomCore/Storage/FilesToRemove.hpp"

#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <exception>

namespace tessaloom::FilesToRemove {

void note(Connection& c, const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (!path.empty()) c.run("INSERT OR IGNORE INTO files_to_remove VALUES (?)", path);
}

void remove(const TLDatabase& db, const std::vector<std::string>& paths,
            const std::vector<std::filesystem::path>& folders) {
    if (paths.empty()) return;
    std::vector<std::string> done;
    for (const auto& path : paths) {
        const auto removal = Paths::removeInside(path, folders);
        if (removal == Paths::Removal::outside)
            AppLog::write("데이터 폴더 밖에 있어 지우지 않음: " + path);
        if (removal == Paths::Removal::failed) AppLog::write("지우지 못해 다음 시작 때 다시 지움: " + path);
        else done.push_back(path);
    }
    if (done.empty()) return;
    try {
        db.write([&](Connection& c) {
            for (const auto& path : done) c.run("DELETE FROM files_to_remove WHERE path = ?", path);
        });
    } catch (const std::exception& e) {
        // Left written down, they are looked at again at the next open and
        // found gone.
        AppLog::write(std::string("지운 파일 목록을 정리하지 못함: ") + e.what());
    }
}

void removeLeftovers(const TLDatabase& db) {
    if (!db.path()) return;
    try {
        const auto paths = db.read([](Connection& c) {
            auto q = c.prepare("SELECT path FROM files_to_remove ORDER BY rowid");
            std::vector<std::string> out;
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
        remove(db, paths, {std::filesystem::absolute(*db.path()).parent_path()});
    } catch (const std::exception& e) {
        AppLog::write(std::string("지울 파일 목록을 읽지 못함: ") + e.what());
    }
}

}  // namespace tessaloom::FilesToRemove
