// History of git repositories inside the connected folders, read through
// the system's git with a configuration no repository can change.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <chrono>

namespace tessaloom {
namespace fs = std::filesystem;
namespace {

constexpr auto kGitTimeLimit = std::chrono::seconds(15);
constexpr std::size_t kGitOutputBytes = 24000;

ChatToolError gitFailed() {
    return ChatToolError::unavailable("Git 자료를 읽지 못했습니다. 저장소 경로와 커밋을 확인하세요.");
}

ChatToolError badRevision() { return ChatToolError::unavailable("커밋 SHA와 상대 파일 경로가 필요합니다."); }

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7f;
    });
}

ChatToolOutput gitOutput(const fs::path& root, const std::string& commit, const std::string& file,
                         const std::string& text) {
    return ChatTools::output({{"git:" + root.string() + ":" + commit + ":" + file,
                               "Git · " + root.filename().string(), root.string(), text}});
}

}  // namespace

std::string ChatTools::git(const fs::path& root, const std::vector<std::string>& arguments, std::stop_token stop) {
    throwIfCancelled(stop);
    // A repository's own configuration may name programs (signature
    // checkers, hooks, file-system monitors, pagers, diff and text
    // converters); the settings below and the tools' own flags keep every
    // one of them from running, and the replaced environment keeps the
    // user's global and system configuration out.
    ChildProcessOptions options;
    options.executable = "/usr/bin/git";
    options.arguments = {"--no-pager", "-c", "core.fsmonitor=false",     "-c", "log.showSignature=false",
                         "-c",         "core.hooksPath=/dev/null", "-C", root.string()};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {"PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                           "GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0"};
    options.pipeInput = false;

    ChildProcess child(options);
    const auto deadline = std::chrono::steady_clock::now() + kGitTimeLimit;
    std::string kept;
    try {
        // The pipe is drained to the end so git never blocks on it; only the
        // first bytes are kept.
        while (auto piece = child.readSome(deadline, stop)) {
            if (kept.size() < kGitOutputBytes) kept.append(*piece, 0, kGitOutputBytes - kept.size());
        }
    } catch (const ProcessError&) {
        child.terminate();
        child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        throw gitFailed();
    }
    const int status = child.wait(deadline);
    throwIfCancelled(stop);
    if (status != 0) throw gitFailed();
    return Text::sanitizedUTF8(kept);
}

namespace {

// The connected repository root named by `path`: git must agree that this
// very folder is the top of its work tree.
fs::path repositoryRoot(const ChatTools& tools, const std::string& path) {
    if (hasControlCharacter(path)) throw gitFailed();
    const auto root = tools.allowedURL(path);
    const auto top = Text::trimmed(ChatTools::git(root, {"rev-parse", "--show-toplevel"}, tools.access().stop));
    if (tools.allowedURL(top) != root) throw ChatToolError::unavailable("연결 범위에 포함된 저장소 루트를 지정하세요.");
    return root;
}

}  // namespace

ChatToolOutput ChatTools::inspectRepository(const std::string& path) const {
    const auto root = repositoryRoot(*this, path);
    const auto text = git(root,
                          {"log", "-30", "--date=iso-strict", "--format=%H%n%an <%ae>%n%ad%n%s", "--stat",
                           "--no-ext-diff", "--no-textconv"},
                          access_.stop);
    return gitOutput(root, "history", "", text);
}

ChatToolOutput ChatTools::readRevision(const std::string& path, const std::string& commit,
                                       const std::string& file) const {
    const bool sha = commit.size() >= 40 && commit.size() <= 64 &&
                     std::all_of(commit.begin(), commit.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
    if (!sha || file.empty() || file.starts_with('/') || hasControlCharacter(file)) throw badRevision();
    const auto root = repositoryRoot(*this, path);
    const auto target = allowedURL((root / file).string());
    if (!target.native().starts_with(root.native() + "/")) throw ChatToolError::unavailable("저장소 밖의 파일입니다.");
    const auto text = git(root, {"show", "--no-ext-diff", "--no-textconv", commit + ":" + file}, access_.stop);
    // A key once committed under an ordinary name is still a key.
    if (LibraryStore::holdsPrivateKey(text))
        throw ChatToolError::unavailable("연결한 자료 범위를 벗어나거나 인증 정보가 포함된 경로입니다.");
    return gitOutput(root, commit, file, text);
}

}  // namespace tessaloom
