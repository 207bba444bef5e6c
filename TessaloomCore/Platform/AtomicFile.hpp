#pragma once
#include <filesystem>
#include <string_view>

namespace tessaloom::AtomicFile {

// Writes the bytes as the file's new content in one step: a uniquely named
// temporary file in the same folder (". name . UUID .tmp", mode 0600) is
// written, flushed and renamed over the file, so a reader sees the old or
// the new content, never a part. The folder is created (0700) when missing,
// and the file ends with mode 0600. Throws std::filesystem::filesystem_error;
// a failed write leaves the previous file as it was and no temporary file.
void write(const std::filesystem::path& file, std::string_view bytes);

}  // namespace tessaloom::AtomicFile
