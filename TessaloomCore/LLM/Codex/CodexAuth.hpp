#pragma once
// The ChatGPT sign-in as values: the token set with its claims, what one
// request needs, the state shown to the user, a pending device-code sign-in,
// the one error of all sign-in code, and the interface through which every
// client of the ChatGPT backend obtains credentials.
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <optional>
#include <stop_token>
#include <string>

namespace tessaloom {

struct CodexTokens {
    std::string idToken;       // "id_token"
    std::string accessToken;   // "access_token"
    std::string refreshToken;  // "refresh_token"
    double lastRefresh = 0;    // "last_refresh"; 0 or below is unknown

    // Claims, read from the token texts at every access.
    std::optional<std::string> email() const;
    std::optional<std::string> planType() const;
    std::optional<std::string> accountId() const;
    std::optional<double> accessTokenExpiry() const;

    // The four keys, sorted, indented; exactly these keys.
    std::string encoded() const;
    // Nothing unless the text is an object with all four keys of their types.
    static std::optional<CodexTokens> decode(std::string_view text);

    bool operator==(const CodexTokens&) const = default;
};

// Claims of a JSON Web Token, without verifying anything; every problem
// yields an empty object.
namespace JWT {
JSONValue::Object claims(std::string_view token);
// The key of the issuer's own claim object inside the tokens.
inline constexpr const char* kAuthClaim = "https://api.openai.com/auth";
}  // namespace JWT

struct CodexCredentials {
    std::string accessToken;               // sent after "Bearer "
    std::optional<std::string> accountId;  // sent as the account-id header when present
    bool operator==(const CodexCredentials&) const = default;
};

struct CodexAuthStatus {
    bool loggedIn = false;
    std::optional<std::string> email;
    std::optional<std::string> plan;
    std::optional<double> expiresAt;

    static CodexAuthStatus loggedOut() { return {}; }
    bool operator==(const CodexAuthStatus&) const = default;
};

struct DeviceCode {
    std::string verificationURL;  // the issuer's address with "codex/device"
    std::string userCode;
    std::string deviceAuthId;
    double interval = 5;          // seconds between polls, never below 1
    double expiresAt = 0;         // the request's time plus 900 seconds
    bool operator==(const DeviceCode&) const = default;
};

class CodexAuthError : public Error {
public:
    enum class Case { reloginRequired, http, invalidResponse, transport, notLoggedIn, deviceLoginNotEnabled, timedOut, cancelled };
    explicit CodexAuthError(Case c, std::string message = {}, long status = 0)
        : case_(c), message_(std::move(message)), status_(status) {}
    static CodexAuthError http(long status, std::string message) { return CodexAuthError(Case::http, std::move(message), status); }

    Case kase() const { return case_; }
    const std::string& message() const { return message_; }
    long status() const { return status_; }
    std::string description() const override;
    bool operator==(const CodexAuthError& o) const {
        return case_ == o.case_ && message_ == o.message_ && status_ == o.status_;
    }

private:
    Case case_;
    std::string message_;
    long status_;
};

// Where every client of the ChatGPT backend gets its credentials. Both calls
// block; they throw CodexAuthError (or CancellationError).
class CodexCredentialProviding {
public:
    virtual ~CodexCredentialProviding() = default;
    // Usable credentials for a request now.
    virtual CodexCredentials credentials(std::stop_token stop = {}) = 0;
    // Credentials after the backend refused `rejectedAccessToken`.
    virtual CodexCredentials refreshAfterRejection(const std::string& rejectedAccessToken, std::stop_token stop = {}) = 0;
};

}  // namespace tessaloom
