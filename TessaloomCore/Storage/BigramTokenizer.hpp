#pragma once
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

// The "bigram" full-text tokenizer: every character of a text and every
// pair of adjacent characters, letters A-Z folded to a-z and nothing else,
// as SQLite's lower() folds. An index of it names every text that may hold a
// word of one or two characters or more under the database's own caseless
// substring test, which trigrams cannot answer below three characters.
namespace tessaloom::BigramTokenizer {

// Makes the tokenizer known to full-text tables on `db`; every connection
// that reads or writes a table built on it needs this first.
void registerOn(sqlite3* db);

// A full-text query that every text holding `needle` (compared as above)
// matches: its one character, or the pairs that cover it, each as its own
// phrase. None when the needle is empty or not whole UTF-8, as the index
// then cannot vouch for it. It finds candidates only; the caller tests each.
std::optional<std::string> coveringQuery(std::string_view needle);

}  // namespace tessaloom::BigramTokenizer
