#include "TessaloomCollectors/WindowTitle.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <vector>

namespace tessaloom::WindowTitle {
namespace {

// A title is kept to 1024 bytes of UTF-8 (1024 Latin letters, about 340
// Hangul syllables), cut after the last whole grapheme cluster that fits: no
// window's name runs that long, and one that a program made megabytes long
// would be stored with every row and sent in every prompt. Only the first
// 64 KiB of what the program set are read at all.
constexpr std::size_t kMaxBytes = 1024;
constexpr std::size_t kMaxRawBytes = 64 * 1024;

bool isLineBreak(UChar32 c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(UChar32 c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

bool isPictograph(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC); }

// The characters that begin a keycap ("1\uFE0F\u20E3" draws 1️⃣).
bool isKeycapBase(UChar32 c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }

// Characters that draw nothing of their own and can hide, reorder or pad what
// a title shows: the bidirectional controls (U+202E turns "gpj.exe" around),
// the zero-width characters, the byte order mark, the tag characters, the
// variation selectors (one per byte, a sentence hides behind "Report Q3"),
// the Hangul fillers and the other default-ignorable code points. The format
// characters go too, less the Arabic number signs, which draw.
bool drawsNothing(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    return u_charType(c) == U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK);
}

bool isVirama(UChar32 c) { return c > 0 && u_getCombiningClass(c) == 9; }

// Whether a joiner or non-joiner between `before` and `after` changes how a
// script that shapes by context draws them: after a virama (an Indic
// conjunct or a half form, a Malayalam chillu at a word's end), before one,
// or between two letters of one joining script (Persian writes "می‌خواهم"
// with a non-joiner).
bool shapesScript(UChar32 before, UChar32 after) {
    if (isVirama(before)) return true;
    if (before <= 0 || after <= 0) return false;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(before, &status);
    if (U_FAILURE(status) || script <= USCRIPT_INHERITED || uscript_getScript(after, &status) != script) return false;
    return isVirama(after) || u_getIntPropertyValue(before, UCHAR_JOINING_TYPE) != U_JT_NON_JOINING;
}

// Whether a default-ignorable character is kept after `before` (the last
// character kept) and before `after`, for it changes what they draw:
// - a zero-width joiner between two emoji draws them as one (a family, a
//   profession), and it or a non-joiner shapes some scripts (above);
// - U+FE0E and U+FE0F ask for the text or the emoji form of the pictograph
//   just before, or make a digit, '#' or '*' a keycap with U+20E3 after
//   them; after a digit alone they draw nothing, and one after each digit
//   of "Q3 2026121709300" would carry a bit. Every other variation
//   selector goes, the ideographic ones (U+E0100 to U+E01EF) always: an
//   ideograph keeps its meaning in its common form;
// - a Mongolian letter takes one variant selector or vowel separator;
// - the Hangul fillers stand for a missing initial or vowel inside a
//   syllable written in conjoining letters (U+115F U+1161 is "ᅟᅡ").
// A character kept must follow one that draws, so no two stand in a row.
bool keptAmongIgnorables(UChar32 c, UChar32 before, bool afterEmoji, UChar32 after) {
    const auto syllableType = [](UChar32 x) { return x > 0 ? u_getIntPropertyValue(x, UCHAR_HANGUL_SYLLABLE_TYPE) : 0; };
    switch (c) {
    case 0x200D:
        return (afterEmoji && isPictograph(after)) || shapesScript(before, after);
    case 0x200C: return shapesScript(before, after);
    case 0xFE0E:
    case 0xFE0F: return before > 0 && (isPictograph(before) || (isKeycapBase(before) && after == 0x20E3));
    case 0x180B:
    case 0x180C:
    case 0x180D:
    case 0x180E:
    case 0x180F: {
        UErrorCode status = U_ZERO_ERROR;
        return before > 0 && u_isalpha(before) && uscript_getScript(before, &status) == USCRIPT_MONGOLIAN;
    }
    case 0x115F: return syllableType(after) == U_HST_VOWEL_JAMO && after != 0x1160;
    case 0x1160: return syllableType(before) == U_HST_LEADING_JAMO;
    default: return false;
    }
}

// Whether anything of the text shows: a title of only spaces, fillers
// (U+3164, a common "blank" name in Korean) or the blank braille cell is
// no title.
bool showsAnything(std::string_view utf8) {
    for (int32_t i = 0; i < static_cast<int32_t>(utf8.size());) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
        if (c >= 0 && !u_isUWhiteSpace(c) && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && c != 0x2800)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> cleaned(std::string_view raw) {
    if (raw.size() > kMaxRawBytes) {
        std::size_t end = kMaxRawBytes;
        while (end > 0 && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) --end;
        raw = raw.substr(0, end);
    }
    const std::string text = Text::sanitizedUTF8(raw);
    std::vector<UChar32> characters;
    characters.reserve(text.size());
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c;
        U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
        characters.push_back(c < 0 ? 0xFFFD : c);
    }
    std::string out;
    out.reserve(text.size());
    bool breakPending = false;
    // The last character kept (none after a line break), and whether it is
    // an emoji with its modifiers.
    UChar32 before = 0;
    bool afterPictograph = false;
    const auto append = [&](UChar32 c) {
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        out.append(bytes, static_cast<std::size_t>(length));
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const UChar32 c = characters[i];
        if (isLineBreak(c)) {
            breakPending = true;
            before = 0;
            afterPictograph = false;
            continue;
        }
        if (isControl(c)) continue;
        if (drawsNothing(c)) {
            const UChar32 after = i + 1 < characters.size() ? characters[i + 1] : 0;
            if (!keptAmongIgnorables(c, before, afterPictograph, after)) continue;
        }
        if (breakPending) out += ' ';
        breakPending = false;
        append(c);
        afterPictograph = isPictograph(c) || (afterPictograph && (c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)));
        before = drawsNothing(c) ? 0 : c;
    }
    std::string title = Text::trimmed(Text::prefixClustersWithin(Text::trimmed(out), kMaxBytes));
    if (!showsAnything(title)) return std::nullopt;
    return title;
}

}  // namespace tessaloom::WindowTitle
