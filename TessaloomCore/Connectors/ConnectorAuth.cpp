#include "TessaloomCore/Connectors/ConnectorAuth.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ExternalReadConnector.hpp"
#include "TessaloomCore/Chat/RemoteReadConnector.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

namespace tessaloom {
namespace {

using json = nlohmann::json;

constexpr double kRefreshMargin = 60;
constexpr const char* kTokenPrefix = "plugin-";
constexpr const char* kClientPrefix = "connector-oauth-client-";
constexpr const char* kGoogleScopePrefix = "https://www.googleapis.com";

std::string account(const std::string& id) { return kTokenPrefix + id; }

std::string randomURLSafe(std::size_t bytes) {
    const auto random = Crypto::randomBytes(bytes);
    return Crypto::base64URL(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

struct PKCE {
    std::string verifier = randomURLSafe(32);
    std::string challenge() const {
        const auto digest = Crypto::sha256(verifier);
        return Crypto::base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    }
};

// The address with its query replaced by the items.
std::string withQuery(const std::string& url, const std::map<std::string, std::string>& items) {
    const std::vector<std::pair<std::string, std::string>> pairs(items.begin(), items.end());
    auto parts = URLParts::parse(url);
    if (!parts) return url + "?" + URLText::formEncoded(pairs);
    parts->query = URLText::formEncoded(pairs);
    return parts->string();
}

std::string basicAuthorization(const std::string& id, const std::string& secret) {
    return "Basic " + Crypto::base64(id + ":" + secret);
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool stringArrayContains(const json& value, const std::string& wanted) {
    if (!value.is_array()) return false;
    bool found = false;
    for (const auto& item : value) {
        if (!item.is_string()) return false;
        found = found || item.get<std::string>() == wanted;
    }
    return found;
}

void sleepFor(double seconds, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    throwIfCancelled(stop);
}

}  // namespace

// --- remote servers

std::optional<RemoteSignIn> RemoteSignIn::of(const std::string& id) {
    const auto connector = RemoteReadConnector::fromID(id);
    if (!connector) return std::nullopt;
    return RemoteSignIn{connector->metadataURL(), connector->scopes(), connector->resource(),
                        [c = *connector](const std::string& text) { return c.trustedAuthURL(text); }};
}

// --- construction

ConnectorAuth::ConnectorAuth(SecretVault& vault, ConnectorAuthOptions options)
    : secrets_(vault), options_(std::move(options)), http_(options_.http ? *options_.http : HTTPClient::shared()) {
    if (!options_.environment)
        options_.environment = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        };
    if (!options_.verifyExternal)
        options_.verifyExternal = [](const std::string& id, const std::string& token, const std::string& resource) {
            const auto connector = ExternalReadConnector::fromID(id);
            if (!connector) throw ChatToolError::unavailable("알 수 없는 커넥터입니다.");
            connector->verify(token, resource);
        };
    if (!options_.remoteServer) options_.remoteServer = RemoteSignIn::of;
    if (!options_.clock) options_.clock = systemClock();
    if (!options_.sleep) options_.sleep = sleepFor;
}

namespace {
template <class Connector>
std::vector<std::string> idsOf() {
    std::vector<std::string> ids;
    for (const auto& c : Connector::allCases()) ids.push_back(c.id());
    return ids;
}
}  // namespace

const std::vector<std::string>& ConnectorAuth::externalIDs() {
    static const auto ids = idsOf<ExternalReadConnector>();
    return ids;
}

const std::vector<std::string>& ConnectorAuth::remoteServerIDs() {
    static const auto ids = idsOf<RemoteReadConnector>();
    return ids;
}

void ConnectorAuth::open(const std::string& url) const {
    if (options_.openURL) options_.openURL(url);
}

// --- settings and availability

std::string ConnectorAuth::configuration(const std::string& key, const std::string& environment) const {
    if (auto value = options_.environment(environment); value && !value->empty()) return *value;
    return secrets_.load(account(key));
}

bool ConnectorAuth::isAvailable(const std::string& id) const {
    if (googleIDs().contains(id)) return !configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID").empty();
    if (id == "github") return !configuration("github-client", "TESSALOOM_GITHUB_CLIENT_ID").empty();
    if (std::ranges::find(remoteServerIDs(), id) != remoteServerIDs().end()) return true;
    if (id == "slack") return !configuration("slack-client", "TESSALOOM_SLACK_CLIENT_ID").empty();
    return std::ranges::find(externalIDs(), id) != externalIDs().end();
}

std::set<std::string> ConnectorAuth::remoteIDs() const {
    std::set<std::string> ids;
    for (const auto& id : remoteServerIDs()) {
        const auto token = ConnectorToken::decode(secrets_.load(account(id)));
        if (token && token->remoteMCP == true) ids.insert(id);
    }
    return ids;
}

std::optional<std::string> ConnectorAuth::resource(const std::string& id) const {
    const auto token = ConnectorToken::decode(secrets_.load(account(id)));
    if (!token) return std::nullopt;
    return token->resource;
}

// --- HTTP pieces

HTTPRequest ConnectorAuth::formRequest(const std::string& url, const std::map<std::string, std::string>& fields) {
    HTTPRequest r;
    r.method = "POST";
    r.url = url;
    r.idleTimeout = 30;
    r.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    // The map keeps the keys in byte order, which for UTF-8 is code-point order.
    r.body = URLText::formEncoded({fields.begin(), fields.end()});
    return r;
}

HTTPRequest ConnectorAuth::jsonRequest(const std::string& url, const std::map<std::string, std::string>& fields) {
    HTTPRequest r;
    r.method = "POST";
    r.url = url;
    r.idleTimeout = 30;
    r.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    r.body = json(fields).dump();
    return r;
}

json ConnectorAuth::response(HTTPRequest request) const {
    request.headers.emplace_back("User-Agent", "Ombrik/1.0");
    // A token endpoint that redirects is answered as it stands: the request
    // carries secrets that must not travel on.
    request.followRedirects = false;
    const HTTPResponse answer = http_.send(request);
    json reply = BoundedJSON::parse(answer.body);
    if (reply.is_discarded() || !reply.is_object()) reply = json::object();
    if (answer.status >= 200 && answer.status <= 299) return reply;
    throw OAuthError(stringMember(reply, "error_description").value_or(fmt::format("커넥터 인증 HTTP {}", answer.status)),
                     stringMember(reply, "error").value_or(""));
}

ConnectorToken ConnectorAuth::tokenFrom(const json& reply, const std::string& accessToken) const {
    ConnectorToken t;
    t.accessToken = accessToken;
    if (const auto it = reply.find("expires_in"); it != reply.end() && it->is_number())
        t.expiresAt = options_.clock() + it->get<double>();
    t.refreshToken = stringMember(reply, "refresh_token");
    return t;
}

ConnectorToken ConnectorAuth::exchange(const HTTPRequest& request, const std::optional<std::string>& oldRefresh) const {
    const json reply = response(request);
    const auto access = stringMember(reply, "access_token");
    if (!access)
        throw OAuthError(stringMember(reply, "error_description").value_or("커넥터 인증에 실패했습니다."),
                         stringMember(reply, "error").value_or(""));
    ConnectorToken t = tokenFrom(reply, *access);
    if (!t.refreshToken) t.refreshToken = oldRefresh;
    return t;
}

ConnectorToken ConnectorAuth::slackExchange(const HTTPRequest& request,
                                            const std::optional<std::string>& oldRefresh) const {
    const json reply = response(request);
    const auto user = reply.find("authed_user");
    const json& part = user != reply.end() && user->is_object() ? *user : reply;
    const auto access = stringMember(part, "access_token");
    bool searchable = false;
    const std::string scopes = stringMember(part, "scope").value_or("");
    for (std::size_t at = 0; at <= scopes.size();) {
        const std::size_t comma = std::min(scopes.find(',', at), scopes.size());
        searchable = searchable || scopes.compare(at, comma - at, "search:read") == 0;
        at = comma + 1;
    }
    const auto ok = reply.find("ok");
    if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>() || !access || !searchable)
        throw ChatToolError::unavailable("Slack 검색 권한을 승인하지 못했습니다: " +
                                         stringMember(reply, "error").value_or("search:read 필요"));
    ConnectorToken t = tokenFrom(part, *access);
    if (!t.refreshToken) t.refreshToken = oldRefresh;
    return t;
}

// --- tokens

void ConnectorAuth::save(const ConnectorToken& token, const std::string& id,
                         const std::optional<std::string>& replacing) {
    const std::string text = token.json();
    std::lock_guard lock(tokenChanges_);
    if (replacing && secrets_.load(account(id)) != *replacing)
        throw ChatToolError::unavailable(id + " 연결이 바뀌었습니다. 다시 시도하세요.");
    secrets_.save(text, account(id));
}

void ConnectorAuth::disconnect(const std::string& id) {
    std::lock_guard lock(tokenChanges_);
    secrets_.save("", account(id));
}

std::string ConnectorAuth::googleSecret() const {
    try {
        return configuration("google-secret", "TESSALOOM_GOOGLE_CLIENT_SECRET");
    } catch (const ChatToolError&) {
        return "";
    }
}

void ConnectorAuth::forgetRejectedClient(const std::string& id, const std::string& clientID,
                                         const OAuthError& error) const {
    if (error.error() != "invalid_client") return;
    // Only the registration that was used is dropped; one a parallel
    // sign-in has just made stays.
    if (secrets_.load(kClientPrefix + id) == clientID) secrets_.save("", kClientPrefix + id);
}

std::string ConnectorAuth::loadOrRefreshToken(const std::string& id) {
    const std::string raw = secrets_.load(account(id));
    const auto stored = ConnectorToken::decode(raw);
    if (!stored)
        throw ChatToolError::unavailable("채팅의 커넥터에서 " + id + KoreanParticle::after(id, KoreanParticle::Kind::object) +
                                         " 연결하세요.");
    if (!stored->expiresAt || *stored->expiresAt >= options_.clock() + kRefreshMargin) return stored->accessToken;
    if (!stored->refreshToken) throw ChatToolError::unavailable(id + " 커넥터를 다시 연결하세요.");

    std::map<std::string, std::string> fields{{"grant_type", "refresh_token"}, {"refresh_token", *stored->refreshToken}};
    HTTPRequest request;
    const auto remote = options_.remoteServer(id);
    const auto& endpoints = options_.endpoints;
    if (stored->oauthClient && stored->remoteMCP == true && remote) {
        fields["client_id"] = stored->oauthClient->id;
        fields["resource"] = remote->resource;
        request = formRequest(remote->trustedAuthURL(stored->oauthClient->tokenEndpoint), fields);
    } else if (stored->oauthClient && id == "slack" && stored->oauthClient->tokenEndpoint == endpoints.slackToken) {
        fields["client_id"] = stored->oauthClient->id;
        request = formRequest(endpoints.slackToken, fields);
    } else if (stored->oauthClient) {
        throw ChatToolError::unavailable("커넥터 인증 설정을 확인할 수 없습니다. 다시 연결하세요.");
    } else if (id == "canva" && stored->canvaClient) {
        request = formRequest(endpoints.canvaToken, fields);
        request.headers.emplace_back("Authorization", basicAuthorization(stored->canvaClient->id, stored->canvaClient->secret));
    } else if (googleIDs().contains(id)) {
        fields["client_id"] = configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID");
        if (const auto secret = googleSecret(); !secret.empty()) fields["client_secret"] = secret;
        request = formRequest(endpoints.googleToken, fields);
    } else if (id == "github") {
        fields["client_id"] = configuration("github-client", "TESSALOOM_GITHUB_CLIENT_ID");
        request = formRequest(endpoints.githubToken, fields);
    } else if (id == "notion") {
        const std::string client = configuration("notion-client", "TESSALOOM_NOTION_CLIENT_ID");
        const std::string secret = configuration("notion-secret", "TESSALOOM_NOTION_CLIENT_SECRET");
        request = jsonRequest(endpoints.notionToken, fields);
        request.headers.emplace_back("Authorization", basicAuthorization(client, secret));
    } else {
        throw ChatToolError::unavailable(id + " 커넥터를 다시 연결하세요.");
    }

    ConnectorToken fresh;
    try {
        fresh = id == "slack" ? slackExchange(request, stored->refreshToken) : exchange(request, stored->refreshToken);
    } catch (const OAuthError& e) {
        if (stored->remoteMCP == true && stored->oauthClient) forgetRejectedClient(id, stored->oauthClient->id, e);
        throw;
    }
    fresh.resource = stored->resource;
    fresh.canvaClient = stored->canvaClient;
    fresh.oauthClient = stored->oauthClient;
    fresh.remoteMCP = stored->remoteMCP;
    save(fresh, id, raw);
    return fresh.accessToken;
}

std::string ConnectorAuth::token(const std::string& id, std::stop_token stop) {
    std::shared_future<std::string> lookup;
    {
        std::lock_guard lock(pendingMutex_);
        if (const auto it = pending_.find(id); it != pending_.end()) {
            lookup = it->second;
        } else {
            // The lookup runs on a thread of its own and to its end even when
            // every caller stops waiting: others may share it, and a refresh
            // half done would be lost. A caller that stops leaves at once.
            auto promise = std::make_shared<std::promise<std::string>>();
            lookup = promise->get_future().share();
            pending_[id] = lookup;
            lookups_.remove_if([](const Lookup& l) { return l.done->load(); });
            auto done = std::make_shared<std::atomic<bool>>(false);
            lookups_.push_back({std::jthread([this, id, promise, done] {
                                    std::exception_ptr failure;
                                    std::string value;
                                    try {
                                        value = loadOrRefreshToken(id);
                                    } catch (...) {
                                        failure = std::current_exception();
                                    }
                                    {
                                        std::lock_guard lock(pendingMutex_);
                                        pending_.erase(id);
                                    }
                                    if (failure) promise->set_exception(failure);
                                    else promise->set_value(value);
                                    done->store(true);
                                }),
                                done});
        }
    }
    while (lookup.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) throwIfCancelled(stop);
    return lookup.get();
}

std::function<std::string(const std::string&)> ConnectorAuth::tokenSource(std::stop_token stop) {
    return [this, stop](const std::string& id) -> std::string {
        if (secrets_.load(account(id)).empty()) return "";
        return token(id, stop);
    };
}

std::function<std::string(const std::string&)> ConnectorAuth::resourceSource() {
    return [this](const std::string& id) { return resource(id).value_or(""); };
}

// --- pasted credentials

void ConnectorAuth::connectExternal(const std::string& id, const std::string& token, const std::string& resource) {
    if (std::ranges::find(externalIDs(), id) == externalIDs().end())
        throw ChatToolError::unavailable("알 수 없는 커넥터입니다.");
    const std::string credential = Text::trimmed(token);
    options_.verifyExternal(id, credential, resource);
    ConnectorToken record;
    record.accessToken = credential;
    record.resource = resource;
    save(record, id, std::nullopt);
}

// --- Google

const std::set<std::string>& ConnectorAuth::googleIDs() {
    static const std::set<std::string> ids{"gmail", "drive", "gcal"};
    return ids;
}

std::vector<std::string> ConnectorAuth::googleScopes(const std::set<std::string>& ids) {
    std::vector<std::string> scopes;
    for (const auto& id : ids) {  // a set iterates in ascending order
        if (id == "gmail") scopes.push_back(std::string(kGoogleScopePrefix) + "/auth/gmail.readonly");
        else if (id == "drive") scopes.push_back(std::string(kGoogleScopePrefix) + "/auth/drive.readonly");
        else if (id == "gcal") {
            scopes.push_back(std::string(kGoogleScopePrefix) + "/auth/calendar.calendarlist.readonly");
            scopes.push_back(std::string(kGoogleScopePrefix) + "/auth/calendar.events");
        }
    }
    return scopes;
}

void ConnectorAuth::connectGoogle(const std::set<std::string>& ids, const std::string& clientID,
                                  std::stop_token stop) {
    LoopbackOAuth listener(options_.loopback);
    const PKCE pkce;
    const std::string state = randomURLSafe(16);
    const std::string redirect = listener.redirectURI();
    open(withQuery(options_.endpoints.googleAuthorize, {{"client_id", clientID},
                                                        {"redirect_uri", redirect},
                                                        {"response_type", "code"},
                                                        {"scope", Text::joined(googleScopes(ids), " ")},
                                                        {"code_challenge", pkce.challenge()},
                                                        {"code_challenge_method", "S256"},
                                                        {"state", state},
                                                        {"access_type", "offline"},
                                                        {"prompt", "consent"}}));
    const std::string code = listener.receive(state, stop);
    if (options_.activate) options_.activate();
    std::map<std::string, std::string> fields{{"client_id", clientID},
                                              {"code", code},
                                              {"code_verifier", pkce.verifier},
                                              {"redirect_uri", redirect},
                                              {"grant_type", "authorization_code"}};
    if (const auto secret = googleSecret(); !secret.empty()) fields["client_secret"] = secret;
    const ConnectorToken token = exchange(formRequest(options_.endpoints.googleToken, fields), std::nullopt);
    for (const auto& id : ids) save(token, id, std::nullopt);
}

// --- Slack

void ConnectorAuth::connectSlack(std::stop_token stop) {
    const std::string clientID = configuration("slack-client", "TESSALOOM_SLACK_CLIENT_ID");
    if (clientID.empty()) throw ChatToolError::unavailable("앱 제공자가 Slack 연결 정보를 등록해야 합니다.");
    const PKCE pkce;
    const std::string state = randomURLSafe(32);
    const std::string auth = withQuery(options_.endpoints.slackAuthorize, {{"client_id", clientID},
                                                                           {"redirect_uri", SlackOAuth::kRedirectURI},
                                                                           {"user_scope", "search:read"},
                                                                           {"scope", ""},
                                                                           {"state", state},
                                                                           {"code_challenge", pkce.challenge()},
                                                                           {"code_challenge_method", "S256"}});
    const std::string code = slack_.receive(auth, state, options_.openURL, options_.slackWait, stop);
    ConnectorToken token = slackExchange(formRequest(options_.endpoints.slackToken, {{"client_id", clientID},
                                                                                     {"code", code},
                                                                                     {"redirect_uri", SlackOAuth::kRedirectURI},
                                                                                     {"code_verifier", pkce.verifier}}),
                                         std::nullopt);
    options_.verifyExternal("slack", token.accessToken, "");
    token.oauthClient = ConnectorOAuthClient{clientID, options_.endpoints.slackToken};
    save(token, "slack", std::nullopt);
}

// --- Canva

void ConnectorAuth::connectCanva(const std::string& clientID, const std::string& clientSecret, std::stop_token stop) {
    const std::string id = Text::trimmed(clientID);
    const std::string secret = Text::trimmed(clientSecret);
    LoopbackOAuth listener(options_.loopback);
    const PKCE pkce;
    const std::string state = randomURLSafe(16);
    const std::string redirect = listener.redirectURI();
    open(withQuery(options_.endpoints.canvaAuthorize, {{"client_id", id},
                                                       {"redirect_uri", redirect},
                                                       {"response_type", "code"},
                                                       {"scope", "design:meta:read"},
                                                       {"code_challenge", pkce.challenge()},
                                                       {"code_challenge_method", "S256"},
                                                       {"state", state}}));
    const std::string code = listener.receive(state, stop);
    if (options_.activate) options_.activate();
    HTTPRequest request = formRequest(options_.endpoints.canvaToken, {{"grant_type", "authorization_code"},
                                                                      {"code", code},
                                                                      {"redirect_uri", redirect},
                                                                      {"code_verifier", pkce.verifier}});
    request.headers.emplace_back("Authorization", basicAuthorization(id, secret));
    ConnectorToken token = exchange(request, std::nullopt);
    options_.verifyExternal("canva", token.accessToken, "");
    token.canvaClient = CanvaOAuthClient{id, secret};
    save(token, "canva", std::nullopt);
}

// --- GitHub

void ConnectorAuth::connectGitHub(const std::string& clientID, const std::function<void(const std::string&)>& onCode,
                                  std::stop_token stop) {
    const json device = response(formRequest(options_.endpoints.githubDeviceCode, {{"client_id", clientID}}));
    const auto deviceCode = stringMember(device, "device_code");
    const auto userCode = stringMember(device, "user_code");
    const auto page = stringMember(device, "verification_uri");
    // The page is opened in the user's browser: only a real https address.
    const auto pageParts = page ? URLParts::parse(*page) : std::nullopt;
    if (!deviceCode || !userCode || !pageParts || pageParts->scheme != "https" || !pageParts->host ||
        pageParts->host->empty() || pageParts->user)
        throw ChatToolError::unavailable("GitHub 승인 코드를 받지 못했습니다.");
    if (onCode) onCode(*userCode);
    open(*page);

    const auto integer = [&](const char* key) -> std::optional<long long> {
        const auto it = device.find(key);
        if (it == device.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<long long>();
    };
    double interval = static_cast<double>(std::max<long long>(integer("interval").value_or(5), 5));
    const double deadline = options_.clock() + static_cast<double>(integer("expires_in").value_or(900));
    for (;;) {
        if (options_.clock() >= deadline) throw ChatToolError::unavailable("GitHub 승인 시간이 지났습니다. 다시 연결하세요.");
        options_.sleep(interval, stop);
        const json reply = response(formRequest(options_.endpoints.githubToken,
                                                {{"client_id", clientID},
                                                 {"device_code", *deviceCode},
                                                 {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
        if (const auto access = stringMember(reply, "access_token")) {
            save(tokenFrom(reply, *access), "github", std::nullopt);
            return;
        }
        const auto error = stringMember(reply, "error");
        if (error == "authorization_pending") continue;
        if (error == "slow_down") {
            interval += 5;
            continue;
        }
        throw ChatToolError::unavailable(
            stringMember(reply, "error_description").value_or("GitHub 승인이 완료되지 않았습니다."));
    }
}

// --- remote MCP servers

void ConnectorAuth::connectRemote(const std::string& id, std::stop_token stop) {
    const auto server = options_.remoteServer(id);
    if (!server) throw ChatToolError::unavailable("알 수 없는 커넥터입니다.");
    if (!options_.proveRemote) throw ChatToolError::unavailable("이 커넥터는 아직 준비되지 않았습니다.");

    HTTPRequest metadataRequest;
    metadataRequest.url = server->metadataURL;
    metadataRequest.idleTimeout = 60;
    metadataRequest.headers = {{"Accept", "application/json"}};
    const json metadata = response(metadataRequest);
    const auto authorization = stringMember(metadata, "authorization_endpoint");
    const auto tokenEndpoint = stringMember(metadata, "token_endpoint");
    const auto registration = stringMember(metadata, "registration_endpoint");
    const auto challenges = metadata.find("code_challenge_methods_supported");
    const auto authMethods = metadata.find("token_endpoint_auth_methods_supported");
    if (!authorization || !tokenEndpoint || !registration || challenges == metadata.end() ||
        !stringArrayContains(*challenges, "S256") ||
        (authMethods != metadata.end() && !stringArrayContains(*authMethods, "none")))
        throw ChatToolError::unavailable("이 서비스에서 데스크톱 로그인을 지원하지 않습니다.");
    const std::string authorizeURL = server->trustedAuthURL(*authorization);
    const std::string tokenURL = server->trustedAuthURL(*tokenEndpoint);
    const std::string registerURL = server->trustedAuthURL(*registration);

    // Bound before registering: the redirect address is part of the client.
    LoopbackOAuth listener(options_.loopback);
    const std::string redirect = listener.redirectURI();
    std::string clientID = secrets_.load(kClientPrefix + id);
    if (clientID.empty()) {
        HTTPRequest r;
        r.method = "POST";
        r.url = registerURL;
        r.idleTimeout = 30;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = json{{"client_name", "Ombrik"},
                      {"redirect_uris", {redirect}},
                      {"grant_types", {"authorization_code", "refresh_token"}},
                      {"response_types", {"code"}},
                      {"token_endpoint_auth_method", "none"},
                      {"scope", server->scopes}}
                     .dump();
        const auto registered = stringMember(response(r), "client_id");
        if (!registered || registered->empty())
            throw ChatToolError::unavailable("커넥터 로그인 정보를 등록하지 못했습니다.");
        clientID = *registered;
        secrets_.save(clientID, kClientPrefix + id);
    }

    const PKCE pkce;
    const std::string state = randomURLSafe(32);
    ConnectorToken token;
    try {
        open(withQuery(authorizeURL, {{"client_id", clientID},
                                      {"redirect_uri", redirect},
                                      {"response_type", "code"},
                                      {"scope", server->scopes},
                                      {"resource", server->resource},
                                      {"state", state},
                                      {"code_challenge", pkce.challenge()},
                                      {"code_challenge_method", "S256"}}));
        const std::string code = listener.receive(state, stop);
        if (options_.activate) options_.activate();
        token = exchange(formRequest(tokenURL, {{"grant_type", "authorization_code"},
                                                {"client_id", clientID},
                                                {"code", code},
                                                {"redirect_uri", redirect},
                                                {"code_verifier", pkce.verifier},
                                                {"resource", server->resource}}),
                         std::nullopt);
    } catch (const OAuthError& e) {
        forgetRejectedClient(id, clientID, e);
        throw;
    }
    options_.proveRemote(id, token.accessToken);
    token.oauthClient = ConnectorOAuthClient{clientID, *tokenEndpoint};
    token.remoteMCP = true;
    save(token, id, std::nullopt);
}

}  // namespace tessaloom
