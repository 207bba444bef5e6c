#include "TessaloomCore/Chat/WebAllowList.hpp"

#include "TessaloomCore/Chat/WebAddress.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <cctype>

namespace tessaloom {
namespace {

// Characters that end an address written in prose, Markdown or JSON text.
bool endsAddress(unsigned char c) {
    return c <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\' || c == '{' ||
           c == '}' || c == '|' || c == '^' || c == 0x7F;
}

bool isTrailingPunctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']';
}

// An ASCII word (lower case) anywhere from `from`, in any case.
std::size_t findNoCase(std::string_view text, std::string_view word, std::size_t from) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(word.front())));
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        if (text[i] != word.front() && text[i] != upper) continue;
        std::size_t k = 1;
        while (k < word.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
        if (k == word.size()) return i;
    }
    return std::string_view::npos;
}

// Longer runs are no address anyone reads, and reading every nested start
// of one would cost time in the square of its length.
constexpr std::size_t kMaxAddressBytes = 4096;
// Readings with more trailing marks than this, short of all of them, are
// not kept: "https://a.b/c" followed by a thousand dots is a thousand
// readings no one meant.
constexpr std::size_t kTrimmedReadings = 8;

}  // namespace

void WebAllowList::addAddressesIn(std::string_view text) {
    // Where an address stops is a guess in running text ("(see https://a.b/c)."
    // or "https://a.b/문서에서"), so several readings are kept: the whole run,
    // the run without its trailing marks and with up to kTrimmedReadings of
    // them, and the run cut before its first letter outside ASCII. All of
    // them were written in the text.
    //
    // Every address starting inside one run ends where the run ends, so the
    // run's end, its trimmed end and its first non-ASCII byte are found once
    // for all of them; with the length bound, a text of repeated "https://"
    // or of endless trailing dots costs time in proportion to its length.
    std::set<std::string> found;
    const auto keep = [&](std::size_t from, std::size_t to) {
        if (to <= from || to - from > kMaxAddressBytes) return;
        if (auto k = WebAddress::key(text.substr(from, to - from))) found.insert(std::move(*k));
    };
    std::size_t runEnd = 0, trimmedEnd = 0;
    std::size_t nonASCII = 0, cutEnd = 0;
    bool nonASCIISearched = false;
    for (auto at = findNoCase(text, "https://", 0); at != std::string_view::npos;
         at = findNoCase(text, "https://", at + 8)) {
        if (at >= runEnd) {
            runEnd = at;
            while (runEnd < text.size() && !endsAddress(static_cast<unsigned char>(text[runEnd]))) ++runEnd;
            trimmedEnd = runEnd;
            while (trimmedEnd > at && isTrailingPunctuation(text[trimmedEnd - 1])) --trimmedEnd;
        }
        keep(at, runEnd);
        for (std::size_t n = 0; n <= kTrimmedReadings && trimmedEnd + n < runEnd; ++n) keep(at, trimmedEnd + n);
        if (!nonASCIISearched || (nonASCII != std::string_view::npos && nonASCII < at)) {
            nonASCIISearched = true;
            nonASCII = at;
            while (nonASCII < text.size() && static_cast<unsigned char>(text[nonASCII]) < 0x80) ++nonASCII;
            if (nonASCII == text.size()) nonASCII = std::string_view::npos;
            cutEnd = nonASCII;
            while (cutEnd != std::string_view::npos && cutEnd > at && isTrailingPunctuation(text[cutEnd - 1])) --cutEnd;
        }
        if (nonASCII != std::string_view::npos && nonASCII < trimmedEnd) keep(at, cutEnd);
    }
    if (found.empty()) return;
    std::lock_guard lock(mutex_);
    keys_.merge(found);
}

void WebAllowList::add(std::string_view address) {
    auto k = WebAddress::key(address);
    if (!k) return;
    std::lock_guard lock(mutex_);
    keys_.insert(std::move(*k));
}

bool WebAllowList::contains(std::string_view address) const {
    auto k = WebAddress::key(address);
    if (!k) return false;
    std::lock_guard lock(mutex_);
    return keys_.contains(*k);
}

}  // namespace tessaloom
