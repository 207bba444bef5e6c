#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

typedef struct _GSettingsBackend GSettingsBackend;

// The program's GNOME Shell extension (Resources/GnomeShell), which tells
// the collectors which window is in front. It is installed for the user
// alone, beside the extensions the user installed, and enabled in the
// Shell's settings; the Shell loads it at the next login.
//
// The shipped copy holds the watch itself (watch.js) and one form of the
// extension per kind of Shell: "shell-43" for GNOME 43 and 44, which load
// extensions as scripts, and "shell-45" for GNOME 45 on, which load them as
// modules. The user's folder gets the watch and the form of the Shell that
// runs.
//
// The settings are the desktop's own unless a store is given.
namespace tessaloom::Wayland::GnomeExtension {

inline constexpr std::string_view uuid = "window-watch@app.ombrik.com";

// $XDG_DATA_HOME (else ~/.local/share)/gnome-shell/extensions/<uuid>; none
// without either.
std::optional<std::filesystem::path> installedFolder();

// The shipped copy among the program's resources; none when it is missing.
std::optional<std::filesystem::path> shippedFolder();

// The major version of GNOME Shell (43 for "43.9"): the running Shell's as it
// says on the session bus, else the installed program's; none when neither
// tells.
std::optional<int> shellVersion();

// The folder of the shipped copy that holds the form a Shell of this major
// version loads; none for a Shell older than 43.
std::optional<std::string_view> formFor(int shellMajor);

// Writes the watch and the form for that Shell into `folder` (made when
// missing); false when the shipped copy lacks either or a file could not be
// written.
bool assemble(const std::filesystem::path& shipped, int shellMajor, const std::filesystem::path& folder);

enum class State {
    unavailable,  // the Shell's settings are not installed: not a GNOME system
    absent,       // neither installed nor enabled
    disabled,     // installed but not enabled
    enabled,      // installed and enabled (loaded from the next login on)
};
State state(GSettingsBackend* settings = nullptr);

// What the running Shell says of the extension.
enum class Loaded {
    unknown,    // no Shell answers on the session bus
    notLoaded,  // the Shell does not run it (installed or enabled since the last login, or not at all)
    running,
    off,        // the Shell ran it and switched it off (the user in GNOME's Extensions, or over the lock screen)
    failed,     // the Shell tried and refused it (an error, or a Shell version it does not name)
};
Loaded loaded();

// Whether the user switched every extension of their own off
// ("disable-user-extensions"): the Shell then loads none, ours included.
bool userExtensionsDisabled(GSettingsBackend* settings = nullptr);

// What the desktop says of it, as the screens and the collectors' notice show them.
struct Status {
    State state = State::unavailable;
    Loaded loaded = Loaded::unknown;
    bool userExtensionsDisabled = false;
    // The installed copy answers this program (its list of allowed programs
    // names it); a copy another OMBRIK installed does not.
    bool allowsThisProgram = false;

    // Installed and enabled, but the Shell does not run it (nor has refused
    // it): until the next login.
    bool waitingForLogin() const {
        return state == State::enabled && (loaded == Loaded::notLoaded || loaded == Loaded::unknown) &&
               !userExtensionsDisabled;
    }
    bool operator==(const Status&) const = default;
};
Status status(GSettingsBackend* settings = nullptr);

// Watches for a change of what status() reads until `stop` is requested:
// the Shell's word that the extension's state changed, a change of the
// Shell's extension switches in its settings, and the installed copy
// appearing or going. `changed` runs on the calling
// thread, once as soon as the watch is in place (so that nothing since the
// caller's last read is missed) and then at every change. Waits for the bus.
void watch(std::stop_token stop, const std::function<void()>& changed, GSettingsBackend* settings = nullptr);

// Copies the shipped extension, in the form of the Shell that runs (or of
// the version given), into the user's folder, replacing an older copy whole,
// allows the running program alone to ask it, and enables it; false when the
// Shell's version is unknown or older than 43, the files could not be
// written, or the Shell's settings are not there (nothing is enabled then).
bool install(const std::filesystem::path& shipped, GSettingsBackend* settings = nullptr);
bool install(const std::filesystem::path& shipped, int shellMajor, GSettingsBackend* settings = nullptr);

// Disables the extension and removes its folder; true once neither is left.
bool remove(GSettingsBackend* settings = nullptr);

}  // namespace tessaloom::Wayland::GnomeExtension
