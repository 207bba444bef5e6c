#include "TessaloomApp/Desktop/GnomeExtensionDesktop.hpp"

#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <filesystem>
#include <system_error>

namespace tessaloom {
namespace Extension = Wayland::GnomeExtension;

GnomeExtensionDesktop GnomeExtensionDesktop::session() {
    GnomeExtensionDesktop d;
    d.applies = [] {
        const auto session = Wayland::detectSession();
        return session.wayland && session.compositor == Wayland::Compositor::gnome;
    };
    // Outside GNOME the extension matters only when a copy is there to
    // remove: neither the Shell's settings nor the bus are asked otherwise.
    d.read = [applies = d.applies] {
        WaitCheck::mayWait("D-Bus reply");
        if (!applies()) {
            const auto folder = Extension::installedFolder();
            std::error_code ec;
            if (!folder || !std::filesystem::exists(*folder, ec)) {
                Status none;
                none.state = Extension::State::absent;
                return none;
            }
        }
        return Extension::status();
    };
    d.install = [] {
        WaitCheck::mayWait("D-Bus reply");
        const auto shipped = Extension::shippedFolder();
        return shipped && Extension::install(*shipped);
    };
    d.remove = [] {
        WaitCheck::mayWait("D-Bus reply");
        return Extension::remove();
    };
    d.watch = [](std::stop_token stop, const std::function<void()>& changed) {
        WaitCheck::mayWait("D-Bus reply");
        Extension::watch(stop, changed);
    };
    return d;
}

}  // namespace tessaloom
