#include "TessaloomCore/Platform/AtomicFile.hpp"

#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/Paths.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tessaloom::AtomicFile {
namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const char* what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}
}  // namespace

void write(const fs::path& file, std::string_view bytes, Access access) {
    const bool ownerOnly = access == Access::owner;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (ownerOnly) Paths::createPrivateDirectories(folder);
    else fs::create_directories(folder);
    const fs::path temp = folder / ("." + file.filename().string() + "." + Crypto::uuidString() + ".tmp");

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) fail("cannot create temporary file", temp, errno);
    auto abandon = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(what, temp, err);
    };
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write temporary file", errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) abandon("cannot flush temporary file", errno);
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail("cannot replace file", file, err);
    }
    if (ownerOnly && ::chmod(file.c_str(), 0600) != 0) fail("cannot set file permissions", file, errno);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tessaloom::AtomicFile
