#pragma once
#include <filesystem>
#include <string>
#include <string_view>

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

// The entry a stored path names, as written: made absolute against `base`
// (an absolute folder), its `.` and `..` taken as they stand, without a
// trailing separator. Empty for empty text.
std::filesystem::path writtenEntry(std::string_view text, const std::filesystem::path& base);

// Where that entry really lies: the links among its folders resolved, the
// entry itself not followed (a link stays the link). Empty when its folders
// cannot be resolved.
std::filesystem::path realEntry(const std::filesystem::path& written);

// Where the entry leads: every link on the way resolved, its own included.
// Empty when they cannot be resolved.
std::filesystem::path resolvedEntry(const std::filesystem::path& written);

// Whether the file system can name `text` as written: a NUL ends a name
// there, and what lies past it would be dropped.
bool nameable(std::string_view text);

// Whether `path` is `folder` or lies inside it, name by name; both in the
// forms the two above give.
bool within(const std::filesystem::path& path, const std::filesystem::path& folder);

// What became of an entry handed to `removeEntry`.
enum class Removal { removed, absent, failed };
// Deletes the file, link or folder (with all it holds; no link inside is
// followed) at `entry`, which the caller has judged. Never throws.
Removal removeEntry(const std::filesystem::path& entry);

}  // namespace tessaloom::Paths
