#include "TessaloomCore/Support/URLCredentials.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>

namespace tessaloom::URLCredentials {
namespace {

bool hasScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text.front())) return false;
    return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// "a=1&token=x&b" with the value of every credential parameter left out.
void appendParams(std::string& out, std::string_view params) {
    while (true) {
        const auto amp = params.find('&');
        const std::string_view piece = params.substr(0, amp);
        const auto eq = piece.find('=');
        out += eq != std::string_view::npos && isCredentialParam(piece.substr(0, eq)) ? piece.substr(0, eq) : piece;
        if (amp == std::string_view::npos) return;
        out += '&';
        params.remove_prefix(amp + 1);
    }
}

}  // namespace

bool isCredentialParam(std::string_view name) {
    const std::string lower = Text::asciiLowercased(name);
    return std::find(params.begin(), params.end(), lower) != params.end() ||
           std::any_of(paramPrefixes.begin(), paramPrefixes.end(),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

std::string stripped(std::string_view address) {
    if (!hasScheme(address)) return std::string(address);
    std::string out;
    out.reserve(address.size());

    std::string_view rest = address;
    std::optional<std::string_view> fragment;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }

    const auto colon = rest.find(':');
    out += rest.substr(0, colon + 1);
    rest.remove_prefix(colon + 1);
    if (rest.starts_with("//")) {
        const auto slash = rest.find('/', 2);
        const std::string_view authority = rest.substr(2, slash == std::string_view::npos ? slash : slash - 2);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            out += "//";
            rest.remove_prefix(2 + at + 1);
        }
    }
    out += rest;

    if (query) {
        out += '?';
        appendParams(out, *query);
    }
    if (fragment) {
        out += '#';
        // A route fragment carries its parameters after its own "?".
        const auto q = fragment->find('?');
        const std::string_view head = q == std::string_view::npos ? std::string_view{} : fragment->substr(0, q + 1);
        out += head;
        appendParams(out, fragment->substr(head.size()));
    }
    return out;
}

std::optional<std::string> strippedOptional(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    return stripped(*address);
}

}  // namespace tessaloom::URLCredentials
