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

}  // namespace tessaloom::Paths
