// Each sign-in flow end to end: the provider on loopback, the browser played
// by the test, the token landing in the keyring.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "connectors/ConnectorTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace tessaloom {
namespace {
using testing::ConnectorFixture;
using testing::failure;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::queryOf;
using json = nlohmann::json;
using Items = std::map<std::string, std::string>;

Items form(const std::string& body) { return queryOf("x:?" + body); }

std::string challengeOf(const std::string& verifier) {
    const auto digest = Crypto::sha256(verifier);
    return Crypto::base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// --- pasted credentials

TEST(ConnectorAuth, aPastedCredentialIsVerifiedThenReplacesTheWholeRecord) {
    ConnectorFixture f;
    auto& auth = f.auth();
    f.store("plugin-figma", ConnectorToken{"old", "r", 5, "folder-1"}.json());
    auth.connectExternal("figma", " figd_new\n", "");
    ASSERT_EQ(f.verified.size(), 1u);
    EXPECT_EQ(std::get<1>(f.verified[0]), "figd_new") << "verified with the trimmed token";
    EXPECT_EQ(f.stored("plugin-figma"), R"({"accessToken":"figd_new","resource":""})");

    f.verifyFails = [](const std::string&, const std::string&) {
        throw ChatToolError::unavailable("Figma 토큰을 확인하세요.");
    };
    EXPECT_EQ(failure([&] { auth.connectExternal("figma", "wrong", "f2"); }), "Figma 토큰을 확인하세요.");
    EXPECT_EQ(f.stored("plugin-figma"), R"({"accessToken":"figd_new","resource":""})");
    EXPECT_EQ(failure([&] { auth.connectExternal("gmail", "x", ""); }), "알 수 없는 커넥터입니다.");
}

// --- Google

TEST(ConnectorAuth, googleSignInStoresOneTokenUnderEveryRequestedID) {
    ConnectorFixture f;
    f.environment["TESSALOOM_GOOGLE_CLIENT_SECRET"] = "g-secret";
    f.provider.on("/google/token", [](const LoopRequest&) {
        return LoopResponse(200, R"({"access_token":"ya29","refresh_token":"1//r","expires_in":3599})");
    });
    f.store("plugin-drive", R"({"accessToken":"keep"})");
    bool activated = false;
    auto options = f.options();
    options.activate = [&] { activated = true; };
    ConnectorAuth auth(f.vault, options);
    auth.connectGoogle({"gmail", "gcal"}, "client-1");

    ASSERT_EQ(f.opened.size(), 1u);
    const auto query = queryOf(f.opened[0]);
    EXPECT_EQ(query.at("scope"),
              "https://www.googleapis.com/auth/calendar.calendarlist.readonly "
              "https://www.googleapis.com/auth/calendar.events https://www.googleapis.com/auth/gmail.readonly");
    EXPECT_EQ(query.at("access_type"), "offline");
    EXPECT_EQ(query.at("prompt"), "consent");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_EQ(query.at("state").size(), 22u);
    EXPECT_EQ(query.size(), 9u);

    const auto sent = form(f.provider.requests("/google/token").at(0).body);
    EXPECT_EQ(sent.at("code"), "the-code");
    EXPECT_EQ(sent.at("client_secret"), "g-secret");
    EXPECT_EQ(sent.at("redirect_uri"), query.at("redirect_uri"));
    EXPECT_EQ(challengeOf(sent.at("code_verifier")), query.at("code_challenge"));
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_TRUE(activated);

    const ConnectorToken expected{"ya29", "1//r", f.now + 3599};
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-gmail")), expected);
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-gcal")), expected);
    EXPECT_EQ(f.stored("plugin-drive"), R"({"accessToken":"keep"})") << "ids not asked for keep their tokens";
    EXPECT_EQ(ConnectorAuth::googleScopes({"gmail", "drive"}),
              (std::vector<std::string>{"https://www.googleapis.com/auth/drive.readonly",
                                        "https://www.googleapis.com/auth/gmail.readonly"}));
}

TEST(ConnectorAuth, aGoogleSignInThatFailsStoresNothing) {
    ConnectorFixture f;
    f.provider.on("/google/token", [](const LoopRequest&) {
        return LoopResponse(400, R"({"error":"invalid_grant","error_description":"Bad Request"})");
    });
    EXPECT_EQ(failure([&] { f.auth().connectGoogle({"gmail"}, "client-1"); }), "Bad Request");
    EXPECT_EQ(f.stored("plugin-gmail"), "");
    EXPECT_EQ(form(f.provider.requests("/google/token").at(0).body).size(), 5u) << "no secret, no field";

    f.browser = [](const std::string& url) { ConnectorFixture::followRedirect(url, {{"error", "access_denied"}}); };
    EXPECT_EQ(failure([&] { f.auth().connectGoogle({"gmail"}, "client-1"); }),
              "OAuth 승인 또는 상태 확인에 실패했습니다.");
    EXPECT_EQ(f.provider.count("/google/token"), 1u);
}

// --- Canva

TEST(ConnectorAuth, canvaSignsInWithTheUsersOwnTrimmedClient) {
    ConnectorFixture f;
    f.provider.on("/canva/token", [](const LoopRequest&) {
        return LoopResponse(200, R"({"access_token":"canva-t","refresh_token":"canva-r","expires_in":14400})");
    });
    f.auth().connectCanva("OC-client \n", " secret\t");
    EXPECT_EQ(queryOf(f.opened.at(0)).at("client_id"), "OC-client");
    EXPECT_EQ(queryOf(f.opened.at(0)).at("scope"), "design:meta:read");
    const auto request = f.provider.requests("/canva/token").at(0);
    EXPECT_EQ(request.header("authorization"), "Basic " + Crypto::base64("OC-client:secret"));
    const auto sent = form(request.body);
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent.contains("client_id"));
    EXPECT_EQ(f.verified.at(0), std::make_tuple(std::string("canva"), std::string("canva-t"), std::string()));
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-canva"))->canvaClient, (CanvaOAuthClient{"OC-client", "secret"}));

    f.verifyFails = [](const std::string&, const std::string&) { throw ChatToolError::unavailable("Canva 거절"); };
    const std::string before = f.stored("plugin-canva");
    EXPECT_EQ(failure([&] { f.auth().connectCanva("other", "s"); }), "Canva 거절");
    EXPECT_EQ(f.stored("plugin-canva"), before);
}

// --- GitHub

TEST(ConnectorAuth, gitHubDevicePollingFollowsTheIntervalAndSlowDowns) {
    struct Case {
        json interval;
        std::vector<double> slept;
    };
    const Case cases[] = {
        {0, {5, 5, 10, 15}},
        {2, {5, 5, 10, 15}},
        {10, {10, 10, 15, 20}},
        {nullptr, {5, 5, 10, 15}},
    };
    for (const auto& c : cases) {
        ConnectorFixture f;
        json device = {{"device_code", "dc"}, {"user_code", "ABCD-1234"},
                       {"verification_uri", "https://github.com/login/device"}};
        if (!c.interval.is_null()) device["interval"] = c.interval;
        f.provider.on("/github/device", [device](const LoopRequest&) { return LoopResponse(200, device.dump()); });
        int polls = 0;
        f.provider.on("/github/token", [&](const LoopRequest&) {
            const char* replies[] = {R"({"error":"authorization_pending"})", R"({"error":"slow_down"})",
                                     R"({"error":"slow_down"})", R"({"access_token":"gho_x","token_type":"bearer"})"};
            return LoopResponse(200, replies[polls++]);
        });
        f.browser = nullptr;
        std::vector<std::string> events;
        auto options = f.options();
        auto open = options.openURL;
        options.openURL = [&](const std::string& url) {
            events.push_back("open " + url);
            return open(url);
        };
        ConnectorAuth auth(f.vault, options);
        auth.connectGitHub("gh-client", [&](const std::string& code) { events.push_back("code " + code); });
        EXPECT_EQ(f.slept, c.slept) << c.interval;
        EXPECT_EQ(events, (std::vector<std::string>{"code ABCD-1234", "open https://github.com/login/device"}));
        EXPECT_EQ(f.stored("plugin-github"), R"({"accessToken":"gho_x"})");
        EXPECT_EQ(form(f.provider.requests("/github/token").at(0).body),
                  (Items{{"client_id", "gh-client"},
                         {"device_code", "dc"},
                         {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
    }
}

TEST(ConnectorAuth, gitHubDeviceSignInEndsOnExpiryDeclineOrABadPage) {
    struct Case {
        json device;
        const char* poll;
        const char* message;
        bool codeShown;
    };
    const json good = {{"device_code", "dc"}, {"user_code", "U"}, {"verification_uri", "https://github.com/login/device"}};
    const auto with = [&](const char* key, json value) {
        json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    const Case cases[] = {
        {with("expires_in", 12), R"({"error":"authorization_pending"})",
         "GitHub 승인 시간이 지났습니다. 다시 연결하세요.", true},
        {good, R"({"error":"access_denied","error_description":"The user has denied your application access."})",
         "The user has denied your application access.", true},
        {good, R"({"error":"expired_token"})", "GitHub 승인이 완료되지 않았습니다.", true},
        {with("verification_uri", "http://github.com/login/device"), "{}",
         "GitHub 승인 코드를 받지 못했습니다.", false},
        {with("verification_uri", "file:///etc/passwd"), "{}", "GitHub 승인 코드를 받지 못했습니다.",
         false},
        {{{"device_code", "dc"}, {"user_code", "U"}}, "{}", "GitHub 승인 코드를 받지 못했습니다.", false},
    };
    for (const auto& c : cases) {
        ConnectorFixture f;
        f.browser = nullptr;
        f.provider.on("/github/device", [&](const LoopRequest&) { return LoopResponse(200, c.device.dump()); });
        f.provider.on("/github/token", [&](const LoopRequest&) { return LoopResponse(200, c.poll); });
        bool shown = false;
        EXPECT_EQ(failure([&] { f.auth().connectGitHub("id", [&](const std::string&) { shown = true; }); }), c.message)
            << c.device.dump();
        EXPECT_EQ(shown, c.codeShown) << c.device.dump();
        EXPECT_EQ(f.opened.empty(), !c.codeShown) << "a page that is not https is never opened";
        EXPECT_EQ(f.stored("plugin-github"), "");
    }
}

// --- remote MCP servers

struct RemoteProvider {
    ConnectorFixture& f;
    json metadata;
    int registrations = 0;
    std::string tokenReply = R"({"access_token":"mcp-t","refresh_token":"mcp-r","expires_in":3600})";
    int tokenStatus = 200;

    explicit RemoteProvider(ConnectorFixture& fixture) : f(fixture) {
        const std::string base = f.provider.url() + "/notion";
        metadata = {{"authorization_endpoint", base + "/authorize?prompt=consent"},
                    {"token_endpoint", base + "/token"},
                    {"registration_endpoint", base + "/register"},
                    {"code_challenge_methods_supported", {"plain", "S256"}}};
        f.provider.on("/notion/.well-known/oauth-authorization-server",
                      [this](const LoopRequest&) { return LoopResponse(200, metadata.dump()); });
        f.provider.on("/notion/register", [this](const LoopRequest&) {
            return LoopResponse(201, json{{"client_id", "client-" + std::to_string(++registrations)}}.dump());
        });
        f.provider.on("/notion/token", [this](const LoopRequest&) { return LoopResponse(tokenStatus, tokenReply); });
    }
};

TEST(ConnectorAuth, remoteSignInRegistersOnceAndStoresAProvenToken) {
    ConnectorFixture f;
    RemoteProvider p(f);
    auto& auth = f.auth();
    auth.connectRemote("notion");

    const auto registration = json::parse(f.provider.requests("/notion/register").at(0).body);
    EXPECT_EQ(registration.at("token_endpoint_auth_method"), "none");
    EXPECT_EQ(registration.at("scope"), "default");
    EXPECT_EQ(registration.at("redirect_uris"), json::array({queryOf(f.opened.at(0)).at("redirect_uri")}));
    EXPECT_EQ(f.stored("connector-oauth-client-notion"), "client-1");

    const auto query = queryOf(f.opened.at(0));
    EXPECT_EQ(query.size(), 8u) << "the endpoint's own query is replaced: " << f.opened.at(0);
    EXPECT_FALSE(query.contains("prompt"));
    EXPECT_EQ(query.at("resource"), "https://mcp.example/notion");
    EXPECT_EQ(query.at("state").size(), 43u);
    const auto sent = form(f.provider.requests("/notion/token").at(0).body);
    EXPECT_EQ(sent.at("resource"), "https://mcp.example/notion");
    EXPECT_EQ(sent.at("client_id"), "client-1");

    EXPECT_EQ(f.proved, (std::vector<std::pair<std::string, std::string>>{{"notion", "mcp-t"}}));
    const auto stored = ConnectorToken::decode(f.stored("plugin-notion"));
    EXPECT_EQ(stored->oauthClient, (ConnectorOAuthClient{"client-1", f.provider.url() + "/notion/token"}));
    EXPECT_EQ(stored->remoteMCP, true);
    EXPECT_EQ(auth.remoteIDs(), (std::set<std::string>{"notion"}));

    auth.connectRemote("notion");
    EXPECT_EQ(p.registrations, 1) << "the registered client is reused";
    EXPECT_EQ(form(f.provider.requests("/notion/token").at(1).body).at("client_id"), "client-1");
    EXPECT_EQ(queryOf(f.opened.at(1)).at("client_id"), "client-1");
}

TEST(ConnectorAuth, remoteSignInRefusesWhatItCannotTrust) {
    struct Case {
        std::function<void(RemoteProvider&)> change;
        std::string message;
        int registrations;
    };
    const Case cases[] = {
        {[](RemoteProvider& p) { p.metadata.erase("code_challenge_methods_supported"); },
         "이 서비스에서 데스크톱 로그인을 지원하지 않습니다.", 0},
        {[](RemoteProvider& p) { p.metadata["code_challenge_methods_supported"] = {"plain"}; },
         "이 서비스에서 데스크톱 로그인을 지원하지 않습니다.", 0},
        {[](RemoteProvider& p) { p.metadata["token_endpoint_auth_methods_supported"] = {"client_secret_basic"}; },
         "이 서비스에서 데스크톱 로그인을 지원하지 않습니다.", 0},
        {[](RemoteProvider& p) { p.metadata["token_endpoint"] = "https://elsewhere.example/token"; },
         "공급자의 인증 주소를 확인할 수 없습니다.", 0},
        {[](RemoteProvider& p) { p.f.proofFails = true; }, "커넥터 도구 목록을 끝까지 확인할 수 없습니다.", 1},
    };
    for (const auto& c : cases) {
        ConnectorFixture f;
        RemoteProvider p(f);
        c.change(p);
        EXPECT_EQ(failure([&] { f.auth().connectRemote("notion"); }), c.message);
        EXPECT_EQ(p.registrations, c.registrations) << c.message;
        EXPECT_EQ(f.stored("plugin-notion"), "");
    }
    // Metadata that names no client authentication methods at all is fine.
    ConnectorFixture f;
    RemoteProvider p(f);
    p.f.proofFails = true;
    EXPECT_THROW(f.auth().connectRemote("notion"), ChatToolError);
    EXPECT_EQ(f.stored("connector-oauth-client-notion"), "client-1") << "a failed proof keeps the registration";
}

TEST(ConnectorAuth, aRegistrationTheProviderRejectsIsMadeAgainNextTime) {
    ConnectorFixture f;
    RemoteProvider p(f);
    p.tokenStatus = 401;
    p.tokenReply = R"({"error":"invalid_client"})";
    EXPECT_EQ(failure([&] { f.auth().connectRemote("notion"); }), "커넥터 인증 HTTP 401");
    EXPECT_EQ(f.stored("connector-oauth-client-notion"), "");
    p.tokenStatus = 200;
    p.tokenReply = R"({"access_token":"ok"})";
    f.auth().connectRemote("notion");
    EXPECT_EQ(p.registrations, 2);
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-notion"))->oauthClient->id, "client-2");
}

// --- Slack

TEST(SlackOAuth, onlyItsOwnRedirectEndsTheWait) {
    const std::string state = "S";
    struct Case {
        std::string url;
        std::optional<std::string> code;
        std::string error;
    };
    const Case cases[] = {
        {"ombrik://oauth/slack?state=S&code=c1", "c1", ""},
        {"ombrik://oauth/slack?state=T&code=c1", std::nullopt, ""},
        {"ombrik://oauth/slack?state=S&state=S&code=c1", std::nullopt, ""},
        {"ombrik://oauth/slack?code=c1", std::nullopt, ""},
        {"ombrik://oauth/slack?state=S&code=c1#x", std::nullopt, ""},
        {"ombrik://oauth:99/slack?state=S&code=c1", std::nullopt, ""},
        {"ombrik://me@oauth/slack?state=S&code=c1", std::nullopt, ""},
        {"ombrik://oauth/other?state=S&code=c1", std::nullopt, ""},
        {"https://oauth/slack?state=S&code=c1", std::nullopt, ""},
        {"ombrik://oauth/slack?state=S&code=c1&error=access_denied", std::nullopt,
         "Slack 연결 승인이 취소되었습니다. 다시 연결할 수 있어요."},
        {"ombrik://oauth/slack?state=S", std::nullopt, "Slack 승인 응답을 확인하지 못했습니다. 다시 연결하세요."},
        {"ombrik://oauth/slack?state=S&code=", std::nullopt, "Slack 승인 응답을 확인하지 못했습니다. 다시 연결하세요."},
    };
    for (const auto& c : cases) {
        std::optional<std::string> code;
        EXPECT_EQ(failure([&] { code = SlackOAuth::authorizationCode(c.url, state); }),
                  c.error.empty() ? "(no error)" : c.error)
            << c.url;
        EXPECT_EQ(code, c.code) << c.url;
    }
}

TEST(SlackOAuth, oneSignInWaitsAtATimeAndCancellingEndsIt) {
    SlackOAuth slack;
    std::atomic<int> opened{0};
    const auto open = [&](const std::string&) {
        ++opened;
        return true;
    };
    auto first = std::async(std::launch::async, [&] { return slack.receive("https://slack/a", "S1", open, 20); });
    ASSERT_TRUE(testing::eventually(10, [&] { return opened == 1; }));
    EXPECT_EQ(failure([&] { slack.receive("https://slack/b", "S2", open, 20); }), "Slack 연결 승인이 이미 진행 중입니다.");
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(slack.handle("ombrik://oauth/slack?state=S2&code=c")) << "a stranger's state is ignored";
    EXPECT_TRUE(slack.handle("ombrik://oauth/slack?state=S1&code=the-code"));
    EXPECT_EQ(first.get(), "the-code");
    EXPECT_FALSE(slack.handle("ombrik://oauth/slack?state=S1&code=again")) << "nothing waits any more";

    std::stop_source stop;
    auto cancelled = std::async(std::launch::async, [&] {
        try {
            slack.receive("https://slack/c", "S3", open, 20, stop.get_token());
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
    EXPECT_TRUE(cancelled.get());
    EXPECT_EQ(failure([&] { slack.receive("https://slack/d", "S4", open, 0.05); }),
              "Slack 승인 시간이 지났습니다. 다시 연결하세요.");
    EXPECT_EQ(failure([&] { slack.receive("https://slack/e", "S5", [](const std::string&) { return false; }, 20); }),
              "Slack 로그인 화면을 열지 못했습니다.");
}

TEST(ConnectorAuth, slackSignInNeedsSearchAndAWorkingSearch) {
    ConnectorFixture f;
    EXPECT_EQ(failure([&] { f.auth().connectSlack(); }), "앱 제공자가 Slack 연결 정보를 등록해야 합니다.");
    f.environment["TESSALOOM_SLACK_CLIENT_ID"] = "slack-id";
    std::string reply = R"({"ok":true,"authed_user":{"access_token":"xoxp-1","scope":"search:read","refresh_token":"xoxe"}})";
    f.provider.on("/slack/token", [&](const LoopRequest&) { return LoopResponse(200, reply); });
    // The browser's way back is the desktop handing the address over.
    f.browser = [&](const std::string& url) {
        const auto query = queryOf(url);
        EXPECT_EQ(query.at("redirect_uri"), "ombrik://oauth/slack");
        EXPECT_EQ(query.at("user_scope"), "search:read");
        EXPECT_EQ(query.at("scope"), "");
        testing::eventually(10, [&] {
            return f.auth().slack().handle("ombrik://oauth/slack?state=" + query.at("state") + "&code=slack-code");
        });
    };
    f.auth().connectSlack();
    const auto sent = form(f.provider.requests("/slack/token").at(0).body);
    EXPECT_EQ(sent.at("code"), "slack-code");
    EXPECT_FALSE(sent.contains("client_secret"));
    EXPECT_EQ(std::get<1>(f.verified.at(0)), "xoxp-1");
    EXPECT_EQ(*ConnectorToken::decode(f.stored("plugin-slack")),
              (ConnectorToken{"xoxp-1", "xoxe", {}, {}, {}, ConnectorOAuthClient{"slack-id", f.provider.url() + "/slack/token"}}));

    auto& auth = f.auth();
    auth.disconnect("slack");
    reply = R"({"ok":false,"error":"invalid_code"})";
    EXPECT_EQ(failure([&] { auth.connectSlack(); }), "Slack 검색 권한을 승인하지 못했습니다: invalid_code");
    reply = R"({"ok":true,"authed_user":{"access_token":"xoxp-2","scope":"search:read"}})";
    f.verifyFails = [](const std::string&, const std::string&) { throw ChatToolError::unavailable("Slack 검색 실패"); };
    EXPECT_EQ(failure([&] { auth.connectSlack(); }), "Slack 검색 실패");
    EXPECT_EQ(f.stored("plugin-slack"), "");
}

}  // namespace
}  // namespace tessaloom
