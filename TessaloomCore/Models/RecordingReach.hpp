#pragma once
#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

// What the collectors keep of the user's windows on this desktop, with these
// switches, and how the screens say it. Which desktop names windows, whether
// windows are pictured and whether accessibility is on decide it; the
// collectors report those with every status (and the first-run page reads
// them from the desktop the same way before the collectors run), and the
// permissions tiles of the settings and of the first-run page and the
// activity log's notice all speak from here, so that none of them tells the
// user that less (or more) is kept than the rows hold.
namespace tessaloom::RecordingReach {

// Who names the window in front: the desktop itself (the X server, the
// compositor, or on GNOME the program's Shell extension), the accessibility
// bus in its place, or nobody (no display, or a Wayland desktop that names
// none and accessibility off).
enum class Namer { nobody, desktop, accessibility };

struct Facts {
    Namer namer = Namer::nobody;
    // Where nobody names windows, whether accessibility would once switched
    // on: in a Wayland session, whose windows the accessibility bus names
    // where the compositor does not.
    bool accessibilityStandsIn = false;
    bool accessibility = false;       // the accessibility bus answers and is switched on
    bool pictured = false;            // windows are pictured
    bool idleTold = false;            // the desktop tells how long the user has been away
    bool captureText = true;          // the user's "화면 텍스트 읽기"
    bool captureScreenshots = true;   // the user's "스크린샷 저장"

    bool operator==(const Facts&) const = default;
};

// What a row of the activity, its text and its picture can hold.
enum class Item : std::uint8_t {
    app,          // the application
    title,        // the window's title
    address,      // a browser's web address
    document,     // the path of the document the window shows
    windowText,   // the window's text as its toolkit reports it through accessibility
    screenText,   // the text recognised in a picture of the window
    screenshots,  // the picture kept
    idle,         // the time away from the work
};

struct Kept {
    std::uint16_t bits = 0;
    bool has(Item item) const { return bits & (1u << unsigned(item)); }
    void add(Item item) { bits |= std::uint16_t(1u << unsigned(item)); }
    bool operator==(const Kept&) const = default;
};

// What is recorded with these facts.
Kept kept(const Facts& facts);
// The same desktop with accessibility switched on, and switched off.
Facts withAccessibility(Facts facts);
Facts withoutAccessibility(Facts facts);

// The items of `among` that `kept` holds, as the screens name them, in a
// list ("A", "A와 B", "A, B, C") followed by the particle that suits its
// last word; empty when it holds none of them.
std::string listed(Kept kept, std::initializer_list<Item> among, KoreanParticle::Kind particle);

// The accessibility tile's sentence: what accessibility reads, or while it
// is off what is lost without it and what is kept all the same.
std::string accessibilityDetail(const Facts& facts);
// The activity log's notice while accessibility is off, after the
// permission's name (it begins with a space); none while it is on or where
// switching it on would add nothing.
std::optional<std::string> accessibilityNotice(const Facts& facts);
// The first-run page's accessibility tile: what accessibility reads on this
// desktop (what the desktop keeps only with it), whether it is on or not.
std::string accessibilityReads(const Facts& facts);
// And below it, while accessibility is off, what is lost without it and
// what is kept all the same ("켜지 않으면 …"); none where switching it on
// would add nothing.
std::optional<std::string> accessibilityWarning(const Facts& facts);
// The screen tile's sentence where windows are pictured: the picture and
// its text as the switches have them.
std::string picturedDetail(const Facts& facts);
// Where windows are not pictured on a Wayland desktop, what is not recorded
// and what is in their place, after the reason.
std::string insteadOfPictures(const Facts& facts);

}  // namespace tessaloom::RecordingReach
