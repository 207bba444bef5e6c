#pragma once
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/Platform/FileLock.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace tessaloom {

class SecretVault;

// Where the ChatGPT sign-in is kept: in the Secret Service like every other
// secret, or in a file (mode 0600, replaced whole on every save) where
// $TESSALOOM_CODEX_AUTH names one. A lock file beside `fileURL` guards a
// token refresh, which reads, refreshes and writes as one step.
class CodexAuthStore {
public:
    // The sign-in file `fileURL`.
    explicit CodexAuthStore(std::filesystem::path fileURL,
                            std::chrono::milliseconds lockPatience = std::chrono::seconds(30));
    // The vault's item `kSecretAccount`; `fileURL` places the lock file and
    // names the file an older version kept the tokens in.
    CodexAuthStore(std::shared_ptr<SecretVault> vault, std::filesystem::path fileURL,
                   std::chrono::milliseconds lockPatience = std::chrono::seconds(30));

    static constexpr const char* kSecretAccount = "codex-auth";

    // $TESSALOOM_CODEX_AUTH when set and not empty, else "codex-auth.json"
    // in the application data folder. Creates nothing.
    static std::filesystem::path defaultURL();
    // The program's store: the file $TESSALOOM_CODEX_AUTH names, else the
    // vault, into which the tokens of an older version's file are moved
    // first (`moveFileIntoVault`). While they cannot be moved, the file
    // stays the store, so the sign-in is neither lost nor duplicated.
    static CodexAuthStore standard(std::shared_ptr<SecretVault> vault);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    std::filesystem::path lockURL() const { return fileURL_.string() + ".lock"; }
    bool inVault() const { return vault_ != nullptr; }

    // Vault stores only: stores the tokens of the file at `fileURL` in the
    // vault and deletes the file once the vault gives the same tokens back.
    // True when no file is left to move (none, moved, or not a sign-in);
    // false, with the file untouched and the reason logged, when the vault
    // failed. Newer tokens already in the vault are kept.
    bool moveFileIntoVault() const;

    // The stored tokens, or nothing when they are missing or unreadable (a
    // vault that cannot answer is logged).
    std::optional<CodexTokens> load() const;
    // Replaces the tokens in one step; throws std::filesystem::filesystem_error
    // or SecretVaultError.
    void save(const CodexTokens& tokens) const;
    // Deletes the tokens when they exist; the lock file stays.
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

    std::shared_ptr<SecretVault> vault_;
    std::filesystem::path fileURL_;
    std::chrono::milliseconds lockPatience_;
};

}  // namespace tessaloom
