#include "TessaloomCore/Export/QuotedLiteral.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

namespace tessaloom::QuotedLiteral {

std::string quoted(std::string_view text, char quote) {
    const std::string repaired = Text::isValidUTF8(text) ? std::string() : Text::sanitizedUTF8(text);
    if (!repaired.empty()) text = repaired;
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c == quote) {
                    out += '\\';
                    out += c;
                } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += quote;
    return out;
}

}  // namespace tessaloom::QuotedLiteral
