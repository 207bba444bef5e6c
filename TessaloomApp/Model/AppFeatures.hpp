#pragma once

namespace tessaloom {

// Feature switches read once per process from the program's defaults.
namespace AppFeatures {
bool calendarOn();
}

// Facts about this launch.
namespace Launch {
// True on the very first launch (and on every launch with
// TESSALOOM_SHOW_WINDOW=1); the first read marks later launches as not first.
bool isFirst();
// Started by the desktop session at login (the autostart entry sets
// TESSALOOM_LOGIN_ITEM=1).
bool asLoginItem();
}  // namespace Launch

}  // namespace tessaloom
