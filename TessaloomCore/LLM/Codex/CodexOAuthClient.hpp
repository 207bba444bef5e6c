#pragma once
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <functional>
#include <stop_token>
#include <string>

namespace tessaloom {

// The device-code sign-in with the ChatGPT sign-in issuer: start, poll until
// the user approves, exchange the code for tokens, refresh tokens. Stateless;
// every failure is a CodexAuthError, but for a stop between polls, which is
// the caller's CancellationError.
class CodexOAuthClient {
public:
    static const std::string defaultIssuer;
    static const std::string clientId;

    // Waits the given seconds; throws when `stop` is requested meanwhile.
    using Sleep = std::function<void(double seconds, std::stop_token stop)>;
    static void defaultSleep(double seconds, std::stop_token stop);

    explicit CodexOAuthClient(std::string issuer = defaultIssuer, const HTTPClient& http = HTTPClient::shared())
        : issuer_(std::move(issuer)), http_(&http) {}

    const std::string& issuer() const { return issuer_; }

    DeviceCode requestDeviceCode(double now, std::stop_token stop = {}) const;
    CodexTokens waitForTokens(const DeviceCode& code, const Clock& now, const Sleep& sleep = defaultSleep,
                              std::stop_token stop = {}) const;
    CodexTokens exchange(const std::string& authorizationCode, const std::string& codeVerifier,
                         const std::string& redirectURI, double now, std::stop_token stop = {}) const;
    CodexTokens refresh(const CodexTokens& tokens, double now, std::stop_token stop = {}) const;

private:
    HTTPResponse send(const std::string& path, const std::string& contentType, const std::string& body,
                      std::stop_token stop) const;

    std::string issuer_;
    const HTTPClient* http_;
};

}  // namespace tessaloom
