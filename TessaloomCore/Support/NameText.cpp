#include "TessaloomCore/Support/NameText.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tessaloom::NameText {
namespace {

constexpr UChar32 kLeftToRightMark = 0x200E;
constexpr UChar32 kFirstStrongIsolate = 0x2068;
constexpr UChar32 kPopDirectionalIsolate = 0x2069;

bool isBidiControl(UChar32 c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// What breaks a line or changes the text around it without drawing.
bool needsEscape(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

bool isRightToLeft(UChar32 c) {
    const auto direction = u_charDirection(c);
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER;
}

void append(std::string& out, UChar32 c) {
    char bytes[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (!needsEscape(c)) {
            append(out, c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c));
        }
    }
    return out;
}

std::string inSentence(std::string_view name) {
    std::string out = escaped(name);
    // The escapes are ASCII: what is left to read is the name's own letters.
    bool rightToLeft = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    const auto length = static_cast<int32_t>(out.size());
    for (int32_t i = 0; i < length && !rightToLeft;) {
        UChar32 c = 0;
        U8_NEXT_UNSAFE(bytes, i, c);
        rightToLeft = isRightToLeft(c);
    }
    if (!rightToLeft) return out;
    std::string isolated;
    isolated.reserve(out.size() + 9);
    append(isolated, kLeftToRightMark);
    append(isolated, kFirstStrongIsolate);
    isolated += out;
    append(isolated, kPopDirectionalIsolate);
    return isolated;
}

}  // namespace tessaloom::NameText
