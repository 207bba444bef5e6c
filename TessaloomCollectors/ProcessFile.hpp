#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace tessaloom::ProcessFile {

// What one of a process's files under /proc holds, at most `limit` bytes.
// The process may end between the file's opening and its reading, and the
// kernel then answers the read with an error: that reads as a process gone,
// an empty text, never as an exception (a stream's buffer throws there).
std::string read(const std::filesystem::path& file, std::size_t limit = 256 * 1024);

// The same from a file already open; the descriptor stays open.
std::string read(int fd, std::size_t limit = 256 * 1024);

}  // namespace tessaloom::ProcessFile
