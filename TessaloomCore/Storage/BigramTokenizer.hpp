#pragma once
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

// The "bigram" full-text tokenizer: every pair of adjacent characters of a
// text, letters A-Z folded to a-z and nothing else, as SQLite's lower()
// folds. An index of it names every text that may hold a word of two
// characters or more under the database's own caseless substring test, which
// trigrams cannot answer below three characters.
namespace tessaloom::BigramTokenizer {

// Makes the tokenizer known to full-text tables on `db`; every connection
// that reads or writes a table built on it needs this first.
void registerOn(sqlite3* db);

// A full-text query that every text holding `needle` (compared as above)
// matches: the pairs that cover the needle, each as its own phrase. None
// when the needle has fewer than two characters or is not whole UTF-8, as
// pairs then cannot vouch for it. It finds candidates only; the caller tests
// each.
std::optional<std::string> coveringQuery(std::string_view needle);

}  // namespace tessaloom::BigramTokenizer
