#pragma once
// Unsigned JSON Web Tokens with chosen claims, for the sign-in tests.
#include <nlohmann/json.hpp>

#include <string>

namespace tessaloom::testing {

inline std::string base64URL(const std::string& bytes, bool pad = false) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63], a[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16;
        out += {a[n >> 18], a[(n >> 12) & 63]};
        if (pad) out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {a[n >> 18], a[(n >> 12) & 63], a[(n >> 6) & 63]};
        if (pad) out += "=";
    }
    return out;
}

inline std::string makeJWT(const nlohmann::json& claims) {
    return base64URL(R"({"alg":"none"})") + "." + base64URL(claims.dump()) + ".sig";
}

// An access token that expires at `exp` for the given account.
inline std::string accessToken(double exp, const std::string& account = "acct-1", const std::string& nonce = "") {
    return makeJWT({{"exp", exp}, {"n", nonce}, {"https://api.openai.com/auth", {{"chatgpt_account_id", account}}}});
}

inline std::string idToken(const std::string& email = "me@example.com", const std::string& plan = "plus",
                           const std::string& account = "acct-1") {
    return makeJWT({{"email", email},
                    {"https://api.openai.com/auth", {{"chatgpt_plan_type", plan}, {"chatgpt_account_id", account}}}});
}

}  // namespace tessaloom::testing
