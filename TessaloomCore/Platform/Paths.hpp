#pragma once
#include <filesystem>

namespace tessaloom::Paths {

// The user's home folder ($HOME, else the password database entry).
std::filesystem::path home();

// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
std::filesystem::path dataHome();

// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config.
std::filesystem::path configHome();

// Creates the folder and every missing parent with mode 0700 (user data is
// private); folders that already exist keep their mode. Throws
// std::filesystem::filesystem_error on failure.
void createPrivateDirectories(const std::filesystem::path& folder);

}  // namespace tessaloom::Paths
