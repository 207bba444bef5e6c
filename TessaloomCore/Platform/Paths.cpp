#include "TessaloomCore/Platform/Paths.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tessaloom::Paths {
namespace fs = std::filesystem;

namespace {
fs::path xdg(const char* variable, const char* fallback) {
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return home() / fallback;
}
}  // namespace

fs::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }
fs::path configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }

void createPrivateDirectories(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) createPrivateDirectories(parent);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw fs::filesystem_error("cannot create folder", folder, std::error_code(errno, std::generic_category()));
    if (!fs::is_directory(folder, ec))
        throw fs::filesystem_error("not a folder", folder, std::make_error_code(std::errc::not_a_directory));
}

namespace {

bool inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The entry a stored path names, with its folder's links resolved, when it
// lies strictly inside one of `roots` (already canonical); the entry itself
// is not followed.
std::optional<fs::path> confinedEntry(const std::string& text, const std::vector<fs::path>& roots) {
    std::error_code ec;
    const fs::path path(text);
    const fs::path name = path.filename();
    const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec || name.empty() || name == "." || name == ".." ||
        std::ranges::none_of(roots, [&](const fs::path& r) { return inside(parent, r); }))
        return std::nullopt;
    return parent / name;
}

std::vector<fs::path> canonicalRoots(const std::vector<fs::path>& folders) {
    std::vector<fs::path> roots;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::path root = fs::canonical(folder, ec);
        if (!ec) roots.push_back(std::move(root));
    }
    return roots;
}

}  // namespace

RemovedFiles removeFilesInside(const std::vector<std::string>& paths, const std::vector<fs::path>& folders) {
    const auto roots = canonicalRoots(folders);
    RemovedFiles out;
    for (const std::string& text : paths) {
        const auto entry = confinedEntry(text, roots);
        if (!entry) {
            ++out.skipped;
            continue;
        }
        std::error_code ec;
        auto status = fs::symlink_status(*entry, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        if (fs::remove(*entry, ec) && !ec) ++out.removed;
    }
    return out;
}

Removal removeInside(const std::string& text, const std::vector<fs::path>& folders) {
    const auto entry = confinedEntry(text, canonicalRoots(folders));
    if (!entry) return Removal::outside;
    std::error_code ec;
    const auto status = fs::symlink_status(*entry, ec);
    if (status.type() == fs::file_type::not_found) return Removal::absent;
    if (ec) return Removal::failed;
    fs::remove_all(*entry, ec);
    return ec ? Removal::failed : Removal::removed;
}

}  // namespace tessaloom::Paths
