#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"

#include "TessaloomCore/Support/SecretText.hpp"

#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"

#include <fmt/format.h>

#include <array>

namespace tessaloom {

std::string CodexAuthError::description() const {
    // The token endpoint's answer may quote the refresh token it refused.
    const auto text = [this]() -> std::string {
        switch (case_) {
            case Case::reloginRequired: return "로그인이 만료되어 다시 로그인해야 합니다 (" + message_ + ")";
            case Case::http: return fmt::format("인증 서버 오류 HTTP {}: {}", status_, message_);
            case Case::invalidResponse: return "인증 서버 응답을 해석하지 못했습니다: " + message_;
            case Case::transport: return "인증 서버에 연결하지 못했습니다: " + message_;
            case Case::notLoggedIn: return "ChatGPT 로그인이 필요합니다";
            case Case::deviceLoginNotEnabled:
                return "이 계정은 기기 코드 로그인이 꺼져 있어요. ChatGPT 설정의 보안 항목에서 켜 주세요.";
            case Case::timedOut: return "15분 안에 승인되지 않아 로그인을 취소했습니다";
            case Case::cancelled: return "로그인을 취소했습니다";
        }
        return message_;
    };
    return SecretText::masked(text());
}

namespace {

std::optional<std::string> stringClaim(const JSONValue::Object& claims, const char* key) {
    auto it = claims.find(key);
    return it == claims.end() ? std::nullopt : it->second.stringValue();
}

std::optional<std::string> authClaimString(const JSONValue::Object& claims, const char* key) {
    auto it = claims.find(JWT::kAuthClaim);
    if (it == claims.end()) return std::nullopt;
    const JSONValue* v = it->second.find(key);
    return v ? v->stringValue() : std::nullopt;
}

}  // namespace

JSONValue::Object JWT::claims(std::string_view token) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= token.size()) {
        const auto dot = token.find('.', start);
        const auto piece = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 2) return {};
    std::string payload(pieces[1]);
    for (char& c : payload) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    payload.append((4 - payload.size() % 4) % 4, '=');
    const auto bytes = Crypto::base64Decoded(payload);
    if (!bytes) return {};
    try {
        const JSONValue v = JSONValue::parse(*bytes);
        if (const auto* o = v.objectValue()) return *o;
    } catch (const JSONError&) {
    }
    return {};
}

std::optional<std::string> CodexTokens::email() const { return stringClaim(JWT::claims(idToken), "email"); }

std::optional<std::string> CodexTokens::planType() const {
    return authClaimString(JWT::claims(idToken), "chatgpt_plan_type");
}

std::optional<std::string> CodexTokens::accountId() const {
    if (auto id = authClaimString(JWT::claims(idToken), "chatgpt_account_id")) return id;
    return authClaimString(JWT::claims(accessToken), "chatgpt_account_id");
}

std::optional<double> CodexTokens::accessTokenExpiry() const {
    const auto claims = JWT::claims(accessToken);
    auto it = claims.find("exp");
    return it == claims.end() ? std::nullopt : it->second.doubleValue();
}

std::string CodexTokens::encoded() const {
    nlohmann::json j = {{"access_token", accessToken},
                        {"id_token", idToken},
                        {"last_refresh", lastRefresh},
                        {"refresh_token", refreshToken}};
    return j.dump(2);
}

std::optional<CodexTokens> CodexTokens::decode(std::string_view text) {
    const auto j = BoundedJSON::parse(text);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto str = [&](const char* k) -> const nlohmann::json* {
        auto it = j.find(k);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    const auto* id = str("id_token");
    const auto* access = str("access_token");
    const auto* refresh = str("refresh_token");
    auto last = j.find("last_refresh");
    if (!id || !access || !refresh || last == j.end() || !last->is_number()) return std::nullopt;
    return CodexTokens{id->get<std::string>(), access->get<std::string>(), refresh->get<std::string>(), last->get<double>()};
}

}  // namespace tessaloom
