#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tessaloom::DesktopSettings {

// What the settings read and change of the desktop session beside the
// program's own settings.

// Whether the program starts at login (the settings' switch), and the
// switch's action: writes or removes the login item only on the user's
// word; the failure's text, none when it worked.
bool launchAtLogin();
std::optional<std::string> setLaunchAtLogin(bool on);
// Where the login item is written.
std::filesystem::path loginItemEntry();

// A notification server answers, so that notices reach the user. Waits for
// the bus: call it off the GUI thread.
bool notificationsReach();

}  // namespace tessaloom::DesktopSettings
