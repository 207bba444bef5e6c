#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace tessaloom::DesktopIntegration {

// Makes the program known to the user's desktop: a launcher entry (also the
// handler of ombrik: addresses) with its icon. The login item is made only
// when the user allows it (`setLoginItem`); an existing one is kept pointing
// at this program. Existing files are rewritten only when they point at
// another program path.
struct Result {
    std::filesystem::path desktopEntry;
    std::filesystem::path autostartEntry;
    std::filesystem::path icon;
};
Result install(const std::filesystem::path& executable, const std::filesystem::path& iconSource);

// The autostart entry that starts the program at login.
std::filesystem::path loginItemEntry();
// Whether the program starts at login: its autostart entry is there.
bool loginItemInstalled();
// Writes (on) or removes (off) the login item for `executable`; throws
// std::exception with the reason when it cannot.
void setLoginItem(const std::filesystem::path& executable, bool on);
// Writes the login item for `executable`; false (and logged) when it cannot.
bool installLoginItem(const std::filesystem::path& executable);
// Deletes the login item; true when none is left (also when there was none).
bool removeLoginItem();

// The count the launcher shows on the program's icon (docks and task
// managers that follow the launcher-entry signal); none at 0. A signal: it
// waits for no answer.
void showLauncherCount(std::int64_t count);

std::string desktopEntryText(const std::filesystem::path& executable, bool loginItem);

}  // namespace tessaloom::DesktopIntegration
