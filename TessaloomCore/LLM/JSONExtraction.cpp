// The search for a JSON object inside a model's answer text.
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tessaloom {

namespace {

// One delimiter of the scan: a character that is a grapheme cluster on its own.
struct Token {
    char c;
    std::size_t pos;
};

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

// Validates without building anything and remembers where the text went wrong.
struct Validator : nlohmann::json_sax<nlohmann::json> {
    std::size_t errorAt = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        errorAt = position;
        return false;
    }
};

constexpr std::int32_t kNone = -1;

}  // namespace

std::optional<std::string> OpenAICompatClient::extractJSON(std::string_view text) {
    if (text.size() > kMaxSearchBytes) {
        std::size_t cut = kMaxSearchBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut);
    }

    std::vector<Token> tokens;
    // Quotes that join a following mark: the JSON parser reads them as
    // quotes, the scan does not, so no conclusion is drawn across them.
    std::vector<std::size_t> joinedQuotes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '{' && c != '}' && c != '"' && c != '\\') continue;
        if (isWholeCluster(text, i)) tokens.push_back({c, i});
        else if (c == '"') joinedQuotes.push_back(i);
    }
    const auto n = static_cast<std::int32_t>(tokens.size());
    auto adjacent = [&](std::int32_t k) { return k + 1 < n && tokens[k + 1].pos == tokens[k].pos + 1; };

    // closeOut[k] / closeIn[k]: the token at which a scan that begins at
    // token k outside (inside) a string, at depth 0, first closes one level
    // more than it opened; kNone when it never does. Filled from the right,
    // so every "{" finds its closing brace in constant time and the search
    // stays linear however many braces the answer holds.
    std::vector<std::int32_t> closeOut(n + 2, kNone), closeIn(n + 2, kNone);
    for (std::int32_t k = n - 1; k >= 0; --k) {
        switch (tokens[k].c) {
            case '}': closeOut[k] = k; break;
            case '{': {
                const std::int32_t inner = closeOut[k + 1];
                closeOut[k] = inner == kNone ? kNone : closeOut[inner + 1];
                break;
            }
            case '"': closeOut[k] = closeIn[k + 1]; break;
            default: closeOut[k] = closeOut[k + 1]; break;
        }
        switch (tokens[k].c) {
            case '"': closeIn[k] = closeOut[k + 1]; break;
            case '\\': closeIn[k] = adjacent(k) ? closeIn[k + 2] : closeIn[k + 1]; break;
            default: closeIn[k] = closeIn[k + 1]; break;
        }
    }

    // A candidate that failed at byte `errorAt` fails every candidate nested
    // in it that its parse had entered as an object and that spans that
    // byte: their text around it is the same.
    std::vector<char> doomed(n, 0);
    for (std::int32_t k = 0; k < n; ++k) {
        if (tokens[k].c != '{' || doomed[k]) continue;
        const std::int32_t end = closeOut[k + 1];
        if (end == kNone) continue;
        const std::size_t start = tokens[k].pos;
        const std::string_view candidate = text.substr(start, tokens[end].pos - start + 1);
        Validator validator;
        if (nlohmann::json::sax_parse(candidate, &validator)) return std::string(candidate);

        const std::size_t errorAt = start + (validator.errorAt > 0 ? validator.errorAt - 1 : 0);
        const auto joined = std::lower_bound(joinedQuotes.begin(), joinedQuotes.end(), start);
        if (joined != joinedQuotes.end() && *joined < errorAt) continue;
        bool inString = false;
        for (std::int32_t j = k + 1; j < end && tokens[j].pos < errorAt; ++j) {
            const char c = tokens[j].c;
            if (inString) {
                if (c == '"') inString = false;
                else if (c == '\\' && adjacent(j)) ++j;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                const std::int32_t close = closeOut[j + 1];
                if (close != kNone && tokens[close].pos >= errorAt) doomed[j] = 1;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tessaloom
