#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace tessaloom::CredentialFiles {

// What the places tell of one file: not a second name of anything in them,
// a second name, or perhaps one, where a folder of them could not be read.
struct Answer {
    enum class Is { no, yes, unknown };
    Is is = Is::no;
    // For `unknown`: the first such folder met, the one the user can open:
    // of a path that could not be followed, the first folder on its way
    // (links followed) that this user may not enter.
    std::filesystem::path unreadable;

    // Whether the file is to be refused.
    explicit operator bool() const { return is != Is::no; }
};

// Whether a file with more than one name is a second name of a file in one
// of the home folder's credential places (keys, cloud and package tokens,
// keyrings) or in one of `ownData` (the program's database, library and
// settings), which no rule on names sees: its device and inode tell. The
// library's imports, the chat's folder tools and the window's document all
// ask alike. Give only a regular file's status whose link count is above one.
// Links in the places count by what they point to. The answer fails closed:
// a link to the home folder or above it, or places too large to walk make it
// "a second name"; a folder that cannot be read makes it "perhaps one",
// unless the folder is another's, closed to this user, and the file is the
// user's own. The places' folders are kept between calls and read again
// only when their stamp moved, so a call costs about a stat per folder.
Answer isSecondName(const struct stat& file, const std::filesystem::path& home,
                    const std::vector<std::filesystem::path>& ownData);

}  // namespace tessaloom::CredentialFiles
