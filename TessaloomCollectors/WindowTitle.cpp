#include "TessaloomCollectors/WindowTitle.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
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

// Characters that draw nothing of their own and can hide, reorder or pad what
// a title shows: the bidirectional controls (U+202E turns "gpj.exe" around),
// the zero-width characters, the byte order mark and the tag characters. They
// are the format characters, less the Arabic number signs, which draw.
bool isInvisibleFormat(UChar32 c) {
    if (c >= 0xE0000 && c <= 0xE007F) return true;
    return u_charType(c) == U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK);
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
    // Whether the last character kept is an emoji, with its modifiers: a
    // zero-width joiner between two emoji draws them as one (a family, a
    // profession) and is kept there, and only there.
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
            afterPictograph = false;
            continue;
        }
        if (isControl(c)) continue;
        if (c == 0x200D) {
            if (afterPictograph && i + 1 < characters.size() && isPictograph(characters[i + 1])) append(c);
            continue;
        }
        if (isInvisibleFormat(c)) continue;
        if (breakPending) out += ' ';
        breakPending = false;
        append(c);
        afterPictograph = isPictograph(c) || (afterPictograph && (c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF)));
    }
    std::string title = Text::trimmed(Text::prefixClustersWithin(Text::trimmed(out), kMaxBytes));
    if (!showsAnything(title)) return std::nullopt;
    return title;
}

}  // namespace tessaloom::WindowTitle
