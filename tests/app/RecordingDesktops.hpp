#pragma once
// The desktops the permissions screens are held against: each as the
// collectors report it (and as the first-run page reads it before they run),
// and what they store there, written out by hand from what the collectors
// do, not from the rule the screens speak from. With accessibility off the X
// server, KWin's script, GNOME's extension and sway name the windows and
// their processes; only the accessibility bus gives a browser's address and
// a window's own text; pictures come where a window is pictured alone, their
// text by recognition even where no picture is kept.
#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"
#include "support/RecordingClaims.hpp"

#include <QString>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaloom::testing {

struct RecordingDesktop {
    using Item = RecordingReach::Item;
    using Namer = RecordingReach::Namer;

    const char* name;
    const char* current;  // $XDG_CURRENT_DESKTOP of a Wayland session; none: X11
    std::optional<Wayland::GnomeExtension::Status> shell;  // what the Shell says of the program's extension
    Namer namerOff, namerOn;                              // who names the windows, accessibility off and on
    bool pictured;
    bool idleOff, idleOn;
    std::set<Item> storedOff, storedOn;  // with the screenshot switch on
    bool helperAway = false;
    bool restartOn = false;  // starting the program again may help, with accessibility on
    bool accessibilityBus = true;  // the session has one: accessibility comes on at a press

    // What the collectors store in this cell; `text`: the user's "화면
    // 텍스트 읽기", without which no text of a window is kept.
    std::set<Item> stored(bool accessibility, bool screenshots, bool text = true) const {
        std::set<Item> out = accessibility ? storedOn : storedOff;
        if (!screenshots) out.erase(Item::screenshots);
        if (!text) {
            out.erase(Item::windowText);
            out.erase(Item::screenText);
        }
        return out;
    }
    // What switching accessibility on brings of the window in front.
    std::set<Item> brings(bool text = true) const {
        std::set<Item> out;
        for (const Item item : {Item::app, Item::title, Item::address, Item::document, Item::windowText})
            if (stored(true, true, text).contains(item) && !storedOff.contains(item)) out.insert(item);
        return out;
    }
    // What the collectors report of this desktop.
    RecordingReach::Namer namer(bool accessibility) const { return accessibility ? namerOn : namerOff; }
    bool idle(bool accessibility) const { return accessibility ? idleOn : idleOff; }
};

inline std::vector<RecordingDesktop> recordingDesktops() {
    using Item = RecordingReach::Item;
    using Namer = RecordingReach::Namer;
    namespace Extension = Wayland::GnomeExtension;
    const std::set<Item> pictured = {Item::app, Item::title, Item::document, Item::screenText, Item::screenshots,
                                     Item::idle};
    const std::set<Item> readable = {Item::address, Item::windowText};
    const std::set<Item> named = {Item::app, Item::title, Item::document};
    const auto join = [](std::set<Item> a, const std::set<Item>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const Extension::Status running{Extension::State::enabled, Extension::Loaded::running, false, true};
    return {
        {"X11", nullptr, std::nullopt, Namer::desktop, Namer::desktop, true, true, true, pictured,
         join(pictured, readable)},
        {"GNOME, extension on", "GNOME", running, Namer::desktop, Namer::desktop, true, true, true, pictured,
         join(pictured, readable)},
        // Switched off while the program ran: the Shell still tells idle time.
        {"GNOME, extension switched off", "GNOME",
         Extension::Status{Extension::State::disabled, Extension::Loaded::off, false, true}, Namer::nobody,
         Namer::accessibility, false, true, true, {Item::idle}, join(join(named, readable), {Item::idle})},
        // Removed before the program started: nothing connects without
        // accessibility.
        {"GNOME, extension removed", "GNOME", Extension::Status{Extension::State::absent, Extension::Loaded::notLoaded},
         Namer::nobody, Namer::accessibility, false, false, true, {}, join(join(named, readable), {Item::idle})},
        {"GNOME, extension silent", "GNOME", running, Namer::nobody, Namer::accessibility, false, true, true,
         {Item::idle}, join(join(named, readable), {Item::idle}), true},
        {"KWin", "KDE", std::nullopt, Namer::desktop, Namer::desktop, true, true, true, pictured,
         join(pictured, readable)},
        {"KWin without its script", "KDE", std::nullopt, Namer::nobody, Namer::accessibility, false, false, false, {},
         join(named, readable), false, true},
        {"sway", "sway", std::nullopt, Namer::desktop, Namer::desktop, false, true, true, join(named, {Item::idle}),
         join(join(named, readable), {Item::idle})},
        {"another Wayland desktop", "", std::nullopt, Namer::nobody, Namer::accessibility, false, false, false, {},
         join(named, readable)},
    };
}

// Whether what a screen says of each thing it names is what the collectors
// store: `stored` now, `once` with accessibility on.
inline void expectTrue(const QString& text, const std::set<RecordingReach::Item>& stored,
                       const std::set<RecordingReach::Item>& once) {
    for (const auto& [item, claims] : claimsOf(text.toStdString()))
        for (const Claim claim : claims) {
            const bool holds = claim == Claim::kept                ? stored.contains(item)
                               : claim == Claim::lost              ? !stored.contains(item)
                                                                   : once.contains(item);
            EXPECT_TRUE(holds) << nameOf(item) << " is said "
                               << (claim == Claim::kept   ? "kept"
                                   : claim == Claim::lost ? "not kept"
                                                          : "kept with accessibility")
                               << " in: " << text.toStdString();
        }
}

// The items by name, for a failure's message.
inline std::string namesOf(const std::set<RecordingReach::Item>& items) {
    std::string out;
    for (const auto item : items) out += std::string(out.empty() ? "" : ", ") + nameOf(item);
    return "{" + out + "}";
}

// Whether the text says the item is kept (or not).
inline bool says(const QString& text, RecordingReach::Item item, Claim claim) {
    const auto claims = claimsOf(text.toStdString());
    const auto it = claims.find(item);
    return it != claims.end() && it->second.contains(claim);
}

}  // namespace tessaloom::testing
