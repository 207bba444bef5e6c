#include "TessaloomCollectors/DisplayLook.hpp"

#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"

namespace tessaloom {

DisplayLook DisplayLook::of(X11Display& display) {
    using Namer = RecordingReach::Namer;
    DisplayLook look;
    look.connected = display.ensureConnected();
    look.pictured = look.connected && display.picturesWindows();
    look.helperAway = look.connected && display.helperAway();
    look.problem = display.problem();
    // GNOME's adapter waiting for its extension names no window; the
    // accessibility fallback names them where the compositor does not.
    look.namer = !look.connected                                         ? Namer::nobody
                 : look.problem == X11Display::Problem::accessibilityOnly ? Namer::accessibility
                 : look.helperAway                                        ? Namer::nobody
                                                                          : Namer::desktop;
    look.accessibilityStandsIn = Wayland::detectSession().wayland;
    if (look.connected) look.idleSeconds = display.idleSeconds();
    return look;
}

}  // namespace tessaloom
