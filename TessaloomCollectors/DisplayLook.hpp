#pragma once
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"

#include <optional>

namespace tessaloom {

// What the display (or the adapter of the Wayland desktop behind it) gives
// the collectors at one look, and who names the window in front from that.
// The collectors take it at every tick, and the first-run page before they
// run, so that both say the same of the same desktop (RecordingReach).
struct DisplayLook {
    bool connected = false;
    X11Display::Problem problem = X11Display::Problem::none;
    // GNOME's adapter waits for its extension (outside a lock).
    bool helperAway = false;
    bool pictured = false;
    RecordingReach::Namer namer = RecordingReach::Namer::nobody;
    // Where nobody names windows, whether accessibility would once on: in a
    // Wayland session.
    bool accessibilityStandsIn = false;
    std::optional<double> idleSeconds;

    // Connects the display when it is not (which may wait on the
    // compositor: never on the screen thread) and asks it.
    static DisplayLook of(X11Display& display);
};

}  // namespace tessaloom
