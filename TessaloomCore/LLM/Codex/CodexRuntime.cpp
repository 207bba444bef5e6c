#include "TessaloomCore/LLM/Codex/CodexRuntime.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaloom::CodexRuntime {
namespace fs = std::filesystem;

std::vector<std::string> paths() {
    std::vector<std::string> out;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    out.push_back((Paths::home() / ".local/bin").string());
    out.push_back("/usr/local/bin");
    return out;
}

fs::path executableURL() {
    for (const auto& folder : paths()) {
        const fs::path candidate = fs::path(folder) / "codex";
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw ChatToolError::unavailable("Codex CLI가 필요합니다. Codex CLI를 설치한 뒤 앱을 다시 실행하세요.");
}

std::vector<std::string> childEnvironment(const fs::path& codexHome) {
    std::string joined;
    for (const auto& p : paths()) joined += (joined.empty() ? "" : ":") + p;
    return {"PATH=" + joined, "HOME=" + Paths::home().string(), "CODEX_HOME=" + codexHome.string()};
}

fs::path makePrivateTemporaryFolder(const std::string& prefix) {
    const fs::path folder = fs::temp_directory_path() / (prefix + Crypto::uuidString());
    Paths::createPrivateDirectories(folder);
    return folder;
}

std::optional<std::string> clientVersion(std::chrono::milliseconds deadline) {
    fs::path home;
    struct RemoveFolder {
        fs::path& folder;
        ~RemoveFolder() {
            std::error_code ec;
            if (!folder.empty()) fs::remove_all(folder, ec);
        }
    } cleanup{home};
    try {
        home = makePrivateTemporaryFolder("tessaloom-codex-version-");
        ChildProcess child(ChildProcessOptions{executableURL(), {"--version"}, childEnvironment(home), std::nullopt, false});
        const auto until = std::chrono::steady_clock::now() + deadline;
        const std::string output = child.readAll(until);
        if (child.wait(until) != 0) return std::nullopt;
        std::vector<std::string> words;
        std::string word;
        for (char c : Text::sanitizedUTF8(output)) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!word.empty()) words.push_back(std::move(word));
                word.clear();
            } else {
                word.push_back(c);
            }
        }
        if (!word.empty()) words.push_back(word);
        if (words.size() < 2) return std::nullopt;
        return words[1];
    } catch (const std::exception&) {
        return std::nullopt;  // the child, if any, is ended and reaped by its destructor
    }
}

}  // namespace tessaloom::CodexRuntime
