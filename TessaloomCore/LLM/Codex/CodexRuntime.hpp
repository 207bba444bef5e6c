#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The user's installed Codex command-line program: where it is looked for,
// the search path its child processes get, and its version.
namespace tessaloom::CodexRuntime {

// The absolute entries of $PATH in order, then ~/.local/bin and
// /usr/local/bin. Relative entries are never searched: they would make the
// program found depend on whatever folder the application was started in.
std::vector<std::string> paths();

// The first executable "codex" along `paths()`. Throws
// ChatToolError::unavailable when there is none.
std::filesystem::path executableURL();

// Runs "codex --version" in a private temporary home and returns the second
// word of its output when it exits with status 0 within the deadline; else
// nothing. Blocks; never throws.
std::optional<std::string> clientVersion(std::chrono::milliseconds deadline = std::chrono::seconds(10));

// The environment of every Codex child: PATH, HOME and CODEX_HOME, nothing
// else of the application's own.
std::vector<std::string> childEnvironment(const std::filesystem::path& codexHome);

// A new private folder ("prefix" + UUID, mode 0700) in the temporary folder.
std::filesystem::path makePrivateTemporaryFolder(const std::string& prefix);

}  // namespace tessaloom::CodexRuntime
