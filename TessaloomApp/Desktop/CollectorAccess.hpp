#pragma once
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"

namespace tessaloom {
class X11Display;
}

// What the collectors need of the desktop, read and asked for by the screens
// and the phases. Every call but `openSettings` waits on the accessibility
// bus or the compositor (on KDE a first connection loads the program's script
// into KWin and waits for its report): they run on workers, never on the
// screen thread, and the callers take the answer by a queued call.
namespace tessaloom::CollectorAccess {

// Accessibility, whether windows are pictured and who names them, as the
// desktop gives them now, read as the collectors read them. With a display,
// that connection serves the reading (and the next one, while it lives);
// without one, a connection is made for this reading alone.
PermissionGrants read(X11Display& display);
PermissionGrants read();

// The kind of desktop session, which decides how its windows are seen and
// whether they can be pictured: from the environment alone, asking nothing.
enum class Session {
    x11,
    gnome,    // windows seen and pictured through the program's Shell extension
    kwin,     // through the program's script in KWin
    wlroots,  // sway and its kin: windows named by the compositor, pictured only where it pictures one alone
    other,    // a Wayland desktop no adapter asks: windows named through accessibility alone
};
Session session();

// Switches accessibility on; where that did not take and `openSettingsOnFail`,
// opens the desktop's accessibility settings for the user to do it there.
// Where the session has no accessibility bus the settings cannot help: they
// stay closed, and the answer says so.
enum class Enabled { on, settingsOpened, off, noBus };
Enabled enableAccessibility(bool openSettingsOnFail);

// No desktop grants screen recording on request: this logs why windows are
// not pictured, when they are not.
void requestScreenRecording();

// Opens the desktop's settings at the panel (GNOME Settings, else KDE System
// Settings); false when neither is installed or the panel has no place
// there. It starts a program and waits for nothing.
bool openSettings(Permissions::Pane pane);

}  // namespace tessaloom::CollectorAccess
