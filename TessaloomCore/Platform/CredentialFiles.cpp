#include "TessaloomCore/Platform/CredentialFiles.hpp"

#include <sys/stat.h>

namespace tessaloom::CredentialFiles {

namespace fs = std::filesystem;

bool isSecondName(dev_t device, ino_t inode, const fs::path& home, const std::vector<fs::path>& ownData) {
    // A walk that meets more entries than this gives up: a home folder's
    // credential places and the program's data hold far fewer.
    constexpr std::size_t kVisited = 4000;
    std::vector<fs::path> places;
    if (!home.empty())
        for (const char* place : {".ssh", ".gnupg", ".aws", ".azure", ".kube", ".docker", ".password-store",
                                  ".config/gh", ".config/gcloud", ".config/rclone", ".local/share/keyrings", ".netrc",
                                  ".git-credentials", ".pgpass", ".npmrc", ".pypirc"})
            places.push_back(home / place);
    for (const auto& own : ownData)
        if (!own.empty()) places.push_back(own);
    std::size_t visited = 0;
    const auto same = [&](const fs::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device &&
               info.st_ino == inode;
    };
    // The places and what lies directly in them first: the database and the
    // settings file are found however many files the library folder holds.
    for (const bool deep : {false, true})
        for (const auto& place : places) {
            if (!deep && same(place)) return true;
            std::error_code ec;
            if (deep) {
                fs::recursive_directory_iterator it(place, fs::directory_options::skip_permission_denied, ec);
                for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                    if (++visited > kVisited) return false;
                    if (it.depth() > 0 && same(it->path())) return true;
                }
            } else {
                fs::directory_iterator it(place, fs::directory_options::skip_permission_denied, ec);
                for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
                    if (++visited > kVisited) return false;
                    if (same(it->path())) return true;
                }
            }
        }
    return false;
}

}  // namespace tessaloom::CredentialFiles
