#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Bounds on how much captured screen text the system keeps.
namespace tessaloom::ScreenText {

// Characters kept from an editor's window text. An editor shows a whole file;
// past the first screens that text repeats what the file itself holds.
inline constexpr std::size_t editorLimit = 3000;

// The text cut to its first editorLimit characters (user-perceived) when the
// application is an editor; any other application's text is kept whole.
std::string trimmed(std::string_view text, std::string_view appBundle, std::string_view appName);

}  // namespace tessaloom::ScreenText
