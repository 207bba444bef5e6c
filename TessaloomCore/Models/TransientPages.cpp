#include "TessaloomCore/Models/TransientPages.hpp"

#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>
#include <string>

namespace tessaloom::TransientPages {
namespace {

constexpr std::array<std::string_view, 3> kSignOnHosts = {
    "accounts.google.com", "auth.openai.com", "login.microsoftonline.com",
};
constexpr std::string_view kSearchEngineDomain = "google.com";
constexpr std::string_view kSearchEngineKoreanDomain = "google.co.kr";
constexpr std::array<std::string_view, 3> kSiteSearchHosts = {
    "search.naver.com", "search.daum.net", "duckduckgo.com",
};
constexpr std::string_view kSecondSearchEngineHost = "www.bing.com";
constexpr std::string_view kVideoHost = "www.youtube.com";
constexpr std::string_view kCodeHost = "github.com";
constexpr std::array<std::string_view, 4> kSignInPathParts = {"/login", "/signin", "/oauth", "/logout"};
constexpr std::array<std::string_view, 4> kCodeHostTransientPaths = {"/new", "/login", "/notifications", "/"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

std::string decodedLower(std::string_view encoded) {
    const auto decoded = percentDecoded(encoded);
    return Text::lowercased(decoded ? std::string_view(*decoded) : encoded);
}

}  // namespace

bool isTransient(std::optional<std::string_view> url, std::optional<std::string_view> title) {
    if (title && contains(blankTitles, Text::lowercased(Text::trimmed(*title)))) return true;
    if (!url) return false;
    const auto parts = URLParts::parse(*url);
    if (!parts || !parts->host || parts->host->empty()) return false;

    const std::string host = Text::lowercased(*parts->host);
    const std::string path = decodedLower(parts->path);
    const std::string query = decodedLower(parts->query.value_or(""));

    if (contains(kSignOnHosts, host)) return true;

    // The search engine's own hosts also serve documents, mail and maps; only
    // its front page and result pages are transient there, and no path rule
    // below may overrule that.
    if (host.ends_with(kSearchEngineDomain) || host.ends_with(kSearchEngineKoreanDomain))
        return path.starts_with("/search") || path == "/" || path.empty();

    if (contains(kSiteSearchHosts, host)) return true;
    if (host == kSecondSearchEngineHost && path.starts_with("/search")) return true;
    if (host == kVideoHost && path == "/results") return true;
    for (auto part : kSignInPathParts)
        if (path.find(part) != std::string::npos) return true;
    if (query.find("error=") != std::string::npos) return true;
    if (host == kCodeHost && contains(kCodeHostTransientPaths, path)) return true;
    return false;
}

}  // namespace tessaloom::TransientPages
