#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

// Credentials that travel inside web addresses: sign-in codes, tokens, keys and
// request signatures in query parameters, and names with passwords before "@".
namespace tessaloom::URLCredentials {

// Parameters whose values are credentials. Compared without case; every name
// beginning with a prefix below counts as well.
inline constexpr std::array<std::string_view, 22> params = {
    "access_token", "id_token", "refresh_token", "token", "auth_token", "session_token", "code", "state",
    "password", "passwd", "pwd", "secret", "client_secret", "api_key", "apikey", "sig", "signature",
    "sessionid", "session_id", "auth", "authorization", "awsaccesskeyid",
};
inline constexpr std::array<std::string_view, 3> paramPrefixes = {"x-amz-", "x-goog-", "x-oss-"};

bool isCredentialParam(std::string_view name);

// The address with its credentials gone and everything else as written: a
// credential parameter keeps its name but not its value, in the query and in
// a fragment that carries parameters ("#access_token=…", "#/cb?code=…"), and
// the user information before "@" goes. Text without a scheme comes back
// unchanged.
std::string stripped(std::string_view address);
std::optional<std::string> strippedOptional(const std::optional<std::string>& address);

}  // namespace tessaloom::URLCredentials
