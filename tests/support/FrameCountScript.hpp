#pragma once

namespace tessaloom::testing {

// Installed into a page, counts in `window.webFrames` the animation frames
// the page asks for from then on. The request goes on as it came, its
// callback the same function.
inline constexpr const char* kFrameCountScript =
    "(function () {"
    "  if (window.webFrames !== undefined) return;"
    "  const ask = window.requestAnimationFrame;"
    "  window.webFrames = 0;"
    "  window.requestAnimationFrame = function (fn) {"
    "    window.webFrames++;"
    "    return ask.call(window, fn);"
    "  };"
    "})(); true";

}  // namespace tessaloom::testing
