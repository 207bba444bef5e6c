#pragma once
#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace tessaloom::CredentialFiles {

// Whether a file with more than one name is a second name of a file in one
// of the home folder's credential places (keys, cloud and package tokens,
// keyrings) or in one of `ownData` (the program's database, library and
// settings), which no rule on names sees: its device and inode tell. The
// library's imports, the chat's folder tools and the window's document all
// ask alike. Give only a regular file's numbers whose link count is above one.
// Links in the places count by what they point to. The answer fails closed:
// a folder that cannot be read, a link to the home folder or above it, or
// places too large to walk make it "a second name". The places' folders are
// kept between calls and read again only when their stamp moved, so a call
// costs about a stat per folder.
bool isSecondName(dev_t device, ino_t inode, const std::filesystem::path& home,
                  const std::vector<std::filesystem::path>& ownData);

}  // namespace tessaloom::CredentialFiles
