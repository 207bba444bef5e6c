// The search for a JSON object inside a model's answer text.
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessaloom {

namespace {

bool extendsPrevious(UChar32 c) {
    const auto gcb = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

bool isWholeCluster(std::string_view text, std::size_t i) {
    if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
        int32_t at = static_cast<int32_t>(i + 1);
        UChar32 next;
        U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), next);
        if (next >= 0 && extendsPrevious(next)) return false;
    }
    if (i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0x80) {
        int32_t at = static_cast<int32_t>(i);
        UChar32 previous;
        U8_PREV(text.data(), 0, at, previous);
        if (previous >= 0 && u_getIntPropertyValue(previous, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) return false;
    }
    return true;
}

// Reads one JSON value at the front of a text, building nothing, and counts
// the brackets it accepted; what follows the value is not read.
struct Validator : nlohmann::json_sax<nlohmann::json> {
    std::size_t errorAt = 0;  // characters read when the text went wrong
    std::size_t opened = 0, closed = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++opened, true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return ++closed, true; }
    bool start_array(std::size_t) override { return ++opened, true; }
    bool end_array() override { return ++closed, true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        errorAt = position;
        return false;
    }
};

enum class Verdict : char { unknown, fails, parses };

}  // namespace

// A start yields an object exactly when a JSON object can be read from it,
// whatever follows. Reading from one start also settles the starts nested
// in what it read: an object it opened and closed is valid on its own, and
// one still open where it went wrong fails at the same byte, since the text
// between is the same. So each start is read at most once, and a later read
// can only cover bytes an earlier one saw as string text: the search stays
// linear however the braces nest.
std::optional<std::string> OpenAICompatClient::extractJSON(std::string_view text) {
    if (text.size() > kMaxSearchBytes) {
        std::size_t cut = kMaxSearchBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }

    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '{' && isWholeCluster(text, i)) starts.push_back(i);
    std::vector<Verdict> verdict(starts.size(), Verdict::unknown);
    std::vector<std::size_t> endOf(starts.size(), 0);
    const auto startIndex = [&](std::size_t pos) -> std::optional<std::size_t> {
        const auto it = std::lower_bound(starts.begin(), starts.end(), pos);
        if (it == starts.end() || *it != pos) return std::nullopt;
        return static_cast<std::size_t>(it - starts.begin());
    };

    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t s = starts[k];
        if (verdict[k] == Verdict::fails) continue;
        if (verdict[k] == Verdict::parses) return std::string(text.substr(s, endOf[k] - s + 1));

        Validator validator;
        const bool parsed =
            nlohmann::json::sax_parse(text.substr(s), &validator, nlohmann::json::input_format_t::json, false);

        // The bytes the parser accepted, walked again: its strings run between
        // unescaped quotes, and its n-th bracket is the n-th bracket outside them.
        const std::size_t limit = parsed ? text.size() : std::min(text.size(), s + validator.errorAt);
        open.clear();
        std::size_t opened = 0, closed = 0;
        bool inString = false, escaped = false;
        for (std::size_t i = s; i < limit; ++i) {
            const char c = text[i];
            if (inString) {
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                if (opened++ == validator.opened) break;
                open.push_back(i);
            } else if (c == '}' || c == ']') {
                if (closed++ == validator.closed) break;
                const std::size_t at = open.back();
                open.pop_back();
                if (text[at] == '{')
                    if (auto j = startIndex(at)) verdict[*j] = Verdict::parses, endOf[*j] = i;
                if (open.empty()) break;
            }
        }
        if (parsed) return std::string(text.substr(s, endOf[k] - s + 1));
        for (const std::size_t at : open)
            if (text[at] == '{')
                if (auto j = startIndex(at)) verdict[*j] = Verdict::fails;
    }
    return std::nullopt;
}

}  // namespace tessaloom
