#include "TessaloomCore/Support/LenientJSON.hpp"

#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <charconv>
#include <cmath>

namespace tessaloom::LenientJSON {

std::optional<nlohmann::json> parse(std::string_view bytes) {
    auto j = BoundedJSON::parse(bytes);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

namespace {

// `depth` counts the levels above the value, those of enclosing texts
// included, so that JSON nested in strings cannot add up past the bound.
nlohmann::json unwrapStrings(const nlohmann::json& value, int depth) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = unwrapStrings(it.value(), depth + 1);
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : value) out.push_back(unwrapStrings(e, depth + 1));
        return out;
    }
    if (value.is_string()) {
        const std::string trimmed = Text::trimmed(value.get_ref<const std::string&>());
        if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[') &&
            BoundedJSON::nestingWithin(trimmed, BoundedJSON::kMaxDepth - depth)) {
            if (auto inner = parse(trimmed); inner && (inner->is_object() || inner->is_array()))
                return unwrapStrings(*inner, depth);
        }
    }
    return value;
}

}  // namespace

nlohmann::json unwrapStrings(const nlohmann::json& value) { return unwrapStrings(value, 0); }

std::optional<std::int64_t> truncatedInt(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // Beyond ±2^63 the value has no 64-bit integer to truncate to.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

namespace {
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> lenientString(const nlohmann::json& object, std::string_view key) {
    const auto* v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) {
        if (auto n = truncatedInt(*v)) return std::to_string(*n);
    }
    return std::nullopt;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> decimalInteger(std::string_view text, bool allowMinus) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (allowMinus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

namespace {
// Unicode space separators and the tab, not line breaks.
std::string_view trimHorizontalSpace(std::string_view text) {
    auto isSpaceAt = [](std::string_view s, bool front) -> std::size_t {
        if (s.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(front ? s.front() : s.back());
        if (c == ' ' || c == '\t') return 1;
        static constexpr std::string_view multi[] = {
            "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
            "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
        for (auto m : multi) {
            if (front ? s.starts_with(m) : s.ends_with(m)) return m.size();
        }
        return 0;
    };
    while (auto n = isSpaceAt(text, true)) text.remove_prefix(n);
    while (auto n = isSpaceAt(text, false)) text.remove_suffix(n);
    return text;
}
}  // namespace

std::optional<std::int64_t> lenientInt(const nlohmann::json& object, std::string_view key) {
    const auto* v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_number()) return truncatedInt(*v);
    if (v->is_string()) return decimalInteger(trimHorizontalSpace(v->get_ref<const std::string&>()), true);
    return std::nullopt;
}

std::optional<std::vector<std::string>> stringList(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *it) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    const auto* v = member(object, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

}  // namespace tessaloom::LenientJSON
