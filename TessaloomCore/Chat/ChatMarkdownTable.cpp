#include "TessaloomCore/Chat/ChatMarkdownTable.hpp"

#include "TessaloomCore/Support/Regex.hpp"

#include <algorithm>

namespace tessaloom::ChatMarkdownTable {
namespace {

std::string trimmedBlanks(const std::string& text) {
    static const Regex r(R"(^[\h]+|[\h]+$)");
    return r.replacingAll(text, "").value_or(text);
}

std::vector<std::string> cells(const std::string& line) {
    auto rest = trimmedBlanks(line);
    if (rest.starts_with('|')) rest.erase(0, 1);
    if (rest.ends_with('|')) rest.pop_back();
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto bar = rest.find('|', start);
        out.push_back(trimmedBlanks(rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> rows(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines.size() < 2) return std::nullopt;
    const auto header = cells(lines[0]);
    const auto separator = cells(lines[1]);
    if (header.size() < 2 || separator.size() != header.size()) return std::nullopt;
    static const Regex separatorCell("^:?-{3,}:?$");
    if (!std::all_of(separator.begin(), separator.end(), [](const auto& c) { return separatorCell.firstMatch(c).has_value(); }))
        return std::nullopt;
    std::vector<std::vector<std::string>> out{header};
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (trimmedBlanks(lines[i]).empty()) continue;
        auto row = cells(lines[i]);
        if (row.size() != header.size()) return std::nullopt;
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace tessaloom::ChatMarkdownTable
