#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"

#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaloom {
namespace fs = std::filesystem;

CodexAuthStore::CodexAuthStore(fs::path fileURL, std::chrono::milliseconds lockPatience)
    : fileURL_(std::move(fileURL)), lockPatience_(lockPatience) {}

fs::path CodexAuthStore::defaultURL() {
    if (const char* v = std::getenv("TESSALOOM_CODEX_AUTH"); v && *v) return v;
    return TLDatabase::defaultDirectory() / "codex-auth.json";
}

std::optional<CodexTokens> CodexAuthStore::load() const {
    std::ifstream in(fileURL_, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return CodexTokens::decode(text.str());
}

void CodexAuthStore::save(const CodexTokens& tokens) const { AtomicFile::write(fileURL_, tokens.encoded()); }

void CodexAuthStore::clear() const {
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
