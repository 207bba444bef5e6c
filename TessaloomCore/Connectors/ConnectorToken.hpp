#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

// The user's own Canva OAuth client, needed to refresh a Canva token.
struct CanvaOAuthClient {
    std::string id;
    std::string secret;
    friend bool operator==(const CanvaOAuthClient&, const CanvaOAuthClient&) = default;
};

// The client and token endpoint a token is refreshed with.
struct ConnectorOAuthClient {
    std::string id;
    std::string tokenEndpoint;
    friend bool operator==(const ConnectorOAuthClient&, const ConnectorOAuthClient&) = default;
};

// A connector's stored credential: compact JSON text in the secret store
// under "plugin-" + the connector id. The chat composer and the calendar read
// the same items, so the key names are fixed.
struct ConnectorToken {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<double> expiresAt;  // seconds since 1970
    std::optional<std::string> resource;
    std::optional<CanvaOAuthClient> canvaClient;
    std::optional<ConnectorOAuthClient> oauthClient;
    std::optional<bool> remoteMCP;

    // Absent optional fields are left out; null is never written.
    std::string json() const;
    // None when the text is not a token: no "accessToken" string, or a
    // present field of the wrong type. Unknown keys and nulls are ignored.
    static std::optional<ConnectorToken> decode(std::string_view text);

    friend bool operator==(const ConnectorToken&, const ConnectorToken&) = default;
};

}  // namespace tessaloom
