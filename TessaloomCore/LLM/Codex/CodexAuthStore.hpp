#pragma once
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/Platform/FileLock.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace tessaloom {

// The sign-in file "codex-auth.json" (mode 0600, replaced whole on every
// save) and the lock file beside it under which a token refresh reads,
// refreshes and writes as one step.
class CodexAuthStore {
public:
    explicit CodexAuthStore(std::filesystem::path fileURL,
                            std::chrono::milliseconds lockPatience = std::chrono::seconds(30));

    // $TESSALOOM_CODEX_AUTH when set and not empty, else "codex-auth.json"
    // in the application data folder. Creates nothing.
    static std::filesystem::path defaultURL();

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path lockURL() const { return fileURL_.string() + ".lock"; }

    // The stored tokens, or nothing when the file is missing or unreadable.
    std::optional<CodexTokens> load() const;
    // Replaces the file in one step; throws std::filesystem::filesystem_error.
    void save(const CodexTokens& tokens) const;
    // Deletes the file when it exists; the lock file stays.
    void clear() const;

    // Runs `body` while holding the lock. A lock that cannot be opened, or
    // that someone keeps past the patience, lets the body run unguarded
    // rather than never. `stop` ends the wait with CancellationError and
    // the body does not run.
    template <class F>
    auto withExclusiveLock(F&& body, std::stop_token stop = {}) const {
        const FileLock lock = acquireLock(stop);
        return std::forward<F>(body)();
    }

private:
    FileLock acquireLock(std::stop_token stop) const;

    std::filesystem::path fileURL_;
    std::chrono::milliseconds lockPatience_;
};

}  // namespace tessaloom
