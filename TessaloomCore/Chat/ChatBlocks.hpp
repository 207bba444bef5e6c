#pragma once
#include <string>
#include <variant>
#include <vector>

// The block structure of a chat answer: headings, paragraphs, lists, quotes
// and dividers, line by line. Inline marks are the renderer's.
namespace tessaloom::ChatBlocks {

struct Item {
    int level = 0;       // 0 to 3, from the indentation
    std::string marker;  // "1." or "2)" as written, "•" otherwise
    std::string text;    // continuation lines follow after "\n"
    bool operator==(const Item&) const = default;
};

struct Heading {
    int level = 1;
    std::string text;
    bool operator==(const Heading&) const = default;
};
struct Paragraph {
    std::string text;
    bool operator==(const Paragraph&) const = default;
};
struct List {
    std::vector<Item> items;
    bool operator==(const List&) const = default;
};
struct Quote {
    std::string text;
    bool operator==(const Quote&) const = default;
};
struct Divider {
    bool operator==(const Divider&) const = default;
};

using Block = std::variant<Heading, Paragraph, List, Quote, Divider>;

std::vector<Block> parse(const std::string& text);

}  // namespace tessaloom::ChatBlocks
