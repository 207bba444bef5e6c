#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {
class X11Display;
}

// The two things the collectors need from the desktop: accessibility (window
// addresses, documents and text) and screen recording (pictures of windows).
// Every answer is asked at the moment of the call, and each may wait on the
// accessibility bus or the compositor: never on the screen thread.
namespace tessaloom::Permissions {

// The desktop settings panels the screens send the user to.
enum class Pane { accessibility, screenRecording, filesAndFolders, microphone, speechRecognition };

std::string_view rawValue(Pane pane);
// Exactly the five raw values; anything else is no pane.
std::optional<Pane> paneFromRaw(std::string_view raw);

// The accessibility settings' name as the desktop shows it.
std::string accessibilityName();

// True when the accessibility bus answers and accessibility is switched on.
// With prompt set, accessibility is switched on when it is off, and the
// outcome is logged.
bool accessibility(bool prompt);

// True when the session has an accessibility bus to switch on (running, or
// started when asked): without one, nothing the program or the desktop's
// settings do turns accessibility on.
bool accessibilityBus();

// True when windows can be pictured on the display: an X display, or a
// Wayland compositor one of the adapters can ask for pictures of a window
// alone. A Wayland session whose windows are named through accessibility
// alone has none. The display given is connected when it is not; without
// one a connection is made for the call (on KDE that loads a script into
// KWin and waits for its first report).
bool screenRecording(X11Display& display);
bool screenRecording();

// Nothing to grant on X: when no display is reachable, the reason is logged.
void requestScreenRecording();

// Opens the desktop's settings at the panel (GNOME Settings, else KDE System
// Settings); false when neither is installed or the panel has no place there.
bool openSettings(Pane pane);

}  // namespace tessaloom::Permissions
