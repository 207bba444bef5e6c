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

// Makes the tokenizer known to full-text tables on `db`, with the SQL
// function "search_fold" (see `folded`); every connection that reads or
// writes a table built on it needs this first.
void registerOn(sqlite3* db);

// Record search compares texts caselessly as lower() does, and a control
// character (a tab, a line break) as a blank, since the query's own control
// characters become blanks: A-Z to a-z, bytes below 0x20 and 0x7F to ' '.
constexpr char fold(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return ' ';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string folded(std::string_view text);

// A full-text query that every text holding `needle` (compared as `fold`
// compares) matches: its characters' pairs that cover it, each as its own
// phrase, and a character on its own where blanks leave it without a pair.
// A pair with a blank is never asked for, since the text may hold a control
// character there. None when the needle is empty, all blanks or not whole
// UTF-8, as the index then cannot vouch for it. It finds candidates only;
// the caller tests each.
std::optional<std::string> coveringQuery(std::string_view needle);

}  // namespace tessaloom::BigramTokenizer
