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
bool isSecondName(dev_t device, ino_t inode, const std::filesystem::path& home,
                  const std::vector<std::filesystem::path>& ownData);

}  // namespace tessaloom::CredentialFiles
