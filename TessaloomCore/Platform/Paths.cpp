#include "TessaloomCore/Platform/Paths.hpp"

#include <cerrno>
#include <cstdlib>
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

fs::path writtenEntry(std::string_view text, const fs::path& base) {
    if (text.empty()) return {};
    fs::path path(text);
    if (path.is_relative()) path = base / path;
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

fs::path realEntry(const fs::path& written) {
    if (!written.has_relative_path()) return written;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(written.parent_path(), ec);
    if (ec) return {};
    return folder / written.filename();
}

fs::path resolvedEntry(const fs::path& written) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(written, ec);
    if (ec) return {};
    return real;
}

bool nameable(std::string_view text) { return text.find('\0') == std::string_view::npos; }

bool within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

Removal removeEntry(const fs::path& entry) {
    std::error_code ec;
    const auto status = fs::symlink_status(entry, ec);
    if (status.type() == fs::file_type::not_found) return Removal::absent;
    if (ec) return Removal::failed;
    fs::remove_all(entry, ec);
    return ec ? Removal::failed : Removal::removed;
}

}  // namespace tessaloom::Paths
