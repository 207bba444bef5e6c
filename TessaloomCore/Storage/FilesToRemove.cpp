#include "TessaloomCore/Storage/FilesToRemove.hpp"

#include "TessaloomCore/Platform/MountTable.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/PictureFolder.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom::FilesToRemove {

namespace fs = std::filesystem;

namespace {

// An entry as written and where it really lies (see Paths).
struct Forms {
    fs::path written;
    fs::path real;
    bool nameable = true;
};

// Folders as written → where they lead: a pruned day's thousands of
// pictures lie in one folder, resolved once.
using RealFolders = std::unordered_map<std::string, fs::path>;

Forms forms(std::string_view text, const fs::path& base, RealFolders* realFolders = nullptr) {
    // Handed to the file system, the text would be cut at a NUL, and a
    // picture's name cut after its folder's "/" is the whole folder.
    if (!Paths::nameable(text)) return {{}, {}, false};
    Forms f{Paths::writtenEntry(text, base), {}};
    if (f.written.empty()) return f;
    if (!realFolders || !f.written.has_relative_path()) {
        f.real = Paths::realEntry(f.written);
        return f;
    }
    const fs::path folder = f.written.parent_path();
    auto it = realFolders->find(folder.native());
    if (it == realFolders->end()) it = realFolders->emplace(folder.native(), Paths::resolvedEntry(folder)).first;
    if (!it->second.empty()) f.real = it->second / f.written.filename();
    return f;
}

enum class Verdict { remove, guarded, outside, named, unnamable, away };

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

// The program's own files, wherever a kind's folder is linked to (the data
// folder itself, the settings' folder): the database and its companions,
// the log, the sign-in file and its lock and the settings, beside this store
// and where the program keeps them by default.
std::vector<std::string> ownFiles(const TLDatabase& db, const fs::path& base) {
    std::vector<std::string> files;
    for (const fs::path& folder : {base, TLDatabase::defaultDirectory()})
        for (const char* name : {"app.log", "codex-auth.json", "codex-auth.json.lock"})
            files.push_back((folder / name).string());
    if (db.path())
        for (const char* suffix : {"", "-wal", "-shm", "-journal", ".instance.lock"})
            files.push_back(*db.path() + suffix);
    files.push_back(AppLog::fileURL().string());
    files.push_back(UserDefaults::defaultFile().string());
    // The sign-in file the user named instead.
    if (const char* signIn = std::getenv("TESSALOOM_CODEX_AUTH"); signIn && *signIn) {
        files.emplace_back(signIn);
        files.push_back(files.back() + ".lock");
    }
    return files;
}

// What no entry may be or hold, in both forms: the program's own files, the
// data folder, and the kinds' folders.
std::vector<fs::path> guardedPlaces(const TLDatabase& db, const std::vector<fs::path>& folders, const fs::path& base) {
    std::vector<std::string> places = ownFiles(db, base);
    if (db.path()) places.push_back(base.string());
    for (const auto& folder : folders) places.push_back(folder.string());
    for (const auto& folder : kindFolders(db)) places.push_back(folder.string());
    std::vector<fs::path> out;
    for (const auto& place : places) {
        auto f = forms(fs::absolute(place).string(), base);
        fs::path resolved = Paths::resolvedEntry(f.written);
        for (auto* form : {&f.written, &f.real, &resolved})
            if (!form->empty()) out.push_back(std::move(*form));
    }
    return out;
}

// The kinds' folders of `folders` that are away, in every form an entry is
// compared in.
std::vector<fs::path> awayForms(const std::vector<fs::path>& folders, const fs::path& base) {
    std::vector<fs::path> out;
    for (const auto& folder : folders) {
        if (!away(folder)) continue;
        auto f = forms(fs::absolute(folder).string(), base);
        fs::path resolved = Paths::resolvedEntry(f.written);
        for (auto* form : {&f.written, &f.real, &resolved})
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

// Whether a folder as the picture tables' folder index gives it (the text
// up to and with its last "/") is written as the program writes it.
bool isWrittenFolder(std::string_view folder) {
    if (folder == "/") return true;
    return folder.size() > 1 && folder.back() == '/' && Paths::nameable(folder) &&
           isWritten(folder.substr(0, folder.size() - 1));
}

// The names in the folders the rows name that are links, as last listed. A
// listing holds while the folder's change time stays, which every entry
// added, removed or renamed in it moves and no program can set back; kept in
// the store, a year's folders are listed once, not at every removal. A file
// system keeps that time to its own grain (whole seconds on ext3, on ext4
// with small inodes and on some network mounts; two on FAT), so a change in
// the grain a listing was taken in may leave it where it was: a listing
// taken less than this long after its folder's change time holds for the
// removal that took it, and the next one lists the folder again.
constexpr std::int64_t kSettledNanoseconds = 2'000'000'000;

std::int64_t nowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

class FolderLinks {
public:
    void load(Connection& c) {
        auto q = c.prepare("SELECT folder, device, inode, changed, listed, links FROM folder_links");
        while (q.step()) {
            Listing l{q.int64(1), q.int64(2), q.int64(3), q.int64(4), {}};
            const std::string_view names = q.textView(5);
            for (std::size_t at = 0; at < names.size();) {
                const auto end = std::min(names.find('/', at), names.size());
                l.links.emplace(names.substr(at, end - at));
                at = end + 1;
            }
            listings_.emplace(q.text(0), std::move(l));
        }
    }

    // None when the folder cannot be listed: then each of its rows is looked at.
    std::optional<std::unordered_set<std::string>> in(const std::string& folder) {
        // Taken before the folder is read: the listing is no older.
        const std::int64_t now = nowNanoseconds();
        struct stat st {};
        const bool found = ::stat(folder.c_str(), &st) == 0;
        if (!found && errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (!found || !S_ISDIR(st.st_mode)) {
            if (listings_.erase(folder)) gone_.push_back(folder);
            return std::unordered_set<std::string>{};
        }
        const Listing current{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                              st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec, now, {}};
        if (const auto it = listings_.find(folder);
            it != listings_.end() && it->second.device == current.device && it->second.inode == current.inode &&
            it->second.changed == current.changed && it->second.listed - it->second.changed > kSettledNanoseconds)
            return it->second.links;
        auto links = list(folder);
        if (!links) return std::nullopt;
        listings_.insert_or_assign(folder, Listing{current.device, current.inode, current.changed, now, *links});
        listed_.push_back(folder);
        return links;
    }

    // What changed, written back; a listing not kept is listed again.
    void save(Connection& c) const {
        for (const auto& folder : gone_) c.run("DELETE FROM folder_links WHERE folder = ?", folder);
        for (const auto& folder : listed_) {
            const Listing& l = listings_.at(folder);
            std::string names;
            for (const auto& name : l.links) names += (names.empty() ? "" : "/") + name;
            c.run("INSERT OR REPLACE INTO folder_links(folder, device, inode, changed, listed, links) "
                  "VALUES (?, ?, ?, ?, ?, ?)",
                  folder, l.device, l.inode, l.changed, l.listed, names);
        }
    }

    bool changed() const { return !gone_.empty() || !listed_.empty(); }

private:
    struct Listing {
        std::int64_t device, inode, changed, listed;  // the times in nanoseconds
        std::unordered_set<std::string> links;
    };

    static std::optional<std::unordered_set<std::string>> list(const std::string& folder) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return std::nullopt;
        std::unordered_set<std::string> links;
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) break;
            bool link = e->d_type == DT_LNK;
            if (e->d_type == DT_UNKNOWN) {
                struct stat ls {};
                link = ::fstatat(::dirfd(dir), e->d_name, &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode);
            }
            if (link) links.insert(e->d_name);
        }
        const bool whole = errno == 0;
        ::closedir(dir);
        if (!whole) return std::nullopt;
        return links;
    }

    std::unordered_map<std::string, Listing> listings_;
    std::vector<std::string> listed_, gone_;
};

// Finds the entries a remaining row still needs: the row names the entry, a
// file or folder inside it, or a folder it lies in, as written, where its
// folders lead, and, for a row that names a link, where the link leads.
class NamedCheck {
public:
    NamedCheck(const std::vector<Forms>& entries, const std::vector<std::size_t>& pending, const fs::path& base,
               FolderLinks& folderLinks)
        : base_(base), folderLinks_(folderLinks), named_(entries.size(), false) {
        for (const std::size_t i : pending)
            for (const fs::path* form : {&entries[i].written, &entries[i].real}) {
                entries_[form->native()].push_back(i);
                for (std::string_view folder = form->native(); folder != "/";) {
                    folder = folderOf(folder);
                    holding_[std::string(folder)].push_back(i);
                }
            }
    }

    // A path a remaining row names, as stored; `link` says whether it names
    // a link, when its folder's listing tells. A text with a NUL names, to
    // any reader that opens it, what lies before the NUL.
    void see(std::string_view text, std::optional<bool> link = std::nullopt) {
        text = text.substr(0, text.find('\0'));
        const std::string written = isWritten(text) ? std::string(text) : Paths::writtenEntry(text, base_).native();
        if (written.empty()) return;
        check(written);
        if (written == "/") return;
        std::string real = written;
        if (const std::string& folder = realFolder(folderOf(written)); !folder.empty()) {
            real = (folder == "/" ? "" : folder) + written.substr(written.rfind('/'));
            if (real != written) check(real);
        }
        // A twin a de-duplicating tool replaced by a link to the other: the
        // row still shows the file the link leads to.
        if (!link) {
            struct stat st {};
            link = ::lstat(real.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        if (*link)
            if (const fs::path resolved = Paths::resolvedEntry(real); !resolved.empty()) check(resolved.native());
    }

    // Which rows of a folder (as the picture tables' folder index gives it,
    // written as the program writes it) are to be seen: none, those that
    // name a link, or all; `links` are the folder's links when it could be
    // listed. An entry that is the folder or holds it is needed by the
    // folder's rows at once.
    enum class Rows { none, links, all };
    Rows folder(std::string_view stored, std::optional<std::unordered_set<std::string>>& links) {
        const std::string_view written = stored.size() > 1 ? stored.substr(0, stored.size() - 1) : stored;
        const std::string& real = realFolder(written);
        if (real.empty()) return Rows::all;
        bool holdsEntry = false;
        for (const std::string_view form : {written, std::string_view(real)}) {
            for (std::string_view up = form;; up = folderOf(up)) {
                mark(entries_, std::string(up));
                if (up == "/") break;
            }
            holdsEntry = holdsEntry || holding_.contains(std::string(form));
        }
        links = folderLinks_.in(real);
        if (holdsEntry || !links) return Rows::all;
        return links->empty() ? Rows::none : Rows::links;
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
        // A folder that holds what the row names: one walk per folder.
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
        if (it == realFolders_.end())
            it = realFolders_.emplace(std::string(written), Paths::resolvedEntry(fs::path(written)).native()).first;
        return it->second;
    }

    fs::path base_;
    FolderLinks& folderLinks_;
    std::vector<bool> named_;
    Index entries_;    // an entry's form → the entries
    Index holding_;    // a folder some entry lies in → those entries
    Index holdersOf_;  // a folder of a named path → the entries that are it or hold it
    std::unordered_map<std::string, std::string> realFolders_;
};

// The pictures not written as the program writes them, word for word as the
// index over them is declared.
constexpr const char* kPictureFolder = kPictureFolderSQL;
constexpr const char* kOddPicture =
    "screenshot_path IS NOT NULL AND (typeof(screenshot_path) <> 'text' "
    "OR instr(CAST(screenshot_path AS BLOB), x'00') > 0 OR screenshot_path NOT GLOB '/?*' "
    "OR screenshot_path GLOB '*/' OR screenshot_path GLOB '*//*' OR screenshot_path GLOB '*/./*' "
    "OR screenshot_path GLOB '*/../*' OR screenshot_path GLOB '*/.' OR screenshot_path GLOB '*/..')";

// The paths the rows name: the audio recordings still keep, their
// transcripts and each library item's folder (a few hundred a year, each
// seen), and the screenshots of observations and cards (millions a year):
// those not written as the program writes them, each seen; of the others,
// one look per folder, and the rows of the folders near an entry or that
// hold a link.
void seeNamedPaths(const TLDatabase& db, NamedCheck& check, FolderLinks& folderLinks) {
    const fs::path library = fs::absolute(db.libraryDirectory());
    db.read([&](Connection& c) {
        folderLinks.load(c);
        auto q = c.prepare(
            "SELECT audio_path FROM recordings WHERE audio_deleted_at IS NULL\n"
            "UNION ALL SELECT text_path FROM recordings WHERE text_path IS NOT NULL");
        while (q.step()) check.see(q.textView(0));
        auto items = c.prepare("SELECT id FROM app_library");
        while (items.step()) check.see((library / items.text(0)).string());

        for (const char* table : {"observations", "screen_cards"}) {
            auto odd = c.prepare(fmt::format("SELECT screenshot_path FROM {} WHERE {}", table, kOddPicture));
            while (odd.step()) check.see(odd.textView(0));
            auto next = c.prepare(fmt::format(
                "SELECT {1} FROM {0} WHERE screenshot_path IS NOT NULL AND {1} > ? ORDER BY {1} LIMIT 1", table,
                kPictureFolder));
            auto rows = c.prepare(
                fmt::format("SELECT screenshot_path FROM {0} WHERE screenshot_path IS NOT NULL AND {1} = ?", table,
                            kPictureFolder));
            for (std::string after;;) {
                next.reset();
                next.bind(1, after);
                if (!next.step()) break;
                std::string folder = next.text(0);
                if (folder <= after) throw std::runtime_error("picture folders read out of order");
                after = folder;
                if (!isWrittenFolder(folder)) continue;  // its rows are among the odd ones
                std::optional<std::unordered_set<std::string>> links;
                const auto need = check.folder(folder, links);
                if (need == NamedCheck::Rows::none) continue;
                rows.reset();
                rows.bind(1, folder);
                while (rows.step()) {
                    const std::string_view path = rows.textView(0);
                    std::optional<bool> link;
                    if (links) link = links->contains(std::string(path.substr(folder.size())));
                    if (need == NamedCheck::Rows::all || *link) check.see(path, link);
                }
            }
        }
    });
}

std::vector<Verdict> judge(const TLDatabase& db, const std::vector<Forms>& entries,
                           const std::vector<fs::path>& folders, const fs::path& base, FolderLinks& folderLinks) {
    const auto guarded = guardedPlaces(db, folders, base);
    const auto awayPlaces = awayForms(folders, base);
    // A kind's folder moved to another disk and linked back is still the
    // kind's folder, and what lies in it lies behind the link. A link below
    // it is followed only as far as it stays inside: any program may have
    // put it there, and it may lead to any of the user's files.
    std::vector<fs::path> roots;
    for (const auto& folder : folders) {
        const auto f = forms(fs::absolute(folder).string(), base);
        for (fs::path root : {f.real, Paths::resolvedEntry(f.written)})
            if (!root.empty()) roots.push_back(std::move(root));
    }

    std::vector<Verdict> verdicts(entries.size(), Verdict::remove);
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Forms& e = entries[i];
        const auto holds = [&](const fs::path& place) {
            return Paths::within(place, e.written) || Paths::within(place, e.real);
        };
        const auto inRoot = [&](const fs::path& root) { return e.real != root && Paths::within(e.real, root); };
        if (!e.nameable)
            verdicts[i] = Verdict::unnamable;
        else if (e.written.empty() || e.real.empty())
            verdicts[i] = Verdict::outside;
        else if (std::ranges::any_of(guarded, holds))
            verdicts[i] = Verdict::guarded;
        else if (std::ranges::any_of(awayPlaces, [&](const fs::path& f) {
                     return Paths::within(e.written, f) || Paths::within(e.real, f);
                 }))
            verdicts[i] = Verdict::away;
        else if (std::ranges::none_of(roots, inRoot))
            verdicts[i] = Verdict::outside;
        else
            pending.push_back(i);
    }
    if (pending.empty()) return verdicts;
    NamedCheck check(entries, pending, base, folderLinks);
    seeNamedPaths(db, check, folderLinks);
    for (const std::size_t i : pending)
        if (check.named()[i]) verdicts[i] = Verdict::named;
    return verdicts;
}

void forget(const TLDatabase& db, const std::vector<std::string>& paths, const FolderLinks& folderLinks) {
    if (paths.empty() && !folderLinks.changed()) return;
    try {
        db.write([&](Connection& c) {
            for (const auto& path : paths) c.run("DELETE FROM files_to_remove WHERE path = ?", path);
            folderLinks.save(c);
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

std::vector<std::string> remove(const TLDatabase& db, const std::vector<std::string>& paths,
                                const std::vector<fs::path>& folders) {
    if (paths.empty()) return {};
    std::vector<std::string> done, left;
    FolderLinks folderLinks;
    // A pruned day's pictures on a disk away are thousands, named again at
    // every start: the log names the first few.
    constexpr std::size_t kAwayShown = 20;
    std::size_t awayCount = 0;
    try {
        const fs::path base = baseFolder(db);
        std::vector<Forms> entries;
        entries.reserve(paths.size());
        RealFolders realFolders;
        for (const auto& path : paths) entries.push_back(forms(path, base, &realFolders));
        // An entry that is a link (a day's or an item's folder the user moved
        // and linked back) goes with what it leads to, when that is judged
        // removable as well: else it would stay with nothing to name it.
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        std::vector<std::size_t> leadsTo(paths.size(), none);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            struct stat st {};
            if (entries[i].real.empty() || ::lstat(entries[i].real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
                continue;
            if (fs::path target = Paths::resolvedEntry(entries[i].real); !target.empty() && target != entries[i].real) {
                leadsTo[i] = entries.size();
                entries.push_back({target, target});
            }
        }
        const auto verdicts = judge(db, entries, folders, base, folderLinks);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // What a link leads to on a disk away goes with the link, later.
            const Verdict verdict =
                leadsTo[i] != none && verdicts[leadsTo[i]] == Verdict::away ? Verdict::away : verdicts[i];
            switch (verdict) {
                case Verdict::outside:
                    AppLog::write("지워도 되는 폴더 밖에 있어 지우지 않음: " + paths[i]);
                    break;
                case Verdict::guarded:
                    AppLog::write("데이터베이스나 데이터 폴더를 가리켜 지우지 않음: " + paths[i]);
                    break;
                case Verdict::named:
                    AppLog::write("남은 기록이 아직 쓰고 있어 지우지 않음: " + paths[i]);
                    break;
                case Verdict::unnamable:
                    AppLog::write("파일 시스템이 그대로 가리킬 수 없는 경로라 지우지 않음: " + paths[i]);
                    break;
                case Verdict::away:
                    if (++awayCount <= kAwayShown)
                        AppLog::write("폴더가 연결되어 있지 않아 돌아오면 지움: " + paths[i]);
                    left.push_back(paths[i]);
                    continue;
                case Verdict::remove:
                    // What the link leads to first: a program stopped in
                    // between finds the link still listed.
                    if (leadsTo[i] != none && verdicts[leadsTo[i]] == Verdict::remove &&
                        Paths::removeEntry(entries[leadsTo[i]].real) == Paths::Removal::failed) {
                        AppLog::write("지우지 못해 다음 시작 때 다시 지움: " + entries[leadsTo[i]].real.native());
                        left.push_back(paths[i]);
                        continue;
                    }
                    if (Paths::removeEntry(entries[i].real) == Paths::Removal::failed) {
                        AppLog::write("지우지 못해 다음 시작 때 다시 지움: " + paths[i]);
                        left.push_back(paths[i]);
                        continue;
                    }
                    break;
            }
            done.push_back(paths[i]);
        }
        if (awayCount > kAwayShown)
            AppLog::write(fmt::format("폴더가 연결되어 있지 않아 돌아오면 지울 파일이 {}개 더 있음", awayCount - kAwayShown));
    } catch (const std::exception& e) {
        // Nothing is removed unjudged; the list is judged again at the next
        // open.
        AppLog::write(std::string("지울 파일을 확인하지 못함: ") + e.what());
        left.clear();
        for (const auto& path : paths)
            if (std::ranges::find(done, path) == done.end()) left.push_back(path);
    }
    forget(db, done, folderLinks);
    return left;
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

bool away(const fs::path& folder) {
    // A share's mount point holds what the program wrote into it while the
    // share was not there: not empty, and still away.
    if (MountTable::awaitsItsDisk(folder)) return true;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return true;
    bool holds = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return !holds;
}

AwayFolders::AwayFolders(const TLDatabase& db) : base_(baseFolder(db)), forms_(awayForms(kindFolders(db), base_)) {}

bool AwayFolders::holds(const std::string& path) const {
    if (forms_.empty()) return false;
    const Forms f = forms(path, base_);
    return std::ranges::any_of(forms_, [&](const fs::path& folder) {
        return (!f.written.empty() && Paths::within(f.written, folder)) ||
               (!f.real.empty() && Paths::within(f.real, folder));
    });
}

}  // namespace tessaloom::FilesToRemove
