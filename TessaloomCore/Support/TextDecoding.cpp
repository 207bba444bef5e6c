#include "TessaloomCore/Support/TextDecoding.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace tessaloom::TextDecoding {

namespace {

// The bytes without a UTF-8 sequence the end cuts short.
std::string_view withoutCutCharacter(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (c < 0xC2 || c > 0xF4) return bytes;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? bytes.substr(0, n - back) : bytes;
    }
    return bytes;
}

// CP949 decoded whole, or nothing at the first byte it does not know.
std::optional<std::string> fromCP949(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("windows-949-2000", &status), ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::u16string out(bytes.size(), u'\0');
    const char* source = bytes.data();
    UChar* target = reinterpret_cast<UChar*>(out.data());
    // Not flushed: a double-byte character cut off at the end is dropped.
    ucnv_toUnicode(converter.get(), &target, target + out.size(), &source, source + bytes.size(), nullptr, false,
                   &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(out.data())));
    std::string utf8;
    icu::UnicodeString(false, out.data(), static_cast<int32_t>(out.size())).toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::string readable(std::string_view bytes) {
    const auto whole = withoutCutCharacter(bytes);
    if (Text::isValidUTF8(whole)) return std::string(whole);
    if (auto legacy = fromCP949(bytes)) return std::move(*legacy);
    return Text::sanitizedUTF8(whole);
}

}  // namespace tessaloom::TextDecoding
