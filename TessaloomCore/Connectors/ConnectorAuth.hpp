#pragma once
#include "TessaloomCore/Connectors/ChatSecrets.hpp"
#include "TessaloomCore/Connectors/ConnectorToken.hpp"
#include "TessaloomCore/Connectors/LoopbackOAuth.hpp"
#include "TessaloomCore/Connectors/SlackOAuth.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom {

class HTTPClient;
class SecretVault;
struct HTTPRequest;

// The providers' published sign-in and token addresses.
struct ConnectorEndpoints {
    std::string googleAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string googleToken = "https://oauth2.googleapis.com/token";
    std::string slackAuthorize = "https://slack.com/oauth/v2/authorize";
    std::string slackToken = "https://slack.com/api/oauth.v2.access";
    std::string canvaAuthorize = "https://www.canva.com/api/oauth/authorize";
    std::string canvaToken = "https://api.canva.com/rest/v1/oauth/token";
    std::string githubDeviceCode = "https://github.com/login/device/code";
    std::string githubToken = "https://github.com/login/oauth/access_token";
    std::string notionToken = "https://api.notion.com/v1/oauth/token";
};

// A remote MCP server as its sign-in sees it.
struct RemoteSignIn {
    std::string metadataURL;
    std::string scopes;    // blank-separated
    std::string resource;  // the OAuth resource indicator
    // The address when it is https on the server's own sign-in hosts;
    // throws ChatToolError otherwise.
    std::function<std::string(const std::string&)> trustedAuthURL;

    // notion, higgsfield and lovable, from their read connectors.
    static std::optional<RemoteSignIn> of(const std::string& id);
};

struct ConnectorAuthOptions {
    ConnectorEndpoints endpoints;
    // Opens an address in the user's browser; false when it could not.
    std::function<bool(const std::string&)> openURL;
    // Brings the app to the front once the browser has handed the sign-in back.
    std::function<void()> activate;
    // A process environment variable; none when unset. Defaults to getenv.
    std::function<std::optional<std::string>(const std::string&)> environment;
    // One real read with a credential before it is stored (connector id,
    // token, resource). Defaults to the connector's own read.
    std::function<void(const std::string&, const std::string&, const std::string&)> verifyExternal;
    // Defaults to RemoteSignIn::of.
    std::function<std::optional<RemoteSignIn>(const std::string&)> remoteServer;
    // Lists the remote server's tools with a new token (connector id, token);
    // throws when the token cannot. Remote sign-in refuses without it.
    std::function<void(const std::string&, const std::string&)> proveRemote;
    Clock clock;
    // Sleeps between device-code polls; throws CancellationError on stop.
    std::function<void(double seconds, std::stop_token)> sleep;
    const HTTPClient* http = nullptr;  // the shared client when null
    LoopbackOAuth::Options loopback;
    double slackWait = 600;
};

// Sign-in, token storage and refresh of the connectors. One per process:
// its lock serialises every write of a token item, and its lookups join
// concurrent callers per connector. Blocking and thread-safe; every failure
// is a ChatToolError with the Korean text the screens show. Tokens, client
// secrets and authorization headers never appear in an error text.
class ConnectorAuth {
public:
    explicit ConnectorAuth(SecretVault& vault, ConnectorAuthOptions options = {});

    const ChatSecrets& secrets() const { return secrets_; }
    SlackOAuth& slack() { return slack_; }

    // --- settings and availability
    // The environment variable when set and not empty, else the secret
    // store's "plugin-" + key ("" when set nowhere).
    std::string configuration(const std::string& key, const std::string& environment) const;
    bool isAvailable(const std::string& id) const;
    // The remote MCP servers signed in (tokens marked remoteMCP).
    std::set<std::string> remoteIDs() const;
    // The restriction stored with a connector's credential.
    std::optional<std::string> resource(const std::string& id) const;

    // --- tokens
    // A valid access token: the stored one while it is good for another
    // minute, else a refreshed one. Concurrent calls for one id share one
    // lookup. Throws when the connector is not connected or cannot refresh.
    std::string token(const std::string& id, std::stop_token stop = {});
    // The lookup itself; every call reads the store.
    std::string loadOrRefreshToken(const std::string& id);
    // Writes the record under "plugin-" + id; with `replacing`, only when the
    // item still holds exactly that text.
    void save(const ConnectorToken& token, const std::string& id, const std::optional<std::string>& replacing);
    // Deletes the connector's token; a refresh under way then drops its result.
    void disconnect(const std::string& id);

    // What a chat run takes as its connector access: the token ("" when the
    // connector is not connected) and the stored resource ("" when none).
    // A refresh under way for the token gives up once `stop` is requested.
    std::function<std::string(const std::string&)> tokenSource(std::stop_token stop = {});
    std::function<std::string(const std::string&)> resourceSource();

    // --- sign-in
    // Checks a pasted credential with one real read, then stores it.
    void connectExternal(const std::string& id, const std::string& token, const std::string& resource);
    void connectGoogle(const std::set<std::string>& ids, const std::string& clientID, std::stop_token stop = {});
    void connectSlack(std::stop_token stop = {});
    void connectCanva(const std::string& clientID, const std::string& clientSecret, std::stop_token stop = {});
    // `onCode` receives the user code before the verification page opens.
    void connectGitHub(const std::string& clientID, const std::function<void(const std::string&)>& onCode,
                       std::stop_token stop = {});
    void connectRemote(const std::string& id, std::stop_token stop = {});

    // --- shared pieces
    static const std::set<std::string>& googleIDs();
    static std::vector<std::string> googleScopes(const std::set<std::string>& ids);
    // POST with the fields sorted by key and percent-encoded (space as %20).
    static HTTPRequest formRequest(const std::string& url, const std::map<std::string, std::string>& fields);
    static HTTPRequest jsonRequest(const std::string& url, const std::map<std::string, std::string>& fields);
    // The pasted-credential connectors.
    static const std::vector<std::string>& externalIDs();
    static const std::vector<std::string>& remoteServerIDs();

private:
    nlohmann::json response(HTTPRequest request) const;
    ConnectorToken exchange(const HTTPRequest& request, const std::optional<std::string>& oldRefresh) const;
    ConnectorToken slackExchange(const HTTPRequest& request, const std::optional<std::string>& oldRefresh) const;
    ConnectorToken tokenFrom(const nlohmann::json& reply, const std::string& accessToken) const;
    std::string googleSecret() const;
    // Drops a registered remote client the provider no longer knows, so the
    // next sign-in registers again.
    void forgetRejectedClient(const std::string& id, const std::string& clientID, const OAuthError& error) const;
    void open(const std::string& url) const;

    ChatSecrets secrets_;
    ConnectorAuthOptions options_;
    const HTTPClient& http_;
    SlackOAuth slack_;
    std::mutex tokenChanges_;
    std::mutex pendingMutex_;
    std::map<std::string, std::shared_future<std::string>> pending_;
    // The threads of the lookups under way; last, so that they are joined
    // before anything they use goes.
    struct Lookup {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Lookup> lookups_;
};

}  // namespace tessaloom
