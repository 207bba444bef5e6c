#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::WindowTitle {

// A window's title as it is stored, compared and shown: any program sets its
// title as it likes, and a terminal's title holds whatever ran in it. Its
// bytes are made UTF-8, each run of line breaks and tabs becomes one space,
// every other control character (ESC, BEL, NUL, DEL, the C1 set) is dropped,
// and so is every character that draws nothing yet can hide or reorder text
// (bidirectional controls, zero-width characters, the byte order mark, tag
// characters, variation selectors, fillers), but where it changes how its
// neighbours draw: a joiner inside an emoji sequence or between letters of
// a script that shapes by context, a pictograph's own presentation selector
// or a keycap's, a Mongolian letter's variant, a Hangul filler inside a syllable. The ends
// are trimmed and the title is cut to 1024 bytes between grapheme clusters;
// absent when nothing visible is left.
std::optional<std::string> cleaned(std::string_view raw);

}  // namespace tessaloom::WindowTitle
