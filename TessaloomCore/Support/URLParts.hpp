#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// One address split into its components (scheme, authority, path, query,
// fragment). Components are kept in their percent-encoded form as written.
// Characters that may not appear in a component (spaces, non-ASCII letters a
// browser shows decoded in its address bar, a stray "%") are percent-encoded
// while parsing, so the decoded and the encoded spelling of one address give
// the same components.
struct URLParts {
    struct QueryItem {
        std::string name;                  // percent-encoded
        std::optional<std::string> value;  // absent when the item has no "="
    };

    std::string scheme;                   // as written; empty for a relative reference
    std::optional<std::string> user;      // user information before "@", as written
    std::optional<std::string> host;      // as written; an IP literal keeps its brackets
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    // None when the text cannot be an address: a bad port, a host with
    // characters no host may hold, an unclosed IP literal.
    static std::optional<URLParts> parse(std::string_view text);

    // The query split at "&" (empty pieces dropped), each piece at its first "=".
    std::vector<QueryItem> queryItems() const;

    std::string string() const;
};

// Decodes %XX escapes; none when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
// The bytes the escapes stand for, UTF-8 or not; none for a broken escape.
std::optional<std::string> percentDecodedBytes(std::string_view text);

// Percent-encodes every byte outside the characters allowed in an address path
// (unreserved, sub-delimiters, ":", "@" and "/"), with upper-case hex digits.
std::string percentEncodedPath(std::string_view text);

}  // namespace tessaloom
