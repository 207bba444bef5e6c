#include "TessaloomCore/Chat/ChatBlocks.hpp"

#include "TessaloomCore/Support/Regex.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom::ChatBlocks {
namespace {

const Regex& headingPattern() {
    static const Regex r(R"(^(#{1,6})[ \t]+(.+?)[ \t]*#*[ \t]*$)");
    return r;
}
const Regex& dividerPattern() {
    static const Regex r(R"(^[ ]{0,3}([-*_])([ \t]*\1){2,}[ \t]*$)");
    return r;
}
const Regex& quotePattern() {
    static const Regex r(R"(^[ ]{0,3}>[ ]?(.*)$)");
    return r;
}
const Regex& itemPattern() {
    static const Regex r(R"(^([ \t]*)([-*+•]|\d{1,3}[.)])[ \t]+(.*)$)");
    return r;
}

bool isBlank(unsigned char ch) { return ch == ' ' || ch == '\t'; }

// Blanks of a line: spaces, tabs and the other horizontal white space.
std::string trimmedBlanks(const std::string& line) {
    static const Regex r(R"(^[\h]+|[\h]+$)");
    return r.replacingAll(line, "").value_or(line);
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
        if (auto m = headingPattern().firstMatch(line)) {
            closeParagraph();
            closeList();
            closeQuote();
            blocks.emplace_back(Heading{static_cast<int>((*m)[1].size()), (*m)[2]});
        } else if (dividerPattern().firstMatch(line)) {
            closeParagraph();
            closeList();
            closeQuote();
            blocks.emplace_back(Divider{});
        } else if (auto q = quotePattern().firstMatch(line)) {
            closeParagraph();
            closeList();
            quote.push_back((*q)[1]);
        } else if (auto item = itemPattern().firstMatch(line)) {
            closeParagraph();
            closeQuote();
            int width = 0;
            for (char ch : (*item)[1]) width += ch == '\t' ? 4 : 1;
            const auto& marker = (*item)[2];
            items.push_back({std::min(width / 2, 3), marker[0] >= '0' && marker[0] <= '9' ? marker : "•", (*item)[3]});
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

}  // namespace tessaloom::ChatBlocks
