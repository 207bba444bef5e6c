#pragma once
#include <optional>
#include <string>
#include <vector>

// A markdown table in a chat answer: the header row and the body rows, each
// with the same number of cells; none when the text is no table.
namespace tessaloom::ChatMarkdownTable {

std::optional<std::vector<std::vector<std::string>>> rows(const std::string& text);

}  // namespace tessaloom::ChatMarkdownTable
