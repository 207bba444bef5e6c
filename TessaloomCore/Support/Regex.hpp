#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// A regular expression in ICU syntax, compiled once. Callers keep one in a
// function-local static; the const operations are safe from any thread, each
// call matching with its own matcher.
class Regex {
public:
    // An invalid pattern does not throw: the object then reports !valid() and
    // matches nothing, and each caller decides what an unusable pattern means.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool valid() const;

    // The groups of the first match in the text, index 0 being the whole
    // match; a group that took no part is empty. None without a match.
    std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;

    // The text with every match replaced ("$1" names a group). None when the
    // pattern is invalid.
    std::optional<std::string> replacingAll(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace tessaloom
