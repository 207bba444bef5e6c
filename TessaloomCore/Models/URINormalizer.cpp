#include "TessaloomCore/Models/URINormalizer.hpp"

#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/PathText.hpp"
#include "TessaloomCore/Support/Regex.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tessaloom::URINormalizer {
namespace {

constexpr std::string_view kPreprintDomain = "arxiv.org";
constexpr std::string_view kDOIDomain = "doi.org";
constexpr std::string_view kDOIOldDomain = "dx.doi.org";
constexpr std::string_view kVideoDomain = "youtube.com";
constexpr std::string_view kVideoShortDomain = "youtu.be";
constexpr std::string_view kVideoMobileDomain = "m.youtube.com";
constexpr std::string_view kVideoMusicDomain = "music.youtube.com";
constexpr std::string_view kSearchEngineName = "google";
constexpr std::string_view kPortalSearchHost = "search.naver.com";

const Regex& arxivPath() {
    static const Regex re(arxivPathPattern);
    return re;
}

const Regex& arxivFileName() {
    static const Regex re(arxivFileNamePattern);
    return re;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

bool isSubdomainOrSelf(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

std::string videoWatchKey(std::string_view id) {
    return "https://" + std::string(kVideoDomain) + "/watch?v=" + std::string(id);
}

bool isTrackingParam(std::string_view name) {
    const std::string lower = Text::lowercased(name);
    return lower.starts_with("utm_") || contains(trackingParams, lower);
}

}  // namespace

std::string normalize(std::string_view url) {
    const std::string t = Text::trimmed(url);
    if (Text::asciiLowercased(t).starts_with("file://")) return normalize(t, Paths::home().string());

    const auto parts = URLParts::parse(t);
    if (!parts) return t;
    const std::string scheme = Text::asciiLowercased(parts->scheme);
    if (scheme != "http" && scheme != "https") return t;
    if (!parts->host || parts->host->empty()) return t;

    std::string host = Text::lowercased(*parts->host);
    // Every leading "www." goes, so that a key normalises to itself.
    while (host.starts_with("www.") && host.size() > 4) host.erase(0, 4);
    const std::string& path = parts->path;
    const auto items = parts->queryItems();

    if (contains(localHosts, host) || host.ends_with(".localhost")) {
        const int port = parts->port.value_or(scheme == "https" ? 443 : 80);
        return "local:" + std::to_string(port) + (path.empty() ? "/" : path);
    }

    if (isSubdomainOrSelf(host, kPreprintDomain)) {
        if (auto m = arxivPath().firstMatch(path)) return "arxiv:" + (*m)[1];
    }

    if (host == kDOIDomain || host == kDOIOldDomain) {
        const std::string d = path.empty() ? std::string() : path.substr(1);
        if (!d.empty()) return "doi:" + percentDecoded(d).value_or(d);
    }

    if (host == kVideoShortDomain) {
        std::string_view p = path;
        while (p.starts_with('/')) p.remove_prefix(1);
        const std::string_view segment = p.substr(0, p.find('/'));
        if (!segment.empty()) return videoWatchKey(segment);
    }

    if ((host == kVideoDomain || host == kVideoMobileDomain || host == kVideoMusicDomain) && path == "/watch") {
        const auto v = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.name == "v"; });
        if (v != items.end() && v->value && !v->value->empty()) return videoWatchKey(*v->value);
    }

    // Search pages keep only the search words: every other parameter there
    // records how the search was run, not what was looked for.
    std::vector<URLParts::QueryItem> kept;
    const bool searchEnginePage = host.starts_with(std::string(kSearchEngineName) + ".") && path == "/search";
    for (const auto& item : items) {
        bool keep;
        if (searchEnginePage)
            keep = item.name == "q";
        else if (host == kPortalSearchHost)
            keep = item.name == "query";
        else
            keep = !isTrackingParam(item.name);
        if (!keep) continue;
        kept.push_back(item);
        // Credentials keep their name but never their value, so that no secret
        // is stored or sent to a model.
        if (URLCredentials::isCredentialParam(item.name)) kept.back().value.reset();
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.value.value_or("") < b.value.value_or("");
    });

    // A fragment that is a client-side route ("#/settings", "#!/inbox") names
    // a different page of a single-page app; any other fragment is a place on
    // the same page.
    std::string keyPath = path;
    std::optional<std::string> fragment;
    if (parts->fragment && (parts->fragment->starts_with('/') || parts->fragment->starts_with("!/"))) {
        fragment = parts->fragment;
    } else {
        while (keyPath.size() > 1 && keyPath.back() == '/') keyPath.pop_back();
        if (keyPath == "/") keyPath.clear();
    }

    std::string key = scheme + "://" + host;
    if (parts->port && !((scheme == "https" && *parts->port == 443) || (scheme == "http" && *parts->port == 80)))
        key += ":" + std::to_string(*parts->port);
    key += keyPath;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        key += i == 0 ? "?" : "&";
        key += kept[i].name;
        if (kept[i].value) key += "=" + *kept[i].value;
    }
    if (fragment) key += "#" + *fragment;
    // A route fragment can carry parameters of its own ("#/callback?code=…").
    return URLCredentials::stripped(key);
}

std::string normalize(std::string_view filePath, std::string_view home) {
    std::string p = Text::trimmed(filePath);
    if (Text::asciiLowercased(p).starts_with("file://")) {
        // Escapes always stand for bytes of the name: one left in place would
        // name (and open) another file. Bytes that are no UTF-8 become U+FFFD.
        const auto parts = URLParts::parse(p);
        const std::string encoded = parts && !parts->path.empty() ? parts->path : p.substr(7);
        const auto decoded = percentDecodedBytes(encoded);
        p = decoded ? Text::sanitizedUTF8(*decoded) : encoded;
    } else if (!Text::isValidUTF8(p)) {
        p = Text::sanitizedUTF8(p);
    }

    const std::string h = PathText::standardized(home);
    if (p == "~") return "file:~";
    if (p.starts_with("~/")) p = h + p.substr(1);

    const std::string s = PathText::standardized(p);
    if (!h.empty()) {
        if (s == h) return "file:~";
        if (h != "/" && s.starts_with(h + "/")) return "file:~" + s.substr(h.size());
    }
    return "file:" + s;
}

std::optional<std::string> openableURL(std::string_view key, std::string_view home) {
    if (key.starts_with("file:")) {
        std::string path(key.substr(5));
        if (path.empty()) return std::nullopt;
        // "~alice/…" is another user's folder, not one below ours.
        if (path == "~" || path.starts_with("~/")) path = std::string(home) + path.substr(1);
        // A name whose bytes were not UTF-8 was stored with U+FFFD in their
        // place: the key no longer names that file, and must open no other.
        if (path.find("\uFFFD") != std::string::npos) return std::nullopt;
        // A relative path would open whatever lies in this process's working
        // folder, which is nothing the user worked on.
        if (!path.starts_with('/')) return std::nullopt;
        return "file://" + percentEncodedPath(path);
    }
    if (key.starts_with("http://") || key.starts_with("https://")) {
        const auto parts = URLParts::parse(key);
        if (!parts) return std::nullopt;
        return parts->string();
    }
    if (key.starts_with("arxiv:")) return "https://" + std::string(kPreprintDomain) + "/abs/" + std::string(key.substr(6));
    if (key.starts_with("doi:")) {
        const std::string_view doi = key.substr(4);
        if (!Text::isValidUTF8(doi)) return std::nullopt;
        return "https://" + std::string(kDOIDomain) + "/" + percentEncodedPath(doi);
    }
    if (key.starts_with("local:")) {
        const std::string_view rest = key.substr(6);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view portText = rest.substr(0, slash);
        int port = 0;
        const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || ec != std::errc{} || ptr != portText.data() + portText.size() || port < 0)
            return std::nullopt;
        std::string base = port == 80    ? "http://localhost"
                           : port == 443 ? "https://localhost"
                                         : "http://localhost:" + std::to_string(port);
        return base + std::string(rest.substr(slash));
    }
    return std::nullopt;
}

std::optional<std::string> arxivID(std::string_view fileName) {
    if (auto m = arxivFileName().firstMatch(fileName)) return (*m)[1];
    return std::nullopt;
}

}  // namespace tessaloom::URINormalizer
