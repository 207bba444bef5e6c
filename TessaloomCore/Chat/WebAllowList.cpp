#include "TessaloomCore/Chat/WebAllowList.hpp"

#include "TessaloomCore/Chat/WebAddress.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <vector>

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

}  // namespace

void WebAllowList::addAddressesIn(std::string_view text) {
    // Where an address stops is a guess in running text ("(see https://a.b/c)."
    // or "https://a.b/문서에서"), so each plausible reading is kept: all of
    // them were written in the text.
    std::vector<std::string> found;
    const std::string lowered = Text::asciiLowercased(text);
    for (std::size_t at = lowered.find("https://"); at != std::string::npos; at = lowered.find("https://", at + 8)) {
        std::size_t end = at;
        while (end < text.size() && !endsAddress(static_cast<unsigned char>(text[end]))) ++end;
        std::string run(text.substr(at, end - at));
        found.push_back(run);
        std::string trimmed = run;
        while (!trimmed.empty() && isTrailingPunctuation(trimmed.back())) {
            trimmed.pop_back();
            found.push_back(trimmed);
        }
        std::size_t ascii = 0;
        while (ascii < trimmed.size() && static_cast<unsigned char>(trimmed[ascii]) < 0x80) ++ascii;
        if (ascii < trimmed.size()) {
            std::string cut = trimmed.substr(0, ascii);
            while (!cut.empty() && isTrailingPunctuation(cut.back())) cut.pop_back();
            found.push_back(cut);
        }
    }
    for (const auto& address : found) add(address);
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
