#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Moving the user's files without ever replacing one: the platform's move
// overwrites a file that appeared at the destination after it was chosen.
namespace tessaloom::FileMove {

struct Moved {
    std::string path;              // where the file now is
    std::int64_t size = 0;         // as it arrived there
    std::int64_t modifiedNs = 0;   // modification time, nanoseconds since 1970
};

// Moves `from` into `folder` (created with its parents when missing) under
// the last component of `preferredName` or its own name, taking "name (2).ext", "name (3).ext", …
// while a name is taken. On one file system a rename that refuses to replace;
// across file systems a copy into a new temporary file, flushed to disk, put
// in place without replacing, and only then the source removed. Throws
// FileFilingError; nothing at the destination is ever overwritten.
Moved move(const std::string& from, const std::string& folder, const std::optional<std::string>& preferredName);

// The name with " (n)" before its extension; n below 2 gives the name itself.
std::string numbered(const std::string& name, int n);

// Size and modification time of a file, following links; none when absent.
std::optional<Moved> identity(const std::string& path);

// True while a download is still arriving: a ".part" or ".crdownload"
// sibling, an empty placeholder, or a size or time that changes within
// `settle`.
bool stillBeingWritten(const std::string& path, std::chrono::milliseconds settle);

}  // namespace tessaloom::FileMove
