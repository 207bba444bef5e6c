#pragma once
#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"

#include <functional>
#include <stop_token>

namespace tessaloom {

// How the program's GNOME Shell extension is read and changed on this
// desktop. Each call may wait for the Shell over the bus: they run off the
// main thread. The tests put their own. `applies`: a GNOME session under
// Wayland, where windows are seen through the extension alone.
struct GnomeExtensionDesktop {
    using Status = Wayland::GnomeExtension::Status;

    std::function<bool()> applies;
    std::function<Status()> read;
    std::function<bool()> install;
    std::function<bool()> remove;
    // Runs until stopped, calling its second argument once in place and at
    // every change of what `read` reads.
    std::function<void(std::stop_token, const std::function<void()>&)> watch;

    // The session's own.
    static GnomeExtensionDesktop session();
};

}  // namespace tessaloom
