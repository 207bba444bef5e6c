#include "TessaloomCore/Support/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace tessaloom {
namespace {

icu::UnicodeString fromUTF8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(fromUTF8(pattern), 0, parseError, status));
    if (U_SUCCESS(status)) compiled_->pattern = std::move(p);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::valid() const { return compiled_ && compiled_->pattern; }

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view text) const {
    if (!valid()) return std::nullopt;
    const icu::UnicodeString input = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
        UErrorCode gs = U_ZERO_ERROR;
        const icu::UnicodeString part = m->group(g, gs);
        groups.push_back(U_SUCCESS(gs) ? toUTF8(part) : std::string());
    }
    return groups;
}

std::optional<std::string> Regex::replacingAll(std::string_view text, std::string_view replacement) const {
    if (!valid()) return std::nullopt;
    const icu::UnicodeString input = fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString out = m->replaceAll(fromUTF8(replacement), status);
    if (U_FAILURE(status)) return std::nullopt;
    return toUTF8(out);
}

}  // namespace tessaloom
