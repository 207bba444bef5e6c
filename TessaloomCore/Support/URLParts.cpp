#include "TessaloomCore/Support/URLParts.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <charconv>

namespace tessaloom {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool isQueryChar(char c) { return isPathChar(c) || c == '?'; }
bool isNonASCII(char c) { return static_cast<unsigned char>(c) >= 0x80; }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

void appendEscape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Keeps allowed characters and well-formed escapes; encodes everything else.
template <class Allowed>
std::string encodeInvalid(std::string_view text, Allowed allowed) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.append(text.substr(i, 3));
            i += 2;
        } else if (c != '%' && allowed(c)) {
            out += c;
        } else {
            appendEscape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

bool isValidHost(std::string_view host) {
    if (host.starts_with('[')) {
        if (host.size() < 2 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!(isHex(c) || c == ':' || c == '.' || isUnreserved(c))) return false;
        return true;
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '%') {
            if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) return false;
            i += 2;
        } else if (!(isUnreserved(c) || isSubDelim(c) || isNonASCII(c))) {
            return false;
        }
    }
    return true;
}

std::optional<std::size_t> schemeEnd(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<URLParts> URLParts::parse(std::string_view text) {
    URLParts parts;
    std::string_view rest = text;

    if (auto end = schemeEnd(rest)) {
        parts.scheme = std::string(rest.substr(0, *end));
        rest.remove_prefix(*end + 1);
    }

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = encodeInvalid(rest.substr(hash + 1), isQueryChar);
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        parts.query = encodeInvalid(rest.substr(q + 1), isQueryChar);
        rest = rest.substr(0, q);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            parts.user = encodeInvalid(authority.substr(0, at), [](char c) {
                return isUnreserved(c) || isSubDelim(c) || c == ':';
            });
            authority.remove_prefix(at + 1);
        }

        std::string_view host = authority;
        std::optional<std::string_view> port;
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!isValidHost(host)) return std::nullopt;
        parts.host = std::string(host);

        if (port && !port->empty()) {
            int value = 0;
            const auto* first = port->data();
            const auto* last = first + port->size();
            for (char c : *port)
                if (!isDigit(c)) return std::nullopt;
            auto [ptr, ec] = std::from_chars(first, last, value);
            if (ec != std::errc{} || ptr != last || value > 65535) return std::nullopt;
            parts.port = value;
        }
    }

    parts.path = encodeInvalid(rest, isPathChar);
    return parts;
}

std::vector<URLParts::QueryItem> URLParts::queryItems() const {
    std::vector<QueryItem> items;
    if (!query) return items;
    std::string_view q = *query;
    while (!q.empty()) {
        const auto amp = q.find('&');
        const std::string_view piece = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        if (piece.empty()) continue;
        if (const auto eq = piece.find('='); eq != std::string_view::npos)
            items.push_back({std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
        else
            items.push_back({std::string(piece), std::nullopt});
    }
    return items;
}

std::string URLParts::string() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (host) {
        out += "//";
        if (user) out += *user + "@";
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    auto out = percentDecodedBytes(text);
    if (!out || !Text::isValidUTF8(*out)) return std::nullopt;
    return out;
}

std::optional<std::string> percentDecodedBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::string percentEncodedPath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isPathChar(c))
            out += c;
        else
            appendEscape(out, static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace tessaloom
