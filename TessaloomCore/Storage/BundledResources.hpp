#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tessaloom::BundledResources {

// The resource folder of an installed program: an executable in <prefix>/bin
// with <prefix>/share/ombrik beside it. None when the executable lies anywhere
// else (a build folder).
std::optional<std::filesystem::path> installedFolder(const std::filesystem::path& executable);

// Finds a shipped resource file or folder: `name`, with "." and `extension`
// appended when one is given, inside `subdirectory` when one is given.
// An installed program looks only in its installed folder; any other program
// (started from a build folder) calls `module` and looks only in the folder it
// returns. The two are never both consulted: a build must not pick up stale
// files of an older installed copy, nor an installed copy files of a build.
std::optional<std::filesystem::path> url(std::string_view name,
                                         std::optional<std::string_view> extension,
                                         std::optional<std::string_view> subdirectory,
                                         const std::filesystem::path& executable,
                                         const std::function<std::filesystem::path()>& module);

// The same for the running program: its own executable, and the build's
// resource folder as the module folder.
std::optional<std::filesystem::path> url(std::string_view name,
                                         std::optional<std::string_view> extension = std::nullopt,
                                         std::optional<std::string_view> subdirectory = std::nullopt);

}  // namespace tessaloom::BundledResources
