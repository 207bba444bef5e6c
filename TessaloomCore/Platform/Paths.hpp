#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

struct RemovedFiles {
    std::int64_t removed = 0;
    std::int64_t skipped = 0;  // outside every folder given
    bool operator==(const RemovedFiles&) const = default;
};
// Deletes the regular files among `paths` whose real location lies inside
// one of `folders`: a stored path never makes us delete a file of the
// user's. A link is deleted as a link, never followed. Never throws.
RemovedFiles removeFilesInside(const std::vector<std::string>& paths, const std::vector<std::filesystem::path>& folders);

// What became of a path handed to `removeInside`.
enum class Removal { removed, absent, outside, failed };
// Deletes the file, link or folder (with all it holds; no link inside is
// followed) at `path` when its real location lies strictly inside one of
// `folders`. Never throws.
Removal removeInside(const std::string& path, const std::vector<std::filesystem::path>& folders);

}  // namespace tessaloom::Paths
