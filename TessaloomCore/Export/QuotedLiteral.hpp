#pragma once
#include <string>
#include <string_view>

namespace tessaloom::QuotedLiteral {

// The text between two `quote` characters with backslash escapes, as both
// Turtle and Cypher read them: the quote, backslash, line breaks, tab,
// backspace and form feed by name, other control bytes as \uXXXX (readers
// stop at a raw NUL), ill-formed UTF-8 as U+FFFD.
std::string quoted(std::string_view text, char quote);

}  // namespace tessaloom::QuotedLiteral
