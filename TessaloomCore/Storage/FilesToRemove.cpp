#include "TessaloomCore/Storage/FilesToRemove.hpp"

#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>

namespace tessaloom::FilesToRemove {

namespace fs = std::filesystem;

namespace {

// An entry as written and where it really lies (see Paths).
struct Forms {
    fs::path written;
    fs::path real;
};

Forms forms(std::string_view text, const fs::path& base) {
    Forms f{Paths::writtenEntry(text, base), {}};
    if (!f.written.empty()) f.real = Paths::realEntry(f.written);
    return f;
}

enum class Verdict { remove, guarded, outside, named };

// Relative paths are taken from the data folder, the one folder that means
// the same in every run.
fs::path baseFolder(const TLDatabase& db) {
    std::error_code ec;
    if (db.path()) return fs::absolute(fs::path(*db.path()), ec).parent_path();
    return fs::current_path(ec);
}

std::vector<fs::path> kindFolders(const TLDatabase& db) {
    return {db.capturesDirectory(), db.libraryDirectory(), db.recordingsDirectory()};
}

// What no entry may be or hold, in both forms: the database and its
// companions, the data folder, and the kinds' folders.
std::vector<fs::path> guardedPlaces(const TLDatabase& db, const std::vector<fs::path>& folders, const fs::path& base) {
    std::vector<std::string> places;
    if (db.path()) {
        places.push_back(base.string());
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) places.push_back(*db.path() + suffix);
    }
    for (const auto& folder : folders) places.push_back(folder.string());
    for (const auto& folder : kindFolders(db)) places.push_back(folder.string());
    std::vector<fs::path> out;
    for (const auto& place : places) {
        auto f = forms(fs::absolute(place).string(), base);
        for (auto* form : {&f.written, &f.real})
            if (!form->empty()) out.push_back(std::move(*form));
    }
    return out;
}

// The folder an absolute, normal path lies in; the root for the root.
std::string_view folderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Whether a stored path is already as `Paths::writtenEntry` gives it
// (absolute, no empty, "." or ".." name), as nearly every one is: the rows
// of a year are seen without building a path of each.
bool isWritten(std::string_view text) {
    if (text.size() < 2 || text.front() != '/' || text.back() == '/') return false;
    for (std::size_t at = 0; at != std::string_view::npos;) {
        const auto next = text.find('/', at + 1);
        const auto name = text.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        if (name.empty() || name == "." || name == "..") return false;
        at = next;
    }
    return true;
}

// Finds the entries a remaining row still needs: the row names the entry, a
// file or folder inside it, or a folder it lies in.
class NamedCheck {
public:
    NamedCheck(const std::vector<Forms>& entries, const std::vector<std::size_t>& pending, const fs::path& base)
        : base_(base), named_(entries.size(), false) {
        for (const std::size_t i : pending)
            for (const fs::path* form : {&entries[i].written, &entries[i].real}) {
                entries_[form->native()].push_back(i);
                for (std::string_view folder = form->native(); folder != "/";) {
                    folder = folderOf(folder);
                    holding_[std::string(folder)].push_back(i);
                }
            }
    }

    // A path a remaining row names, as stored.
    void see(std::string_view text) {
        const std::string written = isWritten(text) ? std::string(text) : Paths::writtenEntry(text, base_).native();
        if (written.empty()) return;
        check(written);
        if (written == "/") return;
        const std::string& folder = realFolder(folderOf(written));
        if (folder.empty()) return;
        const std::string real = (folder == "/" ? "" : folder) + written.substr(written.rfind('/'));
        if (real != written) check(real);
    }

    const std::vector<bool>& named() const { return named_; }

private:
    using Index = std::unordered_map<std::string, std::vector<std::size_t>>;

    void mark(const Index& index, const std::string& key) {
        if (const auto it = index.find(key); it != index.end())
            for (const std::size_t i : it->second) named_[i] = true;
    }

    void check(const std::string& form) {
        mark(entries_, form);  // the entry itself
        mark(holding_, form);  // a folder the entry lies in
        // A folder that holds what the row names: one walk per folder, as a
        // year of rows lies in a few hundred.
        const std::string folder(folderOf(form));
        auto memo = holdersOf_.find(folder);
        if (memo == holdersOf_.end()) {
            std::vector<std::size_t> found;
            for (std::string_view up = folder;; up = folderOf(up)) {
                if (const auto it = entries_.find(std::string(up)); it != entries_.end())
                    found.insert(found.end(), it->second.begin(), it->second.end());
                if (up == "/") break;
            }
            memo = holdersOf_.emplace(folder, std::move(found)).first;
        }
        for (const std::size_t i : memo->second) named_[i] = true;
    }

    const std::string& realFolder(std::string_view written) {
        auto it = realFolders_.find(std::string(written));
        if (it == realFolders_.end()) {
            std::error_code ec;
            fs::path real = fs::weakly_canonical(fs::path(written), ec);
            it = realFolders_.emplace(std::string(written), ec ? std::string() : real.native()).first;
        }
        return it->second;
    }

    fs::path base_;
    std::vector<bool> named_;
    Index entries_;    // an entry's form → the entries
    Index holding_;    // a folder some entry lies in → those entries
    Index holdersOf_;  // a folder of a named path → the entries that are it or hold it
    std::unordered_map<std::string, std::string> realFolders_;
};

// The paths the rows name: screenshots of observations and cards, the audio
// recordings still keep, their transcripts, and each library item's folder.
void seeNamedPaths(const TLDatabase& db, NamedCheck& check) {
    const fs::path library = fs::absolute(db.libraryDirectory());
    db.read([&](Connection& c) {
        auto q = c.prepare(
            "SELECT screenshot_path FROM observations WHERE screenshot_path IS NOT NULL\n"
            "UNION ALL SELECT screenshot_path FROM screen_cards WHERE screenshot_path IS NOT NULL\n"
            "UNION ALL SELECT audio_path FROM recordings WHERE audio_deleted_at IS NULL\n"
            "UNION ALL SELECT text_path FROM recordings WHERE text_path IS NOT NULL");
        while (q.step()) check.see(q.text(0));
        auto items = c.prepare("SELECT id FROM app_library");
        while (items.step()) check.see((library / items.text(0)).string());
    });
}

std::vector<Verdict> judge(const TLDatabase& db, const std::vector<Forms>& entries,
                           const std::vector<fs::path>& folders, const fs::path& base) {
    const auto guarded = guardedPlaces(db, folders, base);
    std::vector<fs::path> roots;
    for (const auto& folder : folders)
        if (auto f = forms(fs::absolute(folder).string(), base); !f.real.empty()) roots.push_back(std::move(f.real));

    std::vector<Verdict> verdicts(entries.size(), Verdict::remove);
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Forms& e = entries[i];
        const auto holds = [&](const fs::path& place) {
            return Paths::within(place, e.written) || Paths::within(place, e.real);
        };
        const auto inRoot = [&](const fs::path& root) { return e.real != root && Paths::within(e.real, root); };
        if (e.written.empty() || e.real.empty())
            verdicts[i] = Verdict::outside;
        else if (std::ranges::any_of(guarded, holds))
            verdicts[i] = Verdict::guarded;
        else if (std::ranges::none_of(roots, inRoot))
            verdicts[i] = Verdict::outside;
        else
            pending.push_back(i);
    }
    if (pending.empty()) return verdicts;
    NamedCheck check(entries, pending, base);
    seeNamedPaths(db, check);
    for (const std::size_t i : pending)
        if (check.named()[i]) verdicts[i] = Verdict::named;
    return verdicts;
}

void forget(const TLDatabase& db, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    try {
        db.write([&](Connection& c) {
            for (const auto& path : paths) c.run("DELETE FROM files_to_remove WHERE path = ?", path);
        });
    } catch (const std::exception& e) {
        // Left listed, they are judged again at the next open and found gone.
        AppLog::write(std::string("지운 파일 목록을 정리하지 못함: ") + e.what());
    }
}

}  // namespace

void note(Connection& c, const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (!path.empty()) c.run("INSERT OR IGNORE INTO files_to_remove VALUES (?)", path);
}

void remove(const TLDatabase& db, const std::vector<std::string>& paths, const std::vector<fs::path>& folders) {
    if (paths.empty()) return;
    std::vector<std::string> done;
    try {
        const fs::path base = baseFolder(db);
        std::vector<Forms> entries;
        entries.reserve(paths.size());
        for (const auto& path : paths) entries.push_back(forms(path, base));
        const auto verdicts = judge(db, entries, folders, base);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            switch (verdicts[i]) {
                case Verdict::outside:
                    AppLog::write("지워도 되는 폴더 밖에 있어 지우지 않음: " + paths[i]);
                    break;
                case Verdict::guarded:
                    AppLog::write("데이터베이스나 데이터 폴더를 가리켜 지우지 않음: " + paths[i]);
                    break;
                case Verdict::named:
                    AppLog::write("남은 기록이 아직 쓰고 있어 지우지 않음: " + paths[i]);
                    break;
                case Verdict::remove:
                    if (Paths::removeEntry(entries[i].real) == Paths::Removal::failed) {
                        AppLog::write("지우지 못해 다음 시작 때 다시 지움: " + paths[i]);
                        continue;
                    }
                    break;
            }
            done.push_back(paths[i]);
        }
    } catch (const std::exception& e) {
        // Nothing is removed unjudged; the list is judged again at the next
        // open.
        AppLog::write(std::string("지울 파일을 확인하지 못함: ") + e.what());
    }
    forget(db, done);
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
        remove(db, paths, kindFolders(db));
    } catch (const std::exception& e) {
        AppLog::write(std::string("지울 파일 목록을 읽지 못함: ") + e.what());
    }
}

}  // namespace tessaloom::FilesToRemove
