#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

typedef struct _GSettingsBackend GSettingsBackend;

// The program's GNOME Shell extension (Resources/GnomeShell), which tells
// the collectors which window is in front. It is installed for the user
// alone, beside the extensions the user installed, and enabled in the
// Shell's settings; the Shell loads it at the next login.
//
// The settings are the desktop's own unless a store is given.
namespace tessaloom::Wayland::GnomeExtension {

inline constexpr std::string_view uuid = "window-watch@app.ombrik.com";

// $XDG_DATA_HOME (else ~/.local/share)/gnome-shell/extensions/<uuid>; none
// without either.
std::optional<std::filesystem::path> installedFolder();

// The shipped copy among the program's resources; none when it is missing.
std::optional<std::filesystem::path> shippedFolder();

enum class State {
    unavailable,  // the Shell's settings are not installed: not a GNOME system
    absent,       // neither installed nor enabled
    disabled,     // installed but not enabled
    enabled,      // installed and enabled (loaded from the next login on)
};
State state(GSettingsBackend* settings = nullptr);

// Copies the shipped extension into the user's folder, replacing an older
// copy whole, allows the running program alone to ask it, and enables it; false when the files could not be written or
// the Shell's settings are not there (nothing is enabled then).
bool install(const std::filesystem::path& shipped, GSettingsBackend* settings = nullptr);

// Disables the extension and removes its folder; true once neither is left.
bool remove(GSettingsBackend* settings = nullptr);

}  // namespace tessaloom::Wayland::GnomeExtension
