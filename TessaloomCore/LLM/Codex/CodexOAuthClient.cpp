#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"

#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace tessaloom {

const std::string CodexOAuthClient::defaultIssuer = "https://auth.openai.com";
const std::string CodexOAuthClient::clientId = "app_EMoamEEZ73f0CkXaXp7hrann";

namespace {

constexpr double kRequestTimeout = 30;
constexpr double kDeviceCodeLifetime = 900;
// A poll interval the issuer names beyond this is slept in this bound; the
// deadline is still checked after every sleep.
constexpr double kLongestPollSleep = 60;

std::string bodyText(const std::string& body) {
    return Text::isValidUTF8(body) ? Text::prefix(body, 300) : std::string();
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

std::optional<std::string> stringMember(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

double parseInterval(const nlohmann::json& j) {
    double interval = 5;
    auto it = j.find("interval");
    bool found = false;
    if (it != j.end() && it->is_string()) {
        const std::string t = Text::trimmed(it->get<std::string>());
        try {
            std::size_t used = 0;
            const double v = std::stod(t, &used);
            if (used == t.size() && !t.empty()) {
                interval = v;
                found = true;
            }
        } catch (...) {
        }
    }
    if (!found && it != j.end() && it->is_number()) interval = it->get<double>();
    return std::isnan(interval) ? 1 : std::max(1.0, interval);
}

}  // namespace

void CodexOAuthClient::defaultSleep(double seconds, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    throwIfCancelled(stop);
}

HTTPResponse CodexOAuthClient::send(const std::string& path, const std::string& contentType, const std::string& body,
                                    std::stop_token stop) const {
    HTTPRequest request;
    request.method = "POST";
    request.url = URLText::appendingPath(issuer_, path);
    request.headers = {{"Accept", "application/json"}, {"Content-Type", contentType}};
    request.body = body;
    request.idleTimeout = kRequestTimeout;
    request.maxBodyBytes = 1u << 20;
    // Every sign-in request carries a code, a verifier or a refresh token.
    request.followRedirects = false;
    try {
        return http_->send(request, stop);
    } catch (const CancellationError&) {
        throw CodexAuthError(CodexAuthError::Case::cancelled);
    } catch (const HTTPError& e) {
        throw CodexAuthError(CodexAuthError::Case::transport, e.description());
    }
}

DeviceCode CodexOAuthClient::requestDeviceCode(double now, std::stop_token stop) const {
    const nlohmann::json body = {{"client_id", clientId}};
    const HTTPResponse r = send("api/accounts/deviceauth/usercode", "application/json", body.dump(), stop);
    if (r.status == 404) throw CodexAuthError(CodexAuthError::Case::deviceLoginNotEnabled);
    if (!isSuccess(r.status)) throw CodexAuthError::http(r.status, bodyText(r.body));

    const auto j = BoundedJSON::parse(r.body);
    std::optional<std::string> deviceAuthId, userCode;
    if (!j.is_discarded() && j.is_object()) {
        deviceAuthId = stringMember(j, "device_auth_id");
        userCode = j.contains("user_code") ? stringMember(j, "user_code") : stringMember(j, "usercode");
    }
    if (!deviceAuthId || !userCode) throw CodexAuthError(CodexAuthError::Case::invalidResponse, bodyText(r.body));
    return DeviceCode{URLText::appendingPath(issuer_, "codex/device"), *userCode, *deviceAuthId, parseInterval(j),
                      now + kDeviceCodeLifetime};
}

CodexTokens CodexOAuthClient::waitForTokens(const DeviceCode& code, const Clock& now, const Sleep& sleep,
                                            std::stop_token stop) const {
    const nlohmann::json body = {{"device_auth_id", code.deviceAuthId}, {"user_code", code.userCode}};
    while (true) {
        throwIfCancelled(stop);
        const HTTPResponse r = send("api/accounts/deviceauth/token", "application/json", body.dump(), stop);
        if (isSuccess(r.status)) {
            const auto j = BoundedJSON::parse(r.body);
            std::optional<std::string> authCode, verifier;
            if (!j.is_discarded() && j.is_object()) {
                authCode = stringMember(j, "authorization_code");
                verifier = stringMember(j, "code_verifier");
            }
            if (!authCode || !verifier) throw CodexAuthError(CodexAuthError::Case::invalidResponse, bodyText(r.body));
            return exchange(*authCode, *verifier, URLText::appendingPath(issuer_, "deviceauth/callback"), now(), stop);
        }
        if (r.status != 403 && r.status != 404) throw CodexAuthError::http(r.status, bodyText(r.body));
        if (now() >= code.expiresAt) throw CodexAuthError(CodexAuthError::Case::timedOut);
        try {
            sleep(std::min(code.interval, kLongestPollSleep), stop);
        } catch (...) {
            throw CodexAuthError(CodexAuthError::Case::cancelled);
        }
        if (code.expiresAt <= now()) throw CodexAuthError(CodexAuthError::Case::timedOut);
    }
}

CodexTokens CodexOAuthClient::exchange(const std::string& authorizationCode, const std::string& codeVerifier,
                                       const std::string& redirectURI, double now, std::stop_token stop) const {
    const std::string form = URLText::formEncoded({{"grant_type", "authorization_code"},
                                                   {"code", authorizationCode},
                                                   {"redirect_uri", redirectURI},
                                                   {"client_id", clientId},
                                                   {"code_verifier", codeVerifier}});
    const HTTPResponse r = send("oauth/token", "application/x-www-form-urlencoded", form, stop);
    if (!isSuccess(r.status)) throw CodexAuthError::http(r.status, bodyText(r.body));
    const auto j = BoundedJSON::parse(r.body);
    if (j.is_discarded() || !j.is_object()) throw CodexAuthError(CodexAuthError::Case::invalidResponse, "토큰 응답에 필요한 값이 없음");
    auto id = stringMember(j, "id_token");
    auto access = stringMember(j, "access_token");
    auto refresh = stringMember(j, "refresh_token");
    if (!id || !access || !refresh) throw CodexAuthError(CodexAuthError::Case::invalidResponse, "토큰 응답에 필요한 값이 없음");
    return CodexTokens{*id, *access, *refresh, now};
}

CodexTokens CodexOAuthClient::refresh(const CodexTokens& tokens, double now, std::stop_token stop) const {
    const nlohmann::json body = {
        {"client_id", clientId}, {"grant_type", "refresh_token"}, {"refresh_token", tokens.refreshToken}};
    const HTTPResponse r = send("oauth/token", "application/json", body.dump(), stop);
    if (!isSuccess(r.status)) {
        const std::string message = bodyText(r.body);
        const std::string lower = Text::lowercased(message);
        const bool gone = r.status == 401 || lower.find("invalid_grant") != std::string::npos ||
                          lower.find("refresh_token_expired") != std::string::npos ||
                          lower.find("refresh_token_reused") != std::string::npos ||
                          lower.find("refresh_token_invalidated") != std::string::npos;
        if (gone) throw CodexAuthError(CodexAuthError::Case::reloginRequired, message);
        throw CodexAuthError::http(r.status, message);
    }
    const auto j = BoundedJSON::parse(r.body);
    if (j.is_discarded() || !j.is_object()) throw CodexAuthError(CodexAuthError::Case::invalidResponse, bodyText(r.body));
    CodexTokens next = tokens;
    auto take = [&](const char* key, std::string& field) {
        if (auto v = stringMember(j, key); v && !v->empty()) field = *v;
    };
    take("id_token", next.idToken);
    take("access_token", next.accessToken);
    take("refresh_token", next.refreshToken);
    next.lastRefresh = now;
    return next;
}

}  // namespace tessaloom
