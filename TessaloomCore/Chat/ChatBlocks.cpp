#include "TessaloomCore/Chat/ChatBlocks.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace tessaloom::ChatBlocks {
namespace {

// Each block form is read by hand, in one pass over its line, exactly as the
// pattern beside it would match it (a line ends at a line break, and one
// line terminator may stand at its very end, as "$" allows). Patterns of
// this shape backtrack: a heading with a long run of blanks inside took
// seconds.

// The line without one terminator at its end; none when a terminator is
// left inside it, since no pattern's "." or blank can match one.
std::optional<std::string_view> lineBody(std::string_view line) {
    const auto terminatorAt = [&](std::size_t i) -> std::size_t {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '\n' || c == 0x0B || c == '\f') return 1;
        if (c == '\r') return i + 1 < line.size() && line[i + 1] == '\n' ? 2 : 1;
        if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x85) return 2;
        if (c == 0xE2 && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(line[i + 2]) == 0xA8 || static_cast<unsigned char>(line[i + 2]) == 0xA9))
            return 3;
        return 0;
    };
    for (std::size_t i = 0; i < line.size();) {
        if (const auto n = terminatorAt(i)) return i + n == line.size() ? std::optional(line.substr(0, i)) : std::nullopt;
        ++i;
    }
    return line;
}

bool isBlank(unsigned char ch) { return ch == ' ' || ch == '\t'; }

// ^(#{1,6})[ \t]+(.+?)[ \t]*#*[ \t]*$
std::optional<Heading> heading(std::string_view line) {
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes < 1 || hashes > 6 || hashes >= line.size() || !isBlank(line[hashes])) return std::nullopt;
    std::size_t text = hashes;
    while (text < line.size() && isBlank(line[text])) ++text;
    // Blanks give one back when nothing else is left for the text.
    if (text == line.size()) {
        if (text - hashes < 2) return std::nullopt;
        --text;
    }
    // The longest ending of blanks, number signs and blanks.
    std::size_t tail = line.size();
    while (tail > 0 && isBlank(line[tail - 1])) --tail;
    while (tail > 0 && line[tail - 1] == '#') --tail;
    while (tail > 0 && isBlank(line[tail - 1])) --tail;
    const std::size_t end = std::max(text + 1, tail);
    return Heading{static_cast<int>(hashes), std::string(line.substr(text, end - text))};
}

// ^[ ]{0,3}([-*_])([ \t]*\1){2,}[ \t]*$
bool isDivider(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i > 3 || i == line.size()) return false;
    const char mark = line[i];
    if (mark != '-' && mark != '*' && mark != '_') return false;
    int marks = 0;
    for (; i < line.size(); ++i) {
        if (line[i] == mark) ++marks;
        else if (!isBlank(line[i])) return false;
    }
    return marks >= 3;
}

// ^[ ]{0,3}>[ ]?(.*)$
std::optional<std::string> quoted(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i > 3 || i == line.size() || line[i] != '>') return std::nullopt;
    ++i;
    if (i < line.size() && line[i] == ' ') ++i;
    return std::string(line.substr(i));
}

// ^([ \t]*)([-*+•]|\d{1,3}[.)])[ \t]+(.*)$ as (indentation, marker, text)
struct ItemLine {
    std::string_view indent, marker, text;
};
std::optional<ItemLine> item(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t markerStart = i;
    if (i < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+')) {
        ++i;
    } else if (line.substr(i).starts_with("\u2022")) {
        i += 3;
    } else {
        int digits = 0;
        while (i < line.size()) {
            UChar32 c = 0;
            auto next = static_cast<std::int32_t>(i);
            U8_NEXT(line.data(), next, static_cast<std::int32_t>(line.size()), c);
            if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) break;
            ++digits;
            i = static_cast<std::size_t>(next);
        }
        if (digits < 1 || digits > 3 || i >= line.size() || (line[i] != '.' && line[i] != ')')) return std::nullopt;
        ++i;
    }
    const std::size_t markerEnd = i;
    if (i >= line.size() || !isBlank(line[i])) return std::nullopt;
    while (i < line.size() && isBlank(line[i])) ++i;
    return ItemLine{line.substr(0, markerStart), line.substr(markerStart, markerEnd - markerStart), line.substr(i)};
}

// The length of horizontal white space (a tab or a space separator) at `at`, or 0.
std::size_t horizontalSpaceAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return byte == ' ' || byte == '\t' ? 1 : 0;
    UChar32 c = 0;
    auto i = static_cast<std::int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    return c >= 0 && u_charType(c) == U_SPACE_SEPARATOR ? static_cast<std::size_t>(i) - at : 0;
}

// ^[\h]+|[\h]+$ removed: blanks of either end, trailing ones before a final
// line terminator too.
std::string trimmedBlanks(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        const auto n = horizontalSpaceAt(line, start);
        if (n == 0) break;
        start += n;
    }
    if (start == line.size()) return {};
    std::string_view body = line;
    std::string_view terminator;
    for (std::string_view end : {"\r", "\x0B", "\f", "\u0085", "\u2028", "\u2029"}) {
        if (line.size() >= start + end.size() && line.ends_with(end)) {
            body = line.substr(0, line.size() - end.size());
            terminator = end;
            break;
        }
    }
    // Blanks end the text where a run of them reaches its end.
    std::size_t end = start, at = start;
    while (at < body.size()) {
        const auto n = horizontalSpaceAt(body, at);
        if (n == 0) {
            ++at;
            end = at;
        } else {
            at += n;
        }
    }
    // A trailing run right before the terminator goes; the terminator stays.
    return std::string(body.substr(start, end - start)) + std::string(terminator);
}

bool isWordByte(unsigned char ch) { return ch >= 0x80 || std::isalnum(ch); }

// How far a source id, a link's words and its address may reach: the
// searches for their ends stay short, so a line of stray brackets is read
// in linear time.
constexpr std::size_t kIdReach = 256;
constexpr std::size_t kLinkWordsReach = 512;
constexpr std::size_t kAddressReach = 2048;

// The first of `chars` in s from `from`, looking no further than `reach`.
std::size_t findNear(std::string_view s, std::string_view chars, std::size_t from, std::size_t reach) {
    if (from >= s.size()) return std::string_view::npos;
    const auto found = s.substr(from, reach).find_first_of(chars);
    return found == std::string_view::npos ? found : from + found;
}

// The length of a citation token starting at `at` ("[" kind id "]" on one
// line), or 0.
std::size_t citationAt(std::string_view s, std::size_t at) {
    if (s[at] != '[') return 0;
    const auto rest = s.substr(at + 1);
    for (const auto kind : kCitationKinds) {
        if (!rest.starts_with(kind)) continue;
        const auto close = findNear(rest, "]\n", kind.size(), kIdReach);
        if (close == std::string_view::npos || rest[close] != ']' || close == kind.size()) return 0;
        return close + 2;
    }
    return 0;
}

// One line's inline marks taken out: links keep their words, emphasis and
// code marks go, and an underscore inside a word (snake_case) stays.
std::string plainLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto ch = static_cast<unsigned char>(s[i]);
        if (const auto token = citationAt(s, i)) {
            while (!out.empty() && isBlank(static_cast<unsigned char>(out.back()))) out.pop_back();
            i += token;
            continue;
        }
        if (ch == '!' && i + 1 < s.size() && s[i + 1] == '[') {
            ++i;
            continue;
        }
        if (ch == '[') {
            // [words](address): the words.
            const auto close = findNear(s, "]", i + 1, kLinkWordsReach);
            if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == '(') {
                const auto end = findNear(s, ")", close + 2, kAddressReach);
                if (end != std::string_view::npos) {
                    out += plainLine(s.substr(i + 1, close - i - 1));
                    i = end + 1;
                    continue;
                }
            }
        }
        if (ch == '*' || ch == '`' || (ch == '~' && i + 1 < s.size() && s[i + 1] == '~')) {
            i += ch == '~' ? 2 : 1;
            continue;
        }
        if (ch == '_') {
            const bool before = !out.empty() && isWordByte(static_cast<unsigned char>(out.back()));
            const bool after = i + 1 < s.size() && isWordByte(static_cast<unsigned char>(s[i + 1]));
            if (!(before && after)) {
                ++i;
                continue;
            }
        }
        out += static_cast<char>(ch);
        ++i;
    }
    return out;
}

// A table's rule row: bars, dashes, colons and blanks only.
bool isTableRule(std::string_view line) {
    return line.find('-') != std::string_view::npos && line.find_first_not_of("|-: \t") == std::string_view::npos;
}

}  // namespace

std::vector<Block> parse(const std::string& text) {
    std::vector<Block> blocks;
    std::vector<std::string> paragraph, quote;
    std::vector<Item> items;
    const auto closeParagraph = [&] {
        if (paragraph.empty()) return;
        blocks.emplace_back(Paragraph{Text::joined(paragraph)});
        paragraph.clear();
    };
    const auto closeQuote = [&] {
        if (quote.empty()) return;
        blocks.emplace_back(Quote{Text::joined(quote)});
        quote.clear();
    };
    const auto closeList = [&] {
        if (items.empty()) return;
        blocks.emplace_back(List{items});
        items.clear();
    };

    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        const auto line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto body = lineBody(line);
        if (auto h = body ? heading(*body) : std::nullopt) {
            closeParagraph();
            closeList();
            closeQuote();
            blocks.emplace_back(std::move(*h));
        } else if (body && isDivider(*body)) {
            closeParagraph();
            closeList();
            closeQuote();
            blocks.emplace_back(Divider{});
        } else if (auto q = body ? quoted(*body) : std::nullopt) {
            closeParagraph();
            closeList();
            quote.push_back(std::move(*q));
        } else if (auto i = body ? item(*body) : std::nullopt) {
            closeParagraph();
            closeQuote();
            int width = 0;
            for (char ch : i->indent) width += ch == '\t' ? 4 : 1;
            const bool numbered = i->marker[0] >= '0' && i->marker[0] <= '9';
            items.push_back({std::min(width / 2, 3), numbered ? std::string(i->marker) : "•", std::string(i->text)});
        } else {
            const auto trimmed = trimmedBlanks(line);
            if (!items.empty() && !line.empty() && isBlank(static_cast<unsigned char>(line[0])) && !trimmed.empty()) {
                items.back().text += "\n" + trimmed;
            } else {
                closeList();
                closeQuote();
                paragraph.push_back(line);
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    closeParagraph();
    closeList();
    closeQuote();
    return blocks;
}

std::string plainText(const std::string& text) {
    std::vector<std::string> lines;
    const auto take = [&](const std::string& block) {
        std::size_t start = 0;
        while (start <= block.size()) {
            const auto end = std::min(block.find('\n', start), block.size());
            std::string_view line = std::string_view(block).substr(start, end - start);
            const auto first = line.find_first_not_of(" \t");
            const bool fence = first != std::string_view::npos && line.substr(first).starts_with("```");
            if (!fence && !isTableRule(line)) {
                std::string cells(line);
                if (cells.find('|') != std::string::npos) std::replace(cells.begin(), cells.end(), '|', ' ');
                lines.push_back(plainLine(cells));
            }
            start = end + 1;
        }
    };
    for (const auto& block : parse(text)) {
        if (const auto* h = std::get_if<Heading>(&block)) take(h->text);
        else if (const auto* p = std::get_if<Paragraph>(&block)) take(p->text);
        else if (const auto* q = std::get_if<Quote>(&block)) take(q->text);
        else if (const auto* l = std::get_if<List>(&block))
            for (const auto& item : l->items) take(item.text);
    }
    return Text::collapsedWhitespace(Text::joined(lines, " "));
}

}  // namespace tessaloom::ChatBlocks
