#pragma once
#include "TessaloomApp/Desktop/CollectorAccess.hpp"

#include <QString>

// What the first-run page says of screen recording where windows are not
// pictured, before the collectors have run: the collectors then keep what
// the desktop still gives (window titles and text through accessibility, and
// on some desktops the compositor's own titles and idle time), and the words
// say exactly that. The settings say why in these words and what is kept
// from what the collectors found (RecordingReach).
namespace tessaloom::ScreenRecordingWords {

// Why windows are not pictured on this kind of desktop, in a few words.
QString why(CollectorAccess::Session session);

// What is and what is not recorded instead, in a sentence or two (the
// first-run page).
// `accessibility`: whether accessibility is on.
QString instead(CollectorAccess::Session session, bool accessibility);

// Whether the program must start again to picture windows once the desktop
// allows it: only where the collectors stay with accessibility after the
// compositor failed them (KWin, whose script a later start may load; without
// accessibility the collectors keep asking KWin themselves).
bool restartHelps(CollectorAccess::Session session, bool accessibility);

}  // namespace tessaloom::ScreenRecordingWords
