#include "TessaloomCore/Files/FileMove.hpp"

#include "TessaloomCore/Files/FileFilingError.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/PathText.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tessaloom {

std::string FileFilingError::description() const {
    switch (case_) {
        case Case::noSuchFile: return "파일을 찾을 수 없어요.";
        case Case::notAFile: return "제안한 뒤 파일이 링크나 폴더로 바뀌어 옮기지 않았어요.";
        case Case::notAFolder: return "옮길 곳이 폴더가 아니라 파일이어서 옮기지 않았어요.";
        case Case::stillDownloading: return "아직 내려받는 중인 파일이에요.";
        case Case::outsideWatchedFolders: return "지켜보는 폴더 밖으로는 옮길 수 없어요.";
        case Case::changedSinceMove: return "옮긴 뒤 파일이 바뀌어 되돌리지 않았어요.";
        case Case::alreadyDecided: return "이미 처리한 제안이에요.";
        case Case::io: return std::string("파일을 옮기지 못했어요: ") + std::strerror(code_);
    }
    return {};
}

namespace FileMove {

namespace {

[[noreturn]] void fail(int code, const std::string& what) {
    if (code == ENOENT) throw FileFilingError(FileFilingError::Case::noSuchFile, what);
    throw FileFilingError::io(code, what);
}

std::int64_t nanos(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Moved identityOf(const std::string& path, const struct stat& st) {
    return {path, static_cast<std::int64_t>(st.st_size), nanos(st.st_mtim)};
}

// A rename that fails with EEXIST instead of replacing. File systems without
// that mode get a hard link, which refuses an existing name the same way.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return err;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int e = errno;
        ::unlink(to.c_str());
        return e;
    }
    return 0;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Puts `from` in `folder` under the first free numbered name.
std::string placeWithoutReplacing(const std::string& from, const std::string& folder, const std::string& name) {
    for (int n = 1;; ++n) {
        const std::string dest = (std::filesystem::path(folder) / numbered(name, n)).string();
        const int err = renameNoReplace(from, dest);
        if (err == 0) return dest;
        if (err != EEXIST && err != ENOTEMPTY) {
            errno = err;
            return {};
        }
        if (n > 100000) {
            errno = EEXIST;
            return {};
        }
    }
}

std::string copyAcross(const std::string& from, const std::string& folder, const std::string& name) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(errno, from);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errno : EXDEV;
        ::close(in);
        fail(e, from);
    }
    std::string temp;
    int out = -1;
    for (int attempt = 0; out < 0 && attempt < 100; ++attempt) {
        temp = (std::filesystem::path(folder) / ("." + name + "." + Crypto::uuidString() + ".partial")).string();
        out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const int e = errno;
        ::close(in);
        fail(e, folder);
    }
    auto abandon = [&](int e) {
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        fail(e, temp);
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                abandon(errno);
            }
            done += put;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::fchmod(out, st.st_mode & 07777);
    ::futimens(out, times);
    if (::fsync(out) != 0) abandon(errno);
    ::close(in);
    if (::close(out) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        fail(e, temp);
    }
    const std::string dest = placeWithoutReplacing(temp, folder, name);
    if (dest.empty()) {
        const int e = errno;
        ::unlink(temp.c_str());
        fail(e, folder);
    }
    syncFolder(folder);
    // The copy is safely in place; only now may the original go.
    if (::unlink(from.c_str()) != 0 && errno != ENOENT) {
        const int e = errno;
        ::unlink(dest.c_str());
        fail(e, from);
    }
    return dest;
}

}  // namespace

std::string numbered(const std::string& name, int n) {
    if (n < 2) return name;
    const std::string ext = PathText::extension(name);
    if (ext.empty()) return name + " (" + std::to_string(n) + ")";
    return name.substr(0, name.size() - ext.size() - 1) + " (" + std::to_string(n) + ")." + ext;
}

std::optional<Moved> identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityOf(path, st);
}

Moved move(const std::string& from, const std::string& folder, const std::optional<std::string>& preferredName) {
    // A file standing where the folder should be is left alone, and the
    // user is told so rather than given the system's English error text.
    struct stat place {};
    if (::stat(folder.c_str(), &place) == 0 && !S_ISDIR(place.st_mode))
        throw FileFilingError(FileFilingError::Case::notAFolder, folder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) fail(ec.value(), folder);
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) fail(errno, from);

    // The preferred name comes from stored rows: only its last component is a
    // name, so "../x" or an absolute path can never lead out of `folder`.
    std::string name = preferredName ? PathText::lastComponent(*preferredName) : std::string();
    if (name.empty() || name == "." || name == ".." || name == "/") name = PathText::lastComponent(from);
    std::string dest = placeWithoutReplacing(from, folder, name);
    if (dest.empty()) {
        if (errno != EXDEV) fail(errno, from);
        dest = copyAcross(from, folder, name);
    } else {
        syncFolder(folder);
    }
    struct stat st {};
    if (::stat(dest.c_str(), &st) != 0) fail(errno, dest);
    return identityOf(dest, st);
}

bool stillBeingWritten(const std::string& path, std::chrono::milliseconds settle) {
    struct stat sibling {};
    for (const char* suffix : {".part", ".crdownload"})
        if (::lstat((path + suffix).c_str(), &sibling) == 0) return true;
    if (path.ends_with(".part") || path.ends_with(".crdownload")) return true;
    const auto first = identity(path);
    if (!first) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) return true;
    if (settle.count() <= 0) return false;
    std::this_thread::sleep_for(settle);
    const auto second = identity(path);
    return second && (second->size != first->size || second->modifiedNs != first->modifiedNs);
}

}  // namespace FileMove
}  // namespace tessaloom
