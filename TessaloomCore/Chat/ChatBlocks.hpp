#pragma once
#include <array>
#include <string>
#include <string_view>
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

// The kinds of source a citation token names: "[node:12]" and the like, a
// source id in square brackets.
inline constexpr std::array<std::string_view, 17> kCitationKinds = {
    "node:",    "observation:", "card:",  "chat:",   "conversation:", "message:",
    "library:", "file:",        "git:",   "gmail:",  "drive:",        "notion:",
    "digest:",  "usage:",       "recording:", "http://", "https://"};

// The answer's words on one line, as a preview quotes them: headings, list
// and quote marks, emphasis, code marks, links' addresses and citation
// tokens taken out, tables' bars and rules dropped, line breaks and runs of
// blanks one space.
std::string plainText(const std::string& text);

}  // namespace tessaloom::ChatBlocks
