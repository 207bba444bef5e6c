#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace tessaloom::KoreanParticle {
namespace {

bool isLatin(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// What is not read: white space, closing brackets and quotes, the
// punctuation that ends a sentence or a name, and what does not draw: a
// control character, a direction mark, the end of an isolate.
bool isSilent(char32_t c) {
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION) return true;
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    return c == '.' || c == ',' || c == '!' || c == '?' || c == ':' || c == ';' || c == '"' || c == '\'' ||
           c == 0x2026;
}

// A Latin letter by its name: 엘, 알; 엠, 엔; 에이, 비, 씨…
Ending letterName(char32_t c) {
    const char l = static_cast<char>(c | 0x20);
    if (l == 'l' || l == 'r') return Ending::rieul;
    return l == 'm' || l == 'n' ? Ending::consonant : Ending::vowel;
}

// An English word, lower case, as Korean writes it.
Ending wordEnding(const std::string& w) {
    const std::size_t n = w.size();
    const char last = w[n - 1], before = w[n - 2];
    if (last == 'e' && n >= 3 && !isVowelLetter(before)) {
        // A silent e: "Google", "Chrome", "Phone"; "Code", "Drive" end in 으.
        if (before == 'l') return Ending::rieul;
        return before == 'm' || before == 'n' ? Ending::consonant : Ending::vowel;
    }
    switch (last) {
    case 'l': return Ending::rieul;
    case 'm':
    case 'n': return Ending::consonant;
    case 'g': return before == 'n' ? Ending::consonant : Ending::vowel;
    case 'c':
    case 'k': return isVowelLetter(before) || (last == 'k' && before == 'c') ? Ending::consonant : Ending::vowel;
    case 'p':
    case 't': {
        const bool shortVowel = isVowelLetter(before) && (n < 3 || !isVowelLetter(w[n - 3]));
        return shortVowel || before == last ? Ending::consonant : Ending::vowel;
    }
    default: return Ending::vowel;
    }
}

// The Latin letters ending at `end` (exclusive).
Ending latinEnding(const std::u32string& s, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && isLatin(s[start - 1])) --start;
    std::string word;
    for (std::size_t i = start; i < end; ++i) word += static_cast<char>(s[i] | 0x20);
    const char32_t last = s[end - 1];
    const bool extension = start >= 2 && s[start - 1] == '.';
    if (word.size() == 1 || extension) return letterName(last);
    if (isUpper(last)) {
        const bool capitals = std::all_of(s.begin() + static_cast<std::ptrdiff_t>(start),
                                          s.begin() + static_cast<std::ptrdiff_t>(end), isUpper);
        const bool spoken = capitals && word.size() >= 4 && std::any_of(word.begin(), word.end(), isVowelLetter);
        if (!spoken) return letterName(last);
    }
    return wordEnding(word);
}

}  // namespace

Ending ending(std::string_view text) {
    std::u32string s;
    s.reserve(text.size());
    for (std::int32_t i = 0, n = static_cast<std::int32_t>(text.size()); i < n;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        s.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    std::size_t end = s.size();
    while (end > 0) {
        const char32_t c = s[end - 1];
        if (c == ')') {
            // A note in parentheses: the particle follows what stands before
            // it, or what it holds when nothing does.
            std::size_t open = end - 1;
            for (int depth = 0; open > 0; --open) {
                if (s[open - 1] == ')') ++depth;
                if (s[open - 1] == '(' && depth-- == 0) break;
            }
            const bool before = open > 1 && !std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(open - 1),
                                                         [](char32_t x) { return isSilent(x); });
            end = before ? open - 1 : end - 1;
            continue;
        }
        if (!isSilent(c)) break;
        --end;
    }
    if (end == 0) return Ending::unknown;
    const char32_t c = s[end - 1];
    if (c >= 0xAC00 && c <= 0xD7A3) {
        const auto final = (c - 0xAC00) % 28;
        return final == 0 ? Ending::vowel : final == 8 ? Ending::rieul : Ending::consonant;
    }
    // ㄱ to ㅎ are read by their names (기역, 리을…), ㅏ to ㅣ as vowels.
    if (c >= 0x3131 && c <= 0x314E) return c == 0x3139 ? Ending::rieul : Ending::consonant;
    if (c >= 0x314F && c <= 0x3163) return Ending::vowel;
    if (c >= '0' && c <= '9') {
        constexpr Ending digits[] = {Ending::consonant, Ending::rieul, Ending::vowel,     Ending::consonant,
                                     Ending::vowel,     Ending::vowel, Ending::consonant, Ending::rieul,
                                     Ending::rieul,     Ending::vowel};
        return digits[c - '0'];
    }
    if (isLatin(c)) return latinEnding(s, end);
    return Ending::unknown;
}

std::string after(std::string_view text, Kind kind) {
    struct Forms {
        const char* consonant;
        const char* vowel;
        const char* unknown;
    };
    static constexpr Forms forms[] = {
        {"이", "가", "이(가)"},           {"은", "는", "은(는)"},         {"을", "를", "을(를)"},
        {"과", "와", "과(와)"},           {"이에요", "예요", "(이)에요"}, {"으로", "로", "(으)로"},
    };
    const Forms& f = forms[static_cast<int>(kind)];
    switch (ending(text)) {
    case Ending::vowel: return f.vowel;
    case Ending::rieul: return kind == Kind::direction ? f.vowel : f.consonant;
    case Ending::consonant: return f.consonant;
    case Ending::unknown: break;
    }
    return f.unknown;
}

}  // namespace tessaloom::KoreanParticle
