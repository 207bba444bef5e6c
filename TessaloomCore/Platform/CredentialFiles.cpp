#include "TessaloomCore/Platform/CredentialFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tessaloom::CredentialFiles {
namespace {

namespace fs = std::filesystem;

// More entries than this in one question's places make the answer "a second
// name": a walk that long has left the places (a link to a disk) and what it
// did not reach cannot be vouched for.
constexpr std::size_t kMaxEntries = 1'000'000;
// A change in the same tick of a file system's clock as the read leaves the
// folder's stamp as it was, and some file systems stamp whole seconds: a
// folder changed this recently when it was read is read again until its
// stamp is older than that.
constexpr std::int64_t kSettleNanoseconds = 2'000'000'000;
// Folders no question has met in this many are forgotten.
constexpr std::uint64_t kForgetAfterCalls = 64;

using FileID = std::pair<dev_t, ino_t>;

std::int64_t nanoseconds(const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileID idOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// What one folder held when it was last read: its regular files' numbers and
// the names to visit beneath it, subfolders and symbolic links, which are
// followed afresh on every question since what a link points to changes
// without the folder that holds it.
struct Folder {
    std::int64_t modified = -1;
    std::int64_t changed = -1;
    bool settled = false;
    std::vector<FileID> files;  // sorted
    std::vector<std::string> children;
    std::uint64_t seen = 0;

    bool current(const struct stat& st) const {
        return settled && modified == nanoseconds(st.st_mtim) && changed == nanoseconds(st.st_ctim);
    }
};

// Reads the folder open at `fd`, which `st` describes; false when it cannot
// be read whole.
bool readFolder(int fd, const struct stat& st, Folder& folder) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    Folder fresh;
    fresh.seen = folder.seen;
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            whole = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG && entry->d_type != DT_DIR &&
            entry->d_type != DT_LNK)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            whole = false;
            break;
        }
        if (S_ISREG(info.st_mode)) fresh.files.push_back(idOf(info));
        else if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) fresh.children.emplace_back(name);
    }
    ::closedir(dir);
    if (!whole) return false;
    std::ranges::sort(fresh.files);
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    fresh.modified = nanoseconds(st.st_mtim);
    fresh.changed = nanoseconds(st.st_ctim);
    fresh.settled = nanoseconds(now) - std::max(fresh.modified, fresh.changed) > kSettleNanoseconds;
    folder = std::move(fresh);
    return true;
}

// The folder to name for a path that could not be followed: the first on
// its way, links followed, that this user may not enter (a closed ~/.config
// before ~/.config/rclone, the closed folder a linked place points into),
// else the path itself.
fs::path firstClosedFolder(const fs::path& path) {
    if (!path.is_absolute()) return path;
    const fs::path relative = path.relative_path();
    std::deque<fs::path> rest(relative.begin(), relative.end());
    fs::path at = path.root_path();
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return errno == EACCES ? at : path;
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(next, ec);
        if (ec || ++links > 40) return path;
        const fs::path inner = to.relative_path();
        rest.insert(rest.begin(), inner.begin(), inner.end());
        if (to.is_absolute()) at = to.root_path();
    }
    return path;
}

// The folder to name for a folder whose status was had but which could not
// be read: itself, by the path its links lead to.
fs::path realFolder(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? path : real;
}

// The folders of the places as last read, kept between questions: a
// question stats each folder and reads again only those whose stamp moved.
class Index {
public:
    Answer isSecondName(const struct stat& file, const fs::path& home, const std::vector<fs::path>& places) {
        std::lock_guard lock(mutex_);
        ++call_;
        if (call_ % kForgetAfterCalls == 0)
            std::erase_if(folders_, [&](const auto& kept) { return kept.second.seen + kForgetAfterCalls < call_; });
        Walk walk;
        walk.file = idOf(file);
        walk.owner = file.st_uid;
        walk.aboveHome = aboveHome(home);
        for (const auto& place : places)
            if (!walk.push(place)) return {Answer::Is::yes, {}};
        while (!walk.pending.empty()) {
            const fs::path path = std::move(walk.pending.back());
            walk.pending.pop_back();
            if (found(walk, path)) return {Answer::Is::yes, {}};
        }
        if (walk.unreadable) return {Answer::Is::unknown, std::move(*walk.unreadable)};
        return {};
    }

private:
    struct Walk {
        FileID file;
        uid_t owner = 0;
        std::set<FileID> aboveHome;
        std::set<FileID> entered;
        std::vector<fs::path> pending;
        std::size_t entries = 0;
        std::optional<fs::path> unreadable;

        bool push(fs::path path) {
            if (++entries > kMaxEntries) return false;
            pending.push_back(std::move(path));
            return true;
        }

        // A folder that could not be read hides whether the file has a name
        // in it, and the walk goes on: a name found elsewhere is the truer
        // answer. `folder` is what the folder's status showed, when it could
        // be had.
        //
        // Whose names a folder holds is told by who could make them. A
        // folder this user neither owns nor may enter (the root's 0700
        // ~/.docker that `sudo docker login` leaves, the ~/.kube/cache of
        // `sudo kubectl`) takes names only from its owner: no path through it
        // is open to the user, so nothing beneath it was linked by the user
        // since it became so, and what its owner makes there is its owner's.
        // A file of the user's own with several names (a cp -al snapshot, a
        // backup made with links, a pnpm store) is then no name of anything
        // in it, short of the owner having moved or linked the user's file in
        // on purpose; a file not the user's own may be, and stays unvouched
        // for. A folder the user owns holds what the user put there, and one
        // the user may enter may hold what the user linked beneath it: both
        // count against every file, as does one whose status is unknown.
        //
        // `named` is the folder the answer names, the one the user can open.
        void cannotRead(const fs::path& path, const struct stat* folder, fs::path named) {
            if (unreadable) return;
            const uid_t user = ::geteuid();
            if (folder && owner == user && folder->st_uid != user &&
                ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES)
                return;
            unreadable = std::move(named);
        }
    };

    // The home folder and every folder above it, by the path as given and
    // with its links resolved: a link to one of them would take the whole
    // home or the whole disk into the walk.
    static std::set<FileID> aboveHome(const fs::path& home) {
        std::set<FileID> above;
        if (home.empty()) return above;
        std::error_code ec;
        for (fs::path folder : {home.lexically_normal(), fs::canonical(home, ec)}) {
            if (folder.empty()) continue;
            if (!folder.has_filename()) folder = folder.parent_path();
            for (;;) {
                struct stat st {};
                if (::stat(folder.c_str(), &st) == 0) above.insert(idOf(st));
                if (!folder.has_relative_path()) break;
                folder = folder.parent_path();
            }
        }
        return above;
    }

    // Whether the path, followed to what it points to, is the file or a
    // folder that holds it (a folder is entered once per question). What
    // cannot be read is noted on the walk.
    bool found(Walk& walk, const fs::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == EACCES) walk.cannotRead(path, nullptr, firstClosedFolder(path));
            else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) walk.cannotRead(path, nullptr, path);
            return false;
        }
        if (S_ISREG(st.st_mode)) return idOf(st) == walk.file;
        if (!S_ISDIR(st.st_mode)) return false;
        const FileID id = idOf(st);
        if (walk.aboveHome.contains(id)) return true;
        if (!walk.entered.insert(id).second) return false;
        Folder& folder = folders_[id];
        folder.seen = call_;
        if (!folder.current(st)) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                if (errno != ENOENT && errno != ENOTDIR) walk.cannotRead(path, &st, realFolder(path));
                return false;
            }
            struct stat opened {};
            // A folder swapped for another between the two looks.
            if (::fstat(fd, &opened) != 0 || idOf(opened) != id) {
                ::close(fd);
                walk.cannotRead(path, nullptr, path);
                return false;
            }
            if (!readFolder(fd, opened, folder)) {
                walk.cannotRead(path, &opened, realFolder(path));
                return false;
            }
        }
        walk.entries += folder.files.size();
        if (walk.entries > kMaxEntries || std::ranges::binary_search(folder.files, walk.file)) return true;
        for (const auto& name : folder.children)
            if (!walk.push(path / name)) return true;
        return false;
    }

    std::mutex mutex_;
    std::map<FileID, Folder> folders_;
    std::uint64_t call_ = 0;
};

}  // namespace

Answer isSecondName(const struct stat& file, const fs::path& home, const std::vector<fs::path>& ownData) {
    static Index index;
    std::vector<fs::path> places;
    if (!home.empty())
        for (const char* place : {".ssh", ".gnupg", ".aws", ".azure", ".kube", ".docker", ".password-store",
                                  ".config/gh", ".config/gcloud", ".config/rclone", ".local/share/keyrings", ".netrc",
                                  ".git-credentials", ".pgpass", ".npmrc", ".pypirc"})
            places.push_back(home / place);
    for (const auto& own : ownData)
        if (!own.empty()) places.push_back(own);
    return index.isSecondName(file, home, places);
}

}  // namespace tessaloom::CredentialFiles
