#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 text helpers. Text limits in this system count user-perceived
// characters (grapheme clusters), never bytes, unless a caller says bytes.
namespace tessaloom::Text {

std::size_t graphemeCount(std::string_view utf8);

// The first `count` grapheme clusters of the text (the whole text when shorter).
std::string prefix(std::string_view utf8, std::size_t count);

// The last `count` grapheme clusters of the text.
std::string suffix(std::string_view utf8, std::size_t count);

// At most `count` grapheme clusters starting at cluster `start` (0-based);
// empty when the text has no more than `start` clusters.
std::string slice(std::string_view utf8, std::size_t start, std::size_t count);

// The cluster position of the first occurrence of `needle`, compared
// without regard to case; none when it does not occur or is empty.
std::optional<std::size_t> findCaseless(std::string_view utf8, std::string_view needle);

// The text cut to at most `maxBytes` bytes without splitting a character.
std::string prefixBytes(std::string_view utf8, std::size_t maxBytes);

// As many whole grapheme clusters from the start as fit in `maxBytes` bytes;
// a first cluster longer than that alone is cut between characters.
std::string prefixClustersWithin(std::string_view utf8, std::size_t maxBytes);

std::string caseFold(std::string_view utf8);
// A-Z to a-z only; for protocol tokens (schemes, header names, extensions),
// and SQLite's own lower().
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLowercased(std::string_view text);
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

// Every run of white space and line breaks becomes one space; leading and
// trailing white space goes.
std::string collapsedWhitespace(std::string_view utf8);

// The pieces joined with the separator between them.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator = "\n");

// Trims Unicode white space (and line breaks) from both ends.
std::string trimmed(std::string_view utf8);

// The text as a sentence that ends once: trimmed, with a full stop added
// unless it already ends in one, a question or an exclamation mark or an
// ellipsis. For sentences that go on after a reason of someone else's,
// which may or may not end in its own full stop.
std::string withFullStop(std::string_view utf8);

// True when every byte sequence is well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// Replaces ill-formed sequences with U+FFFD.
std::string sanitizedUTF8(std::string_view bytes);

// The runs of characters that `inWord` accepts, in order; every other
// character separates them. Invalid UTF-8 reads as U+FFFD.
std::vector<std::string> words(std::string_view utf8, bool (*inWord)(char32_t));

}  // namespace tessaloom::Text
