#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

// The user's named folders as xdg-user-dirs records them in
// "$XDG_CONFIG_HOME/user-dirs.dirs" (localised names such as "~/다운로드").
namespace tessaloom::UserDirs {

// The folder the file names for `key` ("DOWNLOAD", "DOCUMENTS", …), when it
// names one other than the home folder itself (which is how the file says
// that the user has no such folder).
std::optional<std::filesystem::path> folder(std::string_view key);

// The Downloads folder: the one the file names, else "~/Downloads".
std::filesystem::path downloads();

}  // namespace tessaloom::UserDirs
