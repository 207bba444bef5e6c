#include "TessaloomApp/Desktop/CollectorAccess.hpp"

#include "TessaloomCollectors/DisplayLook.hpp"
#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

namespace tessaloom::CollectorAccess {

PermissionGrants read(X11Display& display) {
    WaitCheck::mayWait("compositor");
    const DisplayLook look = DisplayLook::of(display);
    const bool accessibility = Permissions::accessibility(false);
    return {accessibility, look.pictured, look.namer, look.accessibilityStandsIn, look.idleSeconds.has_value(),
            accessibility || Permissions::accessibilityBus()};
}

PermissionGrants read() {
    X11Display display;
    return read(display);
}

Session session() {
    const Wayland::Session s = Wayland::detectSession();
    if (!s.wayland) return Session::x11;
    switch (s.compositor) {
        case Wayland::Compositor::gnome: return Session::gnome;
        case Wayland::Compositor::kwin: return Session::kwin;
        case Wayland::Compositor::wlroots: return Session::wlroots;
        case Wayland::Compositor::unknown:
        case Wayland::Compositor::none: break;
    }
    return Session::other;
}

Enabled enableAccessibility(bool openSettingsOnFail) {
    // Linux lets a program switch accessibility on itself; the settings open
    // only when that did not take.
    if (Permissions::accessibility(true)) return Enabled::on;
    if (!Permissions::accessibilityBus()) return Enabled::noBus;
    return openSettingsOnFail && Permissions::openSettings(Permissions::Pane::accessibility) ? Enabled::settingsOpened
                                                                                           : Enabled::off;
}

void requestScreenRecording() { Permissions::requestScreenRecording(); }

bool openSettings(Permissions::Pane pane) { return Permissions::openSettings(pane); }

}  // namespace tessaloom::CollectorAccess
