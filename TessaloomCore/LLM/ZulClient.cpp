#include "TessaloomCore/LLM/ZulClient.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <fmt/format.h>

namespace tessaloom {

ZulError ZulError::http(long status, std::string body) {
    ZulError e(Case::http);
    e.status_ = status;
    e.body_ = std::move(body);
    return e;
}

std::string ZulError::description() const {
    switch (case_) {
        // The service's own text may quote the request, which holds the
        // titles of the user's day: this text reaches the log, so it names
        // the status and a fixed reason only.
        case Case::http: {
            const char* reason = status_ == 401 || status_ == 403 ? "인증 실패"
                                 : status_ == 429                  ? "요청이 너무 많음"
                                 : status_ >= 500                  ? "서버 오류"
                                                                   : "요청 거부";
            return fmt::format("판단 모델 응답 오류 {}: {}", status_, reason);
        }
        case Case::badRequest: return "판단 모델에 보낼 요청을 만들지 못했어요";
        case Case::badURL: return "판단 모델 주소가 올바르지 않아요";
        case Case::badResponse: return "판단 모델 응답을 읽지 못했어요";
    }
    return {};
}

ZulClient::ZulClient(ZulEndpoint endpoint, double timeout)
    : ZulClient(std::move(endpoint), timeout, HTTPClient::shared()) {}

ZulClient::ZulClient(ZulEndpoint endpoint, double timeout, const HTTPClient& http)
    : endpoint_(std::move(endpoint)), timeout_(timeout), http_(&http) {}

namespace {

std::string_view trimmedSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An absolute http or https address with a host.
bool isUsableAddress(std::string_view url) {
    auto parts = URLParts::parse(url);
    if (!parts || !parts->host || parts->host->empty()) return false;
    const std::string scheme = Text::lowercased(parts->scheme);
    return scheme == "https" || scheme == "http";
}

}  // namespace

std::map<std::string, ZulChoice> ZulClient::choose(const std::string& state,
                                                   const std::map<std::string, ZulQuestion>& questions,
                                                   std::stop_token stop) {
    const std::string url(trimmedSpacesAndTabs(endpoint_.url));
    if (!isUsableAddress(url)) throw ZulError::badURL();

    JSONValue::Object questionMembers;
    for (const auto& [id, q] : questions) {
        JSONValue::Object criteria;
        for (const auto& [label, text] : q.options) criteria[label] = text;
        questionMembers[id] =
            JSONValue::Object{{"type", "choice"}, {"instructions", q.instructions}, {"criteria", std::move(criteria)}};
    }
    HTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.idleTimeout = timeout_;
    request.headers = {{"Authorization", "Bearer " + endpoint_.key}, {"Content-Type", "application/json"}};
    try {
        request.body = JSONValue(JSONValue::Object{{"model", endpoint_.model},
                                                   {"state", state},
                                                   {"questions", std::move(questionMembers)}})
                           .dump();
    } catch (const JSONError&) {
        throw ZulError::badRequest();  // text that is no UTF-8
    }

    const HTTPResponse response = http_->send(request, stop);
    if (response.status < 200 || response.status > 299)
        throw ZulError::http(response.status, Text::isValidUTF8(response.body) ? response.body : std::string());

    const JSONValue body = JSONValue::parse(response.body);
    const JSONValue* answers = body.find("answers");
    if (!answers || !answers->objectValue()) throw ZulError::badResponse();

    std::map<std::string, ZulChoice> out;
    for (const auto& [id, answer] : *answers->objectValue()) {
        const JSONValue* choice = answer.find("choice");
        if (!choice || !choice->stringValue()) continue;
        ZulChoice c;
        c.choice = *choice->stringValue();
        if (const JSONValue* probs = answer.find("probabilities"); probs && probs->objectValue()) {
            for (const auto& [label, p] : *probs->objectValue())
                if (auto d = p.doubleValue()) c.probabilities[label] = *d;
        }
        if (const JSONValue* conf = answer.find("confidence"); conf && conf->doubleValue())
            c.confidence = *conf->doubleValue();
        else if (auto it = c.probabilities.find(c.choice); it != c.probabilities.end())
            c.confidence = it->second;
        out.emplace(id, std::move(c));
    }
    return out;
}

void ZulClient::verify(std::stop_token stop) {
    const std::map<std::string, ZulQuestion> questions{
        {"check", ZulQuestion{"Which word is a color?", {{"red", "a color"}, {"table", "a piece of furniture"}}}}};
    const auto answers = choose("Connection check.", questions, stop);
    if (!answers.contains("check")) throw ZulError::badResponse();
}

}  // namespace tessaloom
