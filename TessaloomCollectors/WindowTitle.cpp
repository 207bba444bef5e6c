#include "TessaloomCollectors/WindowTitle.hpp"

#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom::WindowTitle {

std::optional<std::string> cleaned(std::string_view raw) {
    const std::string text = Text::sanitizedUTF8(raw);
    std::string out;
    out.reserve(text.size());
    bool breakPending = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        std::size_t width = 1;
        bool lineBreak = false, control = false;
        if (byte < 0x20 || byte == 0x7f) {
            lineBreak = byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
            control = !lineBreak;
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080 to U+009F
            width = 2;
            lineBreak = next == 0x85;  // NEXT LINE
            control = !lineBreak;
        } else if (text.compare(i, 3, "\u2028") == 0 || text.compare(i, 3, "\u2029") == 0) {
            width = 3;
            lineBreak = true;
        }
        if (lineBreak) {
            breakPending = true;
        } else if (!control) {
            if (breakPending) out += ' ';
            breakPending = false;
            out.append(text, i, width);
        }
        i += width;
    }
    std::string trimmed = Text::trimmed(out);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace tessaloom::WindowTitle
