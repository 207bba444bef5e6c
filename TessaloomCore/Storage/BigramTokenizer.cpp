#include "TessaloomCore/Storage/BigramTokenizer.hpp"

#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <sqlite3.h>

#include <array>
#include <vector>

namespace tessaloom::BigramTokenizer {
namespace {

struct Character {
    std::size_t length;
    bool whole;  // a lead byte with every continuation byte it announces
};

// A character is a lead byte and the continuation bytes it announces that
// follow it. A stray continuation byte, or a byte no UTF-8 character starts
// with, stands alone. Splitting so makes a needle's characters the text's
// characters wherever the needle starts on one, as the substring test wants.
Character characterAt(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t expected = 1;
    bool whole = true;
    if (lead < 0x80) expected = 1;
    else if (lead < 0xC0) whole = false;
    else if (lead < 0xE0) expected = 2;
    else if (lead < 0xF0) expected = 3;
    else if (lead < 0xF8) expected = 4;
    else whole = false;
    std::size_t length = 1;
    while (length < expected && at + length < s.size() && (static_cast<unsigned char>(s[at + length]) & 0xC0) == 0x80)
        ++length;
    return {length, whole && length == expected};
}

// One tokenizer serves every table: it keeps no state.
struct Bigrams {};
Bigrams shared;

int create(void*, const char**, int arguments, Fts5Tokenizer** out) {
    if (arguments != 0) return SQLITE_ERROR;
    *out = reinterpret_cast<Fts5Tokenizer*>(&shared);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

// A stored text gives every character on its own and every pair of adjacent
// characters; a query gives its pairs, or its one character. What a text
// gives must never change once an index holds it: taking a row out of an
// index that keeps no text replays the row's tokens.
int tokenize(Fts5Tokenizer*, void* context, int flags, const char* data, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
    if (!data || size <= 0) return SQLITE_OK;
    const std::string_view text(data, static_cast<std::size_t>(size));
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    std::array<char, 8> folded{};
    const auto emit = [&](std::size_t start, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t i = start; i < end; ++i) folded[n++] = Text::asciiLower(text[i]);
        return token(context, 0, folded.data(), static_cast<int>(n), static_cast<int>(start), static_cast<int>(end));
    };
    std::size_t previous = 0;
    bool first = true;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = at + characterAt(text, at).length;
        if (!query || (first && end == text.size()))
            if (const int rc = emit(at, end); rc != SQLITE_OK) return rc;
        if (!first)
            if (const int rc = emit(previous, end); rc != SQLITE_OK) return rc;
        previous = at;
        first = false;
        at = end;
    }
    return SQLITE_OK;
}

fts5_tokenizer kTokenizer{create, destroy, tokenize};

void searchFold(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const int size = sqlite3_value_bytes(arguments[0]);
    if (!text) return sqlite3_result_error_nomem(context);
    auto* out = static_cast<char*>(sqlite3_malloc(size + 1));
    if (!out) return sqlite3_result_error_nomem(context);
    for (int i = 0; i < size; ++i) out[i] = fold(text[i]);
    out[size] = '\0';
    sqlite3_result_text(context, out, size, sqlite3_free);
}

fts5_api* fullTextAPI(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(s);
    }
    sqlite3_finalize(s);
    return api;
}

}  // namespace

void registerOn(sqlite3* db) {
    auto* api = fullTextAPI(db);
    if (!api) throw DatabaseError(SQLITE_ERROR, "the full-text module is missing");
    const int rc = api->xCreateTokenizer(api, "bigram", nullptr, &kTokenizer, nullptr);
    if (rc != SQLITE_OK) throw DatabaseError(rc, "cannot register the bigram tokenizer");
    const int fn = sqlite3_create_function(db, "search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                           nullptr, searchFold, nullptr, nullptr);
    if (fn != SQLITE_OK) throw DatabaseError(fn, "cannot register the search fold");
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

std::optional<std::string> coveringQuery(std::string_view needle) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < needle.size();) {
        const auto character = characterAt(needle, at);
        if (!character.whole) return std::nullopt;
        starts.push_back(at);
        at += character.length;
    }
    if (starts.empty()) return std::nullopt;
    starts.push_back(needle.size());
    const auto phrase = [&](std::size_t from, std::size_t to) {
        std::string out = "\"";
        for (char ch : needle.substr(starts[from], starts[to] - starts[from])) {
            if (ch == '"') out += '"';
            out += ch;
        }
        return out + "\"";
    };
    // Runs of characters between blanks, each covered by its pairs, or by
    // itself when alone.
    const auto blank = [&](std::size_t i) { return starts[i + 1] - starts[i] == 1 && fold(needle[starts[i]]) == ' '; };
    const std::size_t characters = starts.size() - 1;
    std::string out;
    const auto add = [&](std::string term) { out += (out.empty() ? "" : " AND ") + term; };
    for (std::size_t from = 0; from < characters;) {
        if (blank(from)) {
            ++from;
            continue;
        }
        std::size_t to = from;
        while (to < characters && !blank(to)) ++to;
        if (to - from == 1) {
            add(phrase(from, to));
        } else {
            const std::size_t last = to - 2;  // the run's final pair
            for (std::size_t i = from; i < last; i += 2) add(phrase(i, i + 2));
            add(phrase(last, last + 2));
        }
        from = to;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace tessaloom::BigramTokenizer
