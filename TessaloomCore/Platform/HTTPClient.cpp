#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include "TessaloomCore/Platform/BrokenPipe.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <chrono>
#include <optional>

namespace tessaloom {

std::string HTTPError::description() const {
    switch (case_) {
        case Case::transport: return detail_;
        case Case::bodyTooLarge: return "응답이 너무 큽니다 (" + detail_ + ")";
        case Case::insecureCredentials:
            return "암호화되지 않은 http 연결로는 공용 서버에 인증 정보를 보내지 않습니다. https 주소를 사용하세요.";
    }
    return detail_;
}

namespace {

constexpr int kMaxRedirects = 5;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Platform::ignoreBrokenPipeSignals();
    });
}

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// `asSent` reads the address as the transfer will: curl takes an address
// without a scheme for plain http, and its origin must be judged so too.
std::optional<Origin> originOf(const std::string& url, bool asSent = false) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), asSent ? CURLU_GUESS_SCHEME : 0) != CURLUE_OK)
        return std::nullopt;
    auto part = [&](CURLUPart p, unsigned flags) -> std::string {
        char* s = nullptr;
        if (curl_url_get(u.get(), p, &s, flags) != CURLUE_OK || !s) return {};
        std::string out(s);
        curl_free(s);
        return out;
    };
    return Origin{Text::asciiLowercased(part(CURLUPART_SCHEME, 0)), Text::asciiLowercased(part(CURLUPART_HOST, 0)),
                  part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

bool isCredentialHeader(const std::string& name, const HTTPRequest& request) {
    const std::string n = Text::asciiLowercased(name);
    if (n == "authorization" || n == "cookie" || n == "proxy-authorization") return true;
    return std::any_of(request.credentialHeaders.begin(), request.credentialHeaders.end(),
                       [&](const std::string& h) { return Text::asciiLowercased(h) == n; });
}

// What one round (one request, before any redirect) needs in its callbacks.
struct Round {
    CURL* easy = nullptr;
    const HTTPRequest* request = nullptr;
    const HTTPClient::DataHandler* onData = nullptr;
    bool followRedirect = false;  // a Location header arrived with a 3xx
    bool plainWithCredentials = false;
    bool refusedPeer = false;
    bool tooLarge = false;
    bool stoppedByHandler = false;
    std::size_t received = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastUploaded = 0;

    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Round*>(user);
    const size_t n = size * count;
    r->lastActivity = std::chrono::steady_clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) r->followRedirect = false;
    if (line.size() > 9 && Text::asciiLowercased(std::string(line.substr(0, 9))) == "location:") {
        const long s = r->status();
        r->followRedirect = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
    }
    if (r->request->onHeader) {
        if (const auto colon = line.find(':'); colon != std::string_view::npos && !line.starts_with("HTTP/")) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            r->request->onHeader(line.substr(0, colon), value);
        }
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Round*>(user);
    const size_t n = size * count;
    r->lastActivity = std::chrono::steady_clock::now();
    if (r->followRedirect) return n;  // the body of a redirect is never wanted
    if (r->received + n > r->request->maxBodyBytes) {
        r->tooLarge = true;
        return 0;
    }
    r->received += n;
    if (!(*r->onData)(r->status(), std::string_view(data, n))) {
        r->stoppedByHandler = true;
        return 0;
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* r = static_cast<Round*>(user);
    if (uploaded != r->lastUploaded) {
        r->lastUploaded = uploaded;
        r->lastActivity = std::chrono::steady_clock::now();
    }
    return 0;
}

int onPrerequest(void* user, char* peerIP, char*, int, int) {
    auto* r = static_cast<Round*>(user);
    if (r->plainWithCredentials && !HTTPClient::isPrivateAddress(peerIP ? peerIP : "")) {
        r->refusedPeer = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

std::string transportMessage(CURLcode code, const char* detail, double idleTimeout) {
    const std::string d = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return fmt::format("서버가 {}초 동안 응답하지 않아 요청을 중단했습니다", idleTimeout);
        case CURLE_COULDNT_CONNECT: return "서버에 연결할 수 없습니다 (" + d + ")";
        case CURLE_COULDNT_RESOLVE_HOST: return "서버 주소를 찾을 수 없습니다 (" + d + ")";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: return "보안 연결을 맺지 못했습니다 (" + d + ")";
        default: return d;
    }
}

// Runs one request to its end on a multi handle, so that a stop request wakes
// the transfer at once instead of at the next progress tick. The idle limit
// is kept here rather than by curl's low-speed check, which averages over
// several seconds and so would let a stream stall well past the limit after
// a burst of data.
CURLcode perform(CURL* easy, Round& round, std::chrono::milliseconds idle, const std::stop_token& stop,
                 bool& cancelled, bool& idled) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    curl_multi_add_handle(multi.get(), easy);
    CURLcode result = CURLE_OK;
    {
        std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
        int running = 1;
        while (true) {
            curl_multi_perform(multi.get(), &running);
            if (running == 0) break;
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                    round.lastActivity);
            if (quiet >= idle) {
                idled = true;
                break;
            }
            const auto wait = std::min<long long>(1000, (idle - quiet).count() + 1);
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait), nullptr);
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

bool HTTPClient::isPrivateAddress(std::string_view hostView) {
    std::string host = Text::asciiLowercased(std::string(hostView));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    if (const auto pct = host.find('%'); pct != std::string::npos) host.resize(pct);  // zone id
    auto v4private = [](const unsigned char* a) {
        return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
               (a[0] == 169 && a[1] == 254) || (a[0] == 100 && (a[1] & 0xC0) == 64);
    };
    unsigned char b[16];
    if (inet_pton(AF_INET, host.c_str(), b) == 1) return v4private(b);
    if (inet_pton(AF_INET6, host.c_str(), b) == 1) {
        static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::memcmp(b, loop, 16) == 0) return true;
        if ((b[0] & 0xFE) == 0xFC) return true;                    // fc00::/7
        if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;    // fe80::/10
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(b, mapped, 12) == 0) return v4private(b + 12);
    }
    return false;
}

long HTTPClient::stream(const HTTPRequest& request, const DataHandler& onData, std::stop_token stop) const {
    WaitCheck::mayWait("HTTP");
    globalInit();
    throwIfCancelled(stop);

    std::string url = request.url;
    std::string method = request.method;
    std::string body = request.body;
    auto headers = request.headers;
    const auto firstOrigin = originOf(url, true);

    for (int redirects = 0;; ++redirects) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
        if (!easy) throw HTTPError(HTTPError::Case::transport, "HTTP 요청을 준비하지 못했습니다");
        CURL* e = easy.get();

        Round round;
        round.easy = e;
        round.request = &request;
        round.onData = &onData;
        const auto origin = originOf(url, true);
        const bool hasCredentials = std::any_of(headers.begin(), headers.end(),
                                                [&](const auto& h) { return isCredentialHeader(h.first, request); });
        round.plainWithCredentials = hasCredentials && (!origin || origin->scheme != "https");
        // Credentials in clear go straight to the server, never through a
        // proxy: the peer check below must see the address they reach.
        if (round.plainWithCredentials) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");

        char errorText[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        const auto idle = std::chrono::milliseconds(std::max(1L, std::lround(request.idleTimeout * 1000)));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle.count()));
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &round);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &round);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &round);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrerequest);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &round);

        if (method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
            if (!body.empty()) {
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            }
        }

        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
        // curl's own "Expect: 100-continue" only delays small uploads.
        list = curl_slist_append(list, "Expect:");
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

        bool cancelled = false, idled = false;
        round.lastActivity = std::chrono::steady_clock::now();
        const CURLcode code = perform(e, round, idle, stop, cancelled, idled);
        if (cancelled || (stop.stop_requested() && code != CURLE_OK)) throw CancellationError();
        if (idled) throw HTTPError(HTTPError::Case::transport, transportMessage(CURLE_OPERATION_TIMEDOUT, nullptr, request.idleTimeout));
        if (round.refusedPeer) throw HTTPError(HTTPError::Case::insecureCredentials, url);
        if (round.tooLarge)
            throw HTTPError(HTTPError::Case::bodyTooLarge, fmt::format("{}바이트 초과", request.maxBodyBytes));
        if (round.stoppedByHandler) return round.status();
        if (code != CURLE_OK) throw HTTPError(HTTPError::Case::transport, transportMessage(code, errorText, request.idleTimeout));

        const long status = round.status();
        if (!round.followRedirect) {
            if (round.received == 0) onData(status, {});
            return status;
        }
        char* next = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
        if (!next || redirects >= kMaxRedirects) {
            if (redirects >= kMaxRedirects)
                throw HTTPError(HTTPError::Case::transport, "리디렉션이 너무 많습니다");
            onData(status, {});
            return status;
        }
        const auto nextOrigin = originOf(next, true);
        const bool sameOrigin = nextOrigin && firstOrigin && *nextOrigin == *firstOrigin;
        // A body (a sign-in code, a refresh token, the user's activity) is
        // never handed to another origin, and token requests follow no
        // redirect at all: the redirect itself is the answer.
        if (!request.followRedirects || (!request.body.empty() && !sameOrigin) ||
            (request.httpsRedirectsOnly && (!nextOrigin || nextOrigin->scheme != "https"))) {
            onData(status, {});
            return status;
        }
        url = next;
        if (!sameOrigin) std::erase_if(headers, [&](const auto& h) { return isCredentialHeader(h.first, request); });
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            std::erase_if(headers, [](const auto& h) {
                const std::string n = Text::asciiLowercased(h.first);
                return n == "content-type" || n == "content-length";
            });
        }
    }
}

HTTPResponse HTTPClient::send(const HTTPRequest& request, std::stop_token stop) const {
    HTTPResponse response;
    response.status = stream(
        request,
        [&](long, std::string_view bytes) {
            response.body.append(bytes);
            return true;
        },
        stop);
    return response;
}

namespace URLText {

std::string percentEncoded(std::string_view text) {
    static const char* hexDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hexDigits[c >> 4]);
            out.push_back(hexDigits[c & 15]);
        }
    }
    return out;
}

std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += percentEncoded(name) + "=" + percentEncoded(value);
    }
    return out;
}

namespace {
using URLHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

URLHandle parsed(std::string_view url) {
    URLHandle u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return URLHandle(nullptr, curl_url_cleanup);
    return u;
}

std::string full(CURLU* u) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) != CURLUE_OK || !s) return {};
    std::string out(s);
    curl_free(s);
    return out;
}
}  // namespace

std::string appendingPath(std::string_view url, std::string_view component) {
    auto u = parsed(url);
    if (!u) {
        std::string out(url);
        if (!out.ends_with('/')) out.push_back('/');
        return out + std::string(component);
    }
    char* p = nullptr;
    std::string path;
    if (curl_url_get(u.get(), CURLUPART_PATH, &p, 0) == CURLUE_OK && p) {
        path = p;
        curl_free(p);
    }
    if (!path.ends_with('/')) path.push_back('/');
    path += component;
    curl_url_set(u.get(), CURLUPART_PATH, path.c_str(), 0);
    return full(u.get());
}

std::string addingQueryItem(std::string_view url, std::string_view name, std::string_view value) {
    auto u = parsed(url);
    const std::string item = percentEncoded(name) + "=" + percentEncoded(value);
    if (!u) return std::string(url) + (url.find('?') == std::string_view::npos ? "?" : "&") + item;
    curl_url_set(u.get(), CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY);
    return full(u.get());
}

bool isWebAddress(std::string_view url) {
    auto o = originOf(std::string(url));
    return o && (o->scheme == "http" || o->scheme == "https") && !o->host.empty();
}

}  // namespace URLText

const HTTPClient& HTTPClient::shared() {
    static const HTTPClient client;
    return client;
}

}  // namespace tessaloom
