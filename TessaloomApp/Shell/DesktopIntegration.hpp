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

// The autostart entry that starts the program at login.
std::filesystem::path loginItemEntry();
// Writes the login item for `executable`; false (and logged) when it cannot.
bool installLoginItem(const std::filesystem::path& executable);
// Deletes the login item; true when none is left (also when there was none).
bool removeLoginItem();

std::string desktopEntryText(const std::filesystem::path& executable, bool loginItem);

}  // namespace tessaloom::DesktopIntegration
