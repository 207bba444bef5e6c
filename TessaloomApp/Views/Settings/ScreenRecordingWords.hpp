#pragma once
#include "TessaloomApp/Desktop/CollectorAccess.hpp"

#include <QString>
#include <optional>

// What the first-run page and the settings say of a kind of desktop, known
// from the environment alone: why its windows are not pictured, and whether
// a restart may help. What is kept in their place they say from what is read
// of the desktop (RecordingReach).
namespace tessaloom::ScreenRecordingWords {

// Why windows are not pictured on this kind of desktop, in a few words.
QString why(CollectorAccess::Session session);

// Whether the program must start again to picture windows once the desktop
// allows it: only where the collectors stay with accessibility after the
// compositor failed them (KWin, whose script a later start may load; without
// accessibility the collectors keep asking KWin themselves).
bool restartHelps(CollectorAccess::Session session, bool accessibility);

// The first-run page's word on screen recording beside its tile: on GNOME
// how the program's extension comes and goes; where windows are pictured,
// that nothing needs allowing; on a Wayland desktop that pictures none,
// which desktops do. None where the tile's reason says it all (no X
// display, a KWin that does not answer the program's script).
std::optional<QString> firstRunNote(CollectorAccess::Session session, bool pictured);

}  // namespace tessaloom::ScreenRecordingWords
