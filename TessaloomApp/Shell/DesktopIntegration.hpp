#pragma once
#include <filesystem>
#include <string>

namespace tessaloom::DesktopIntegration {

// Makes the program known to the user's desktop: a launcher entry (also the
// handler of ombrik: addresses) with its icon, and, the first time only, the
// login item, which the user may delete to stop starting at login. Existing
// files are rewritten only when they point at another program path.
struct Result {
    std::filesystem::path desktopEntry;
    std::filesystem::path autostartEntry;
    std::filesystem::path icon;
};
Result install(const std::filesystem::path& executable, const std::filesystem::path& iconSource, bool firstLaunch);

std::string desktopEntryText(const std::filesystem::path& executable, bool loginItem);

}  // namespace tessaloom::DesktopIntegration
