#include "TessaloomCore/Chat/WebAddress.hpp"

#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessaloom::WebAddress {
namespace {

using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* s = nullptr;
    if (curl_url_get(u, which, &s, flags) != CURLUE_OK || !s) return std::nullopt;
    std::string out(s);
    curl_free(s);
    return out;
}

bool isPublicIPv4(const unsigned char* a) {
    if (a[0] == 0 || a[0] == 10 || a[0] == 127) return false;  // this network, private, loopback
    if (a[0] == 100 && (a[1] & 0xC0) == 64) return false;      // carrier-grade NAT 100.64/10
    if (a[0] == 169 && a[1] == 254) return false;              // link-local
    if (a[0] == 172 && (a[1] & 0xF0) == 16) return false;      // 172.16/12
    if (a[0] == 192 && a[1] == 168) return false;
    if (a[0] == 192 && a[1] == 0 && (a[2] == 0 || a[2] == 2)) return false;  // protocol assignments, documentation
    if ((a[0] == 198 && a[1] == 51 && a[2] == 100) || (a[0] == 203 && a[1] == 0 && a[2] == 113))
        return false;  // the other documentation networks
    if (a[0] == 198 && (a[1] & 0xFE) == 18) return false;                   // benchmarking 198.18/15
    if (a[0] >= 224) return false;  // multicast, reserved and the broadcast address
    return true;
}

bool isPublicIPv6(const unsigned char* b) {
    static const unsigned char zero[16] = {};
    if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
    if ((b[0] & 0xFE) == 0xFC) return false;                                        // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return false;                        // fe80::/10, fec0::/10
    if (b[0] == 0xFF) return false;                                                 // multicast
    // IPv4 inside IPv6 (mapped ::ffff:0:0/96 or the old compatible ::/96)
    // reaches an IPv4 host the IPv4 rules would have to judge; no public
    // site is published that way.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, zero, 12) == 0) return false;
    // So do the translators' prefixes: NAT64 (64:ff9b::/96, and the local
    // 64:ff9b:1::/48) and 6to4 (2002::/16, an IPv4 address in its next bits).
    static const unsigned char nat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    static const unsigned char localNat64[6] = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
    if (std::memcmp(b, nat64, 12) == 0 || std::memcmp(b, localNat64, 6) == 0) return false;
    if (b[0] == 0x20 && b[1] == 0x02) return false;
    // Teredo (2001::/32) tunnels to an IPv4 address too; documentation
    // (2001:db8::/32) and discard (100::/64) addresses lead nowhere public.
    static const unsigned char teredo[4] = {0x20, 0x01, 0x00, 0x00};
    static const unsigned char documentation[4] = {0x20, 0x01, 0x0D, 0xB8};
    static const unsigned char discard[8] = {0x01, 0x00, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b, teredo, 4) == 0 || std::memcmp(b, documentation, 4) == 0 || std::memcmp(b, discard, 8) == 0)
        return false;
    return true;
}

bool isAllDigitsAndDots(std::string_view host) {
    return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::optional<WebTarget> parse(std::string_view text) {
    URLHandle u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;

    WebTarget t;
    t.scheme = Text::asciiLowercased(*scheme);
    t.host = Text::asciiLowercased(*host);
    // Escapes in a name stand for its characters ("%2e" is a dot), and any
    // number of trailing dots name the same host as none: both are undone
    // before the name is judged, so "localhost.." or "intranet%2e%2e" is
    // judged as the single label it is.
    if (t.host.find('%') != std::string::npos) {
        const auto decoded = percentDecoded(t.host);
        if (!decoded) return std::nullopt;
        t.host = Text::asciiLowercased(*decoded);
    }
    while (t.host.ends_with('.')) t.host.pop_back();
    if (t.host.empty()) return std::nullopt;
    if (t.host != *host &&
        curl_url_set(u.get(), CURLUPART_HOST, t.host.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    t.port = std::atoi(port->c_str());
    t.hasUserInfo = part(u.get(), CURLUPART_USER).has_value() || part(u.get(), CURLUPART_PASSWORD).has_value();
    auto url = part(u.get(), CURLUPART_URL);
    if (!url) return std::nullopt;
    t.url = std::move(*url);
    return t;
}

bool isPublicName(const WebTarget& t) {
    if (t.scheme != "https" || t.host.empty() || t.hasUserInfo) return false;
    if (t.host.find('.') == std::string::npos || t.host.ends_with(".local") || t.host.ends_with(".localhost"))
        return false;
    if (t.host.find(':') != std::string::npos || t.host.find('[') != std::string::npos) return false;
    if (isAllDigitsAndDots(t.host)) return false;
    // The C library reads "0x7f.1" or "017.0.0.1" as addresses too; such a
    // host is a number whatever curl made of it.
    in_addr a{};
    return inet_aton(t.host.c_str(), &a) == 0;
}

bool isPublicIP(std::string_view numeric) {
    std::string text(numeric);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    unsigned char b[16];
    if (inet_pton(AF_INET, text.c_str(), b) == 1) return isPublicIPv4(b);
    if (inet_pton(AF_INET6, text.c_str(), b) == 1) return isPublicIPv6(b);
    return false;
}

std::vector<std::string> systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::vector<std::string> out;
    for (auto* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, raw, text, sizeof text))
            if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
    return out;
}

std::optional<std::string> key(std::string_view text) {
    auto t = parse(text);
    if (!t) return std::nullopt;
    URLHandle u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, t->url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto url = part(u.get(), CURLUPART_URL);
    if (!url) return std::nullopt;
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(url->size());
    for (std::size_t i = 0; i < url->size(); ++i) {
        const auto c = static_cast<unsigned char>((*url)[i]);
        if (c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == '%' && i + 2 < url->size() && std::isxdigit(static_cast<unsigned char>((*url)[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>((*url)[i + 2]))) {
            out += '%';
            out += static_cast<char>(std::toupper(static_cast<unsigned char>((*url)[i + 1])));
            out += static_cast<char>(std::toupper(static_cast<unsigned char>((*url)[i + 2])));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace tessaloom::WebAddress
