#include "TessaloomCollectors/ProcessFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tessaloom::ProcessFile {

std::string read(const std::filesystem::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text = read(fd, limit);
    ::close(fd);
    return text;
}

std::string read(int fd, std::size_t limit) {
    std::string text(limit, '\0');
    std::size_t size = 0;
    while (size < limit) {
        const ssize_t n = ::read(fd, text.data() + size, limit - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    text.resize(size);
    return text;
}

}  // namespace tessaloom::ProcessFile
