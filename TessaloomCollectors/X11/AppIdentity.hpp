#pragma once
#include "TessaloomCollectors/X11/X11Display.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tessaloom {

// Who owns a window. The desktop-file id plays the part of the application's
// identity ("org.mozilla.firefox", "code"); the display name comes from its
// desktop entry.
struct AppIdentity {
    std::string bundle;
    std::string name;
    bool registersWebLinks = false;  // its desktop entry handles http or https links

    bool operator==(const AppIdentity&) const = default;
};

// Resolves a window's application from what the window and its process say,
// most specific first: the GTK application id, the Flatpak or Snap sandbox,
// the desktop file the launcher recorded, WM_CLASS against the desktop
// entries, and the program's file name. Answers are remembered per process
// and window class.
class AppIdentityResolver {
public:
    AppIdentity resolve(const X11Display::Window& window);

    // What one desktop entry says about its application.
    struct Entry {
        std::string id;  // without ".desktop"
        std::string name;
        std::vector<std::string> mimeTypes;
        std::string icon;  // an icon-theme name or a file path; empty when none
    };
    static std::optional<Entry> entry(const std::string& desktopId);
    // The applications the desktop's menus list (desktop entries that are
    // shown), in no particular order.
    static std::vector<Entry> installed();

    // The id a sandbox or launcher recorded for the process; absent when none.
    static std::optional<std::string> processDesktopId(std::int32_t pid);

private:
    std::optional<std::string> idForWMClass(const std::string& wmClass);

    std::mutex mutex_;
    std::map<std::tuple<std::int32_t, std::string, std::string, std::string>, AppIdentity> cache_;
    std::map<std::string, std::string> wmClassIndex_;  // lower-cased StartupWMClass -> desktop id
    double wmClassIndexAt_ = -1;
};

}  // namespace tessaloom
