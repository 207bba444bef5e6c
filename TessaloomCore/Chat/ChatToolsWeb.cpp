// The web tools: search through OpenAI's Responses API and the reading of
// one public page, with the check that keeps every connection of a read on
// a public address.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/WebAddress.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Regex.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace tessaloom {
namespace {

constexpr std::size_t kPageBytes = 2'000'000;
constexpr std::size_t kPageExcerpt = 20'000;
constexpr std::size_t kCitedExcerpt = 1'000;
constexpr std::size_t kSearchSources = 10;
constexpr long kPageIdleSeconds = 30;
// A chain longer than this is a loop or a trap, not a moved page.
constexpr int kMaxRedirects = 10;

const char* const kPublicOnly = "공개 HTTPS 웹 주소만 조회할 수 있습니다.";
const char* const kPageFailed = "웹 페이지를 읽지 못했거나 크기가 너무 큽니다.";
const char* const kNotShown =
    "이 주소는 이번 대화에서 사용자가 알려 주었거나 검색·도구 결과에 나온 주소가 아니어서 읽지 않습니다. 사용자가 준 "
    "주소나 검색 결과의 주소를 그대로 사용하세요.";

// What one request of a read brought back.
struct PageHop {
    long status = 0;
    std::string location;  // the next address of a redirect
    std::string body;
    bool tooLarge = false;
};

struct HopState {
    std::string pinned;  // the vetted address, as bytes of in6_addr or in_addr
    int family = 0;
    std::stop_token stop;
    PageHop* hop = nullptr;
};

bool sameAddress(const char* text, const HopState& s) {
    unsigned char b[16];
    if (!text || inet_pton(s.family, text, b) != 1) return false;
    return std::memcmp(b, s.pinned.data(), s.pinned.size()) == 0;
}

// The connection must reach the address that was vetted, whatever a proxy
// setting or curl's own cache might have made of the name.
int onPrerequest(void* user, char* peer, char*, int, int) {
    return sameAddress(peer, *static_cast<HopState*>(user)) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<HopState*>(user)->stop.stop_requested() ? 1 : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<HopState*>(user)->hop;
    const size_t n = size * count;
    if (hop->body.size() + n > kPageBytes) {
        hop->tooLarge = true;
        return 0;
    }
    hop->body.append(data, n);
    return n;
}

// One GET of `target` on `address` alone: the name is never looked up again
// for the connection, so a second answer of the name server cannot move it.
PageHop fetchPinned(const WebTarget& target, const std::string& address, const WebNetwork& network,
                    const std::stop_token& stop) {
    HopState state;
    state.stop = stop;
    unsigned char raw[16];
    if (inet_pton(AF_INET, address.c_str(), raw) == 1) {
        state.family = AF_INET;
        state.pinned.assign(reinterpret_cast<char*>(raw), 4);
    } else if (inet_pton(AF_INET6, address.c_str(), raw) == 1) {
        state.family = AF_INET6;
        state.pinned.assign(reinterpret_cast<char*>(raw), 16);
    } else {
        throw ChatToolError::unavailable(kPublicOnly);
    }
    PageHop hop;
    state.hop = &hop;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) throw HTTPError(HTTPError::Case::transport, "HTTP 요청을 준비하지 못했습니다");
    CURL* e = easy.get();
    const std::string pin = target.host + ":" + std::to_string(target.port) + ":" +
                            (state.family == AF_INET6 ? "[" + address + "]" : address);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(curl_slist_append(nullptr, pin.c_str()),
                                                                        curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(e, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // a proxy would look the name up itself
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kPageIdleSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kPageIdleSeconds);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrerequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &state);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
    if (!network.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, network.caFile.c_str());

    const CURLcode code = curl_easy_perform(e);
    if (stop.stop_requested()) throw CancellationError();
    if (hop.tooLarge) return hop;
    if (code != CURLE_OK) {
        const std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                throw HTTPError(HTTPError::Case::transport, "서버가 30초 동안 응답하지 않아 요청을 중단했습니다");
            case CURLE_COULDNT_CONNECT:
                throw HTTPError(HTTPError::Case::transport, "서버에 연결할 수 없습니다 (" + detail + ")");
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
                throw HTTPError(HTTPError::Case::transport, "보안 연결을 맺지 못했습니다 (" + detail + ")");
            default: throw HTTPError(HTTPError::Case::transport, detail);
        }
    }
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
    if (hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307 || hop.status == 308) {
        char* next = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) hop.location = next;
    }
    return hop;
}

// The public addresses of the target's host, the first of which the read
// connects to; none when any address of the name is not public, since a
// name that also points inwards is not a public site.
std::vector<std::string> vettedAddresses(const WebTarget& target, const WebNetwork& network) {
    auto addresses = network.resolve ? network.resolve(target.host) : WebAddress::systemResolve(target.host);
    if (addresses.empty())
        throw HTTPError(HTTPError::Case::transport, "서버 주소를 찾을 수 없습니다 (" + target.host + ")");
    const auto reachable = [&](const std::string& a) {
        return network.reachable ? network.reachable(a) : WebAddress::isPublicIP(a);
    };
    if (!std::all_of(addresses.begin(), addresses.end(), reachable)) return {};
    return addresses;
}

// Pages come from anywhere, so every pass below reads each byte a bounded
// number of times: a search that found nothing is never repeated from a
// later start, and one that found something is reused until passed.
constexpr std::size_t kStopCheckBytes = 1 << 16;

// Checks the stop token once every kStopCheckBytes of progress.
class StopCheck {
public:
    explicit StopCheck(const std::stop_token& stop) : stop_(stop) {}
    void at(std::size_t position) {
        if (position - checked_ <= kStopCheckBytes) return;
        throwIfCancelled(stop_);
        checked_ = position;
    }

private:
    const std::stop_token& stop_;
    std::size_t checked_ = 0;
};

bool equalsNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

// The next place at or after a position where `word` (lower case, starting
// with "<") or a single character stands, remembered between questions.
class NextMatch {
public:
    NextMatch(std::string_view text, std::string_view word) : text_(text), word_(word) {}

    std::size_t from(std::size_t at) {
        if (searched_ && (found_ == std::string_view::npos || found_ >= at)) return found_;
        searched_ = true;
        found_ = std::string_view::npos;
        for (auto i = text_.find(word_.front(), at); i != std::string_view::npos; i = text_.find(word_.front(), i + 1)) {
            if (equalsNoCase(text_, i, word_)) {
                found_ = i;
                break;
            }
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view word_;
    bool searched_ = false;
    std::size_t found_ = std::string_view::npos;
};

// Every script and style element, from "<script" (or "<style") and the
// rest of its tag to the first "</script>" (or "</style>") after it, becomes
// one blank; an element without its end tag stays for the tag pass.
std::string withoutScripts(std::string_view html, const std::stop_token& stop) {
    NextMatch tagEnd(html, ">");
    NextMatch scriptEnd(html, "</script>");
    NextMatch styleEnd(html, "</style>");
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    StopCheck check(stop);
    for (auto i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        check.at(i);
        NextMatch* end = equalsNoCase(html, i + 1, "script") ? &scriptEnd
                         : equalsNoCase(html, i + 1, "style") ? &styleEnd
                                                              : nullptr;
        if (!end) continue;
        const auto open = tagEnd.from(i + 1);
        if (open == std::string_view::npos) break;  // no tag ends anywhere after here
        const auto close = end->from(open + 1);
        if (close == std::string_view::npos) continue;
        out.append(html.substr(copied, i - copied));
        out += ' ';
        copied = close + (end == &scriptEnd ? 9 : 8);
        i = copied - 1;
    }
    out.append(html.substr(copied));
    return out;
}

// Every tag, "<" up to the first ">" after at least one other character,
// becomes one blank.
std::string withoutTags(std::string_view html, const std::stop_token& stop) {
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    StopCheck check(stop);
    for (auto i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        check.at(i);
        if (i + 1 >= html.size() || html[i + 1] == '>') continue;
        const auto close = html.find('>', i + 1);
        if (close == std::string_view::npos) break;  // no tag ends anywhere after here
        out.append(html.substr(copied, i - copied));
        out += ' ';
        copied = close + 1;
        i = close;
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace

std::string ChatTools::webURL(const std::string& text) {
    const auto target = WebAddress::parse(text);
    if (!target || !WebAddress::isPublicName(*target)) throw ChatToolError::unavailable(kPublicOnly);
    return target->url;
}

ChatToolOutput ChatTools::webRead(const std::string& url) const {
    if (!access_.webAllowList || !access_.webAllowList->contains(url)) throw ChatToolError::unavailable(kNotShown);
    const auto requested = WebAddress::parse(url);
    if (!requested || !WebAddress::isPublicName(*requested)) throw ChatToolError::unavailable(kPublicOnly);

    // Redirects are followed here, hop by hop, so that every address the
    // read reaches passes the same check as the first.
    WebTarget target = *requested;
    PageHop hop;
    for (int redirects = 0;; ++redirects) {
        throwIfCancelled(access_.stop);
        const auto addresses = vettedAddresses(target, access_.webNetwork);
        if (addresses.empty()) throw ChatToolError::unavailable(redirects == 0 ? kPublicOnly : kPageFailed);
        hop = fetchPinned(target, addresses.front(), access_.webNetwork, access_.stop);
        if (hop.location.empty()) break;
        const auto next = WebAddress::parse(hop.location);
        if (redirects == kMaxRedirects || !next || !WebAddress::isPublicName(*next))
            throw ChatToolError::unavailable(kPageFailed);
        target = *next;
    }
    if (hop.status != 200 || hop.tooLarge) throw ChatToolError::unavailable(kPageFailed);

    const auto text = htmlText(Text::sanitizedUTF8(hop.body), access_.stop);
    return output({ChatSource{requested->url, requested->host.empty() ? "웹 자료" : requested->host, requested->url,
                              Text::prefix(text, kPageExcerpt)}});
}

std::string ChatTools::htmlText(const std::string& html, std::stop_token stop) {
    auto text = withoutScripts(html, stop);
    text = withoutTags(text, stop);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool blank = text[i] == ' ' || text[i] == '\t';
        if (!blank) {
            out += text[i];
            continue;
        }
        out += ' ';
        while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
    }
    return out;
}

ChatToolOutput ChatTools::openAISearch(const std::string& query) const {
    if (access_.searchKey.empty() || access_.searchModel.empty())
        throw ChatToolError::unavailable(
            "웹 검색에는 공식 OpenAI API 채팅 연결과 API 키가 필요합니다. Codex 연결을 선택해도 웹 검색할 수 있습니다.");
    HTTPRequest request;
    request.method = "POST";
    request.url = access_.openAIAPI + "/v1/responses";
    request.idleTimeout = 45;
    request.headers = {{"Authorization", "Bearer " + access_.searchKey}, {"Content-Type", "application/json"}};
    request.body = JSONValue(JSONValue::Object{
                                 {"model", access_.searchModel},
                                 {"input", "다음 주제의 신뢰할 만한 웹 자료를 찾아 간단히 요약하세요. 검색어: " + query},
                                 {"tools", JSONValue::Array{JSONValue(JSONValue::Object{{"type", "web_search"}})}},
                                 {"tool_choice", "required"},
                                 {"include", JSONValue::Array{"web_search_call.action.sources"}},
                             })
                       .dump();
    const auto answer = json(request, false, access_.stop);

    std::string summary;
    std::vector<ChatSource> sources;
    std::set<std::string> seen;
    const auto add = [&](const JSONValue& item, const std::string& excerpt) {
        const auto* object = item.objectValue();
        const auto* url = object ? item.find("url") : nullptr;
        const auto address = url ? url->stringValue() : std::nullopt;
        if (!address || !seen.insert(*address).second) return;
        const auto* title = item.find("title");
        sources.push_back({*address, (title ? title->stringValue() : std::nullopt).value_or(*address), *address, excerpt});
    };
    const auto arrayOf = [](const JSONValue* value) -> const JSONValue::Array* {
        return value ? value->arrayValue() : nullptr;
    };
    if (const auto* output = arrayOf(answer.find("output"))) {
        for (const auto& item : *output) {
            if (const auto* content = arrayOf(item.find("content"))) {
                for (const auto& piece : *content) {
                    if (const auto* text = piece.find("text"); text && text->stringValue()) summary += *text->stringValue();
                    if (const auto* annotations = arrayOf(piece.find("annotations")))
                        for (const auto& note : *annotations) add(note, Text::prefix(summary, kCitedExcerpt));
                }
            }
            if (const auto* action = item.find("action"); action && action->objectValue())
                if (const auto* consulted = arrayOf(action->find("sources")))
                    for (const auto& source : *consulted) add(source, "웹 검색 결과");
        }
    }
    if (sources.size() > kSearchSources) sources.resize(kSearchSources);
    auto result = output(std::move(sources));
    result.text = "검색 요약:\n" + summary + "\n출처:\n" + result.text;
    return result;
}

}  // namespace tessaloom
