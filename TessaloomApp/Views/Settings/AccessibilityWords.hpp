#pragma once
#include "TessaloomApp/Desktop/CollectorAccess.hpp"

#include <QString>
#include <optional>

// What the first-run page and the settings say of switching accessibility
// on: how it is done on this desktop, and what a press that did not take
// came to and what the user can do then. Both speak from here, so that
// neither promises what the other then has to take back.
namespace tessaloom::AccessibilityWords {

// How accessibility is switched on here: at the press where the session has
// an accessibility bus, else only once it has one; none while it is on.
std::optional<QString> howToTurnOn(bool on, bool bus);

// What became of a press that asked for accessibility, and what the user
// can do now; none when it took.
std::optional<QString> failure(CollectorAccess::Enabled answer);

}  // namespace tessaloom::AccessibilityWords
