#pragma once
#include <QRect>

#include <optional>
#include <vector>

namespace tessaloom {

class UserDefaults;

// Where the main window stood when it was last shown, kept in the defaults
// file so that the next start opens it there: its frame while not maximized
// (the outer top-left corner and the inner size) and whether it was
// maximized.
namespace WindowPlacement {

struct Frame {
    QRect normal;
    bool maximized = false;
    bool operator==(const Frame&) const = default;
};

inline constexpr const char* kKey = "mainWindowFrame";

// The stored frame; none when there is none or it is not a frame.
std::optional<Frame> read(const UserDefaults& defaults);
void write(UserDefaults& defaults, const Frame& frame);

// `frame` moved and shrunk as little as it takes to lie whole on one of the
// screens' free areas, never below `minimum` while a screen is that large:
// on the screen it covers most, or centred on `primary` when it covers none.
QRect onScreens(QRect frame, QSize minimum, const std::vector<QRect>& screens, QRect primary);

}  // namespace WindowPlacement
}  // namespace tessaloom
