#pragma once
#include <optional>
#include <string>
#include <string_view>

// The two things the collectors need from the desktop: accessibility (window
// addresses, documents and text) and a reachable display (window titles and
// screenshots). Every answer is asked at the moment of the call.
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

// True when the display is reachable and windows can be captured: an X
// display, or a Wayland compositor one of the adapters can ask.
bool screenRecording();

// Nothing to grant on X: when no display is reachable, the reason is logged.
void requestScreenRecording();

// Opens the desktop's settings at the panel (GNOME Settings, else KDE System
// Settings); false when neither is installed or the panel has no place there.
bool openSettings(Pane pane);

}  // namespace tessaloom::Permissions
