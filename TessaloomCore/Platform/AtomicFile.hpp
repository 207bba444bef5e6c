#pragma once
#include <filesystem>
#include <string_view>

namespace tessaloom::AtomicFile {

// Who may read what is written: the user alone (the program's own data), or
// whoever the user's usual mode (umask) lets, for a copy the user exports,
// which is theirs as any file they save.
enum class Access { owner, usual };

// Writes the bytes as the file's new content in one step: a uniquely named
// temporary file in the same folder (". name . UUID .tmp") is written,
// flushed and renamed over the file, so a reader sees the old or the new
// content, never a part. For the owner alone the folder is created (0700)
// when missing and the file ends with mode 0600; else both take the user's
// usual mode. Throws std::filesystem::filesystem_error; a failed write
// leaves the previous file as it was and no temporary file.
void write(const std::filesystem::path& file, std::string_view bytes, Access access = Access::owner);

}  // namespace tessaloom::AtomicFile
