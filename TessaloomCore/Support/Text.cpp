#include "TessaloomCore/Support/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace tessaloom::Text {
namespace {

// One character break iterator per thread: creating one loads rule data and
// costs far more than the walk itself.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return created;
    }();
    return *it;
}

// Calls `f(byteOffset)` for each grapheme boundary after the start, stopping
// when it returns false.
template <class F>
void forEachBoundary(std::string_view utf8, F&& f) {
    if (utf8.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_FAILURE(status)) return;
    auto& it = characterIterator();
    it.setText(ut, status);
    if (U_SUCCESS(status)) {
        it.first();
        for (int32_t b = it.next(); b != icu::BreakIterator::DONE; b = it.next()) {
            if (!f(static_cast<std::size_t>(b))) break;
        }
    }
    utext_close(ut);
}

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string toUTF8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string slice(std::string_view utf8, std::size_t start, std::size_t count) {
    if (count == 0) return {};
    if (isAscii(utf8) && utf8.find('\r') == std::string_view::npos) {
        if (start >= utf8.size()) return {};
        return std::string(utf8.substr(start, count));
    }
    std::size_t begin = start == 0 ? 0 : std::string_view::npos;
    std::size_t end = utf8.size();
    std::size_t n = 0;
    forEachBoundary(utf8, [&](std::size_t b) {
        ++n;
        if (n == start) begin = b;
        if (n == start + count) {
            end = b;
            return false;
        }
        return true;
    });
    if (begin == std::string_view::npos || begin >= utf8.size()) return {};
    return std::string(utf8.substr(begin, end - begin));
}

std::optional<std::size_t> findCaseless(std::string_view utf8, std::string_view needle) {
    const auto foldedNeedle = caseFold(needle);
    if (foldedNeedle.empty()) return std::nullopt;
    // Folding is per character, so folding each cluster apart and joining
    // gives the folded text together with where each cluster starts in it.
    std::string folded;
    std::vector<std::size_t> starts;
    std::size_t previous = 0;
    forEachBoundary(utf8, [&](std::size_t b) {
        starts.push_back(folded.size());
        folded += caseFold(utf8.substr(previous, b - previous));
        previous = b;
        return true;
    });
    const auto at = folded.find(foldedNeedle);
    if (at == std::string::npos) return std::nullopt;
    std::size_t index = 0;
    while (index + 1 < starts.size() && starts[index + 1] <= at) ++index;
    return index;
}

std::size_t graphemeCount(std::string_view utf8) {
    // CR LF is the one ASCII pair that forms a single cluster.
    if (isAscii(utf8) && utf8.find("\r\n") == std::string_view::npos) return utf8.size();
    std::size_t n = 0;
    forEachBoundary(utf8, [&](std::size_t) { ++n; return true; });
    return n;
}

std::string prefix(std::string_view utf8, std::size_t count) {
    if (utf8.size() <= count) {
        if (isAscii(utf8) || graphemeCount(utf8) <= count) return std::string(utf8);
    }
    if (count == 0) return {};
    std::size_t end = utf8.size();
    std::size_t n = 0;
    forEachBoundary(utf8, [&](std::size_t b) {
        if (++n == count) {
            end = b;
            return false;
        }
        return true;
    });
    return std::string(utf8.substr(0, end));
}

std::string suffix(std::string_view utf8, std::size_t count) {
    const std::size_t total = graphemeCount(utf8);
    if (total <= count) return std::string(utf8);
    const std::size_t skip = total - count;
    std::size_t start = 0;
    std::size_t n = 0;
    forEachBoundary(utf8, [&](std::size_t b) {
        if (++n == skip) {
            start = b;
            return false;
        }
        return true;
    });
    return std::string(utf8.substr(start));
}

std::string prefixBytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return std::string(utf8);
    std::size_t end = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return std::string(utf8.substr(0, end));
}

std::string prefixClustersWithin(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return std::string(utf8);
    std::size_t end = 0;
    forEachBoundary(utf8, [&](std::size_t b) {
        if (b > maxBytes) return false;
        end = b;
        return true;
    });
    if (end == 0) return prefixBytes(utf8, maxBytes);
    return std::string(utf8.substr(0, end));
}

std::string caseFold(std::string_view utf8) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return toUTF8(u.foldCase());
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string lowercased(std::string_view utf8) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return toUTF8(u.toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view utf8) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return toUTF8(u.toUpper(icu::Locale::getRoot()));
}

std::string withFullStop(std::string_view utf8) {
    std::string out = trimmed(utf8);
    for (std::string_view end : {".", "?", "!", "\u2026", "\u3002"})
        if (out.ends_with(end)) return out;
    return out + ".";
}

std::string trimmed(std::string_view utf8) {
    auto isSpaceAt = [&](std::size_t i, std::size_t& len) {
        UChar32 c;
        int32_t off = static_cast<int32_t>(i);
        U8_NEXT(utf8.data(), off, static_cast<int32_t>(utf8.size()), c);
        len = static_cast<std::size_t>(off) - i;
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::size_t start = 0;
    std::size_t len = 0;
    while (start < utf8.size() && isSpaceAt(start, len)) start += len;
    std::size_t end = utf8.size();
    while (end > start) {
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(utf8[b]) & 0xC0) == 0x80) --b;
        if (!isSpaceAt(b, len)) break;
        end = b;
    }
    return std::string(utf8.substr(start, end - start));
}

std::string collapsedWhitespace(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    bool pendingSpace = false;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(utf8.size());
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(utf8.data(), i, n, c);
        if (c >= 0 && (u_isUWhiteSpace(c) || c == 0x85)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        out.append(utf8.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    int32_t i = 0;
    const auto n = static_cast<int32_t>(bytes.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(bytes.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sanitizedUTF8(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(bytes.size());
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes.data(), i, n, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::vector<std::string> words(std::string_view utf8, bool (*inWord)(char32_t)) {
    std::vector<std::string> out;
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::UnicodeString word;
    auto flush = [&] {
        if (word.isEmpty()) return;
        std::string s;
        word.toUTF8String(s);
        out.push_back(std::move(s));
        word.remove();
    };
    for (int32_t i = 0; i < u.length();) {
        const UChar32 ch = u.char32At(i);
        if (inWord(static_cast<char32_t>(ch))) word.append(ch);
        else flush();
        i += U16_LENGTH(ch);
    }
    flush();
    return out;
}

}  // namespace tessaloom::Text
