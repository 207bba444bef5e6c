#pragma once
#include "TessaloomApp/Views/Brand.hpp"

#include <QColor>

namespace tessaloom::ChatColors {

// The chat colours the composer draws with.
inline constexpr QColor soft = Brand::paper;
inline constexpr QColor inputLine{216, 210, 205};
inline constexpr QColor rowHover{243, 239, 234};

}  // namespace tessaloom::ChatColors
