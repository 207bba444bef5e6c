#pragma once

namespace tessaloom::testing {

// Installed into a page, counts in `window.webFrames` the animation-frame
// callbacks the page runs from then on. Each request keeps its callback: a
// callback that asks for itself again is still the same function to the
// page. Installing it twice changes nothing.
inline constexpr const char* kFrameCountScript =
    "(function () {"
    "  if (window.webFrames !== undefined) return;"
    "  const ask = window.requestAnimationFrame;"
    "  const counted = new WeakMap();"
    "  window.webFrames = 0;"
    "  window.requestAnimationFrame = function (fn) {"
    "    let run = counted.get(fn);"
    "    if (!run) {"
    "      run = (time) => { window.webFrames++; fn(time); };"
    "      counted.set(fn, run);"
    "    }"
    "    return ask.call(window, run);"
    "  };"
    "})(); true";

}  // namespace tessaloom::testing
