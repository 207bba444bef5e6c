#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"

#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaloom {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CodexAuthStore::CodexAuthStore(fs::path fileURL, std::chrono::milliseconds lockPatience)
    : fileURL_(std::move(fileURL)), lockPatience_(lockPatience) {}

CodexAuthStore::CodexAuthStore(std::shared_ptr<SecretVault> vault, fs::path fileURL,
                               std::chrono::milliseconds lockPatience)
    : vault_(std::move(vault)), fileURL_(std::move(fileURL)), lockPatience_(lockPatience) {}

fs::path CodexAuthStore::defaultURL() {
    if (const char* v = std::getenv("TESSALOOM_CODEX_AUTH"); v && *v) return v;
    return TLDatabase::defaultDirectory() / "codex-auth.json";
}

CodexAuthStore CodexAuthStore::standard(std::shared_ptr<SecretVault> vault) {
    if (const char* v = std::getenv("TESSALOOM_CODEX_AUTH"); v && *v) return CodexAuthStore(defaultURL());
    CodexAuthStore store(std::move(vault), defaultURL());
    if (!store.moveFileIntoVault()) return CodexAuthStore(store.fileURL());
    return store;
}

bool CodexAuthStore::moveFileIntoVault() const {
    std::error_code ec;
    if (!vault_ || !fs::is_regular_file(fileURL_, ec)) return true;
    const auto text = fileText(fileURL_);
    const auto fromFile = text ? CodexTokens::decode(*text) : std::nullopt;
    if (!fromFile) return true;  // no sign-in to move; the file is left as it is
    try {
        withExclusiveLock([&] {
            const auto inVault = load();
            if (!inVault || inVault->lastRefresh < fromFile->lastRefresh) vault_->store(kSecretAccount, fromFile->encoded());
            const auto back = vault_->read(kSecretAccount);
            const auto kept = back ? CodexTokens::decode(*back) : std::nullopt;
            const CodexTokens& expected = inVault && inVault->lastRefresh >= fromFile->lastRefresh ? *inVault : *fromFile;
            if (!kept || kept->encoded() != expected.encoded())
                throw SecretVaultError("비밀 저장소에 저장한 로그인 정보를 다시 읽지 못했습니다");
            fs::remove(fileURL_);
        });
        return true;
    } catch (const std::exception& e) {
        AppLog::write(std::string("ChatGPT 로그인 정보를 비밀 저장소로 옮기지 못해 파일에 그대로 둡니다: ") + e.what());
        return false;
    }
}

std::optional<CodexTokens> CodexAuthStore::load() const {
    if (!vault_) {
        const auto text = fileText(fileURL_);
        return text ? CodexTokens::decode(*text) : std::nullopt;
    }
    try {
        const auto text = vault_->read(kSecretAccount);
        return text ? CodexTokens::decode(*text) : std::nullopt;
    } catch (const SecretVaultError& e) {
        AppLog::write(std::string("ChatGPT 로그인 정보를 읽지 못함: ") + e.what());
        return std::nullopt;
    }
}

void CodexAuthStore::save(const CodexTokens& tokens) const {
    if (vault_)
        vault_->store(kSecretAccount, tokens.encoded());
    else
        AtomicFile::write(fileURL_, tokens.encoded());
}

void CodexAuthStore::clear() const {
    if (vault_) return vault_->erase(kSecretAccount);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(fileURL_, ec))) return;
    fs::remove(fileURL_);
}

FileLock CodexAuthStore::acquireLock(std::stop_token stop) const {
    const fs::path folder = fileURL_.parent_path();
    if (!folder.empty()) Paths::createPrivateDirectories(folder);
    return FileLock::acquire(lockURL(), lockPatience_, std::chrono::milliseconds(100), stop);
}

}  // namespace tessaloom
