// Token lookup and refresh against loopback token endpoints.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "connectors/ConnectorTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace tessaloom {
namespace {
using testing::ConnectorFixture;
using testing::LoopRequest;
using testing::LoopResponse;
using json = nlohmann::json;
using testing::failure;

std::map<std::string, std::string> formFields(const std::string& body) { return testing::queryOf("x:?" + body); }

TEST(ConnectorAuth, formBodiesAreSortedAndPercentEncoded) {
    const auto r = ConnectorAuth::formRequest("https://t", {{"b", "x y"}, {"a", "1&2"}});
    EXPECT_EQ(r.body, "a=1%262&b=x%20y");
    EXPECT_EQ(r.method, "POST");
}

TEST(ConnectorAuth, aTokenIsRefreshedOnlyWithinAMinuteOfItsExpiry) {
    ConnectorFixture f;
    f.environment["TESSALOOM_GOOGLE_CLIENT_ID"] = "google-id";
    f.provider.on("/google/token", [](const LoopRequest&) {
        return LoopResponse(200, R"({"access_token":"fresh","expires_in":3600})");
    });
    auto& auth = f.auth();
    const auto stored = [&](double expiresAt) {
        f.store("plugin-gmail", ConnectorToken{"old", "refresh-1", expiresAt}.json());
    };

    stored(f.now + 60);
    EXPECT_EQ(auth.token("gmail"), "old");
    f.store("plugin-drive", R"({"accessToken":"forever"})");
    EXPECT_EQ(auth.token("drive"), "forever") << "no expiry, no refresh";
    EXPECT_EQ(f.provider.count("/google/token"), 0u);

    stored(f.now + 59);
    EXPECT_EQ(auth.token("gmail"), "fresh");
    const auto sent = formFields(f.provider.requests("/google/token").at(0).body);
    EXPECT_EQ(sent, (std::map<std::string, std::string>{
                        {"client_id", "google-id"}, {"grant_type", "refresh_token"}, {"refresh_token", "refresh-1"}}));
    const auto now = ConnectorToken::decode(f.stored("plugin-gmail"));
    EXPECT_EQ(now->refreshToken, "refresh-1") << "a reply without a refresh token keeps the old one";
    EXPECT_EQ(now->expiresAt, f.now + 3600);
    EXPECT_EQ(f.provider.requests("/google/token").at(0).header("user-agent"), "Ombrik/1.0");
}

TEST(ConnectorAuth, concurrentCallersShareOneRefresh) {
    ConnectorFixture f;
    std::promise<void> release;
    auto gate = release.get_future().share();
    f.provider.on("/github/token", [gate](const LoopRequest&) {
        gate.wait();
        return LoopResponse(200, R"({"access_token":"shared"})");
    });
    f.store("plugin-github", ConnectorToken{"old", "r", f.now}.json());
    auto& auth = f.auth();
    auto first = std::async(std::launch::async, [&] { return auth.token("github"); });
    ASSERT_TRUE(testing::eventually(10, [&] { return f.provider.count("/github/token") == 1; }));
    auto second = std::async(std::launch::async, [&] { return auth.token("github"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
    EXPECT_EQ(first.get(), "shared");
    EXPECT_EQ(second.get(), "shared");
    EXPECT_EQ(f.provider.count("/github/token"), 1u);
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-github"))->expiresAt, std::nullopt)
        << "a reply without expires_in is never refreshed again";
}

// A chat run that is stopped leaves its token lookup at once; the refresh it
// started still ends and is kept for the next caller.
TEST(ConnectorAuth, aStoppedCallerLeavesWhileTheRefreshGoesOn) {
    ConnectorFixture f;
    std::promise<void> release;
    auto gate = release.get_future().share();
    f.provider.on("/github/token", [gate](const LoopRequest&) {
        gate.wait();
        return LoopResponse(200, R"({"access_token":"refreshed"})");
    });
    f.store("plugin-github", ConnectorToken{"old", "r", f.now}.json());
    auto& auth = f.auth();
    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return auth.token("github", stop.get_token()); });
    ASSERT_TRUE(testing::eventually(10, [&] { return f.provider.count("/github/token") == 1; }));
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_THROW(stopped.get(), CancellationError);
    release.set_value();
    EXPECT_EQ(auth.token("github"), "refreshed");
    EXPECT_EQ(f.provider.count("/github/token"), 1u);
}

TEST(ConnectorAuth, refreshFailuresLeaveTheStoredRecord) {
    ConnectorFixture f;
    f.provider.on("/google/token", [](const LoopRequest& r) {
        if (r.body.find("refresh_token=bad") != std::string::npos)
            return LoopResponse(400, R"({"error":"invalid_grant"})");
        if (r.body.find("refresh_token=moved") != std::string::npos) {
            LoopResponse moved(302, "");
            moved.headers["Location"] = "http://127.0.0.1:1/elsewhere";
            return moved;
        }
        // A provider that quotes the request it refused.
        if (r.body.find("refresh_token=echo") != std::string::npos)
            return LoopResponse(400, R"({"error":"invalid_grant","error_description":"bad grant: )" + r.body + R"("})");
        if (r.body.find("refresh_token=quiet") != std::string::npos)
            return LoopResponse(200, R"({"error_description":"토큰을 줄 수 없음"})");
        return LoopResponse(200, R"({"token_type":"bearer"})");
    });
    auto& auth = f.auth();
    struct Case {
        std::string refresh;
        std::string message;
    };
    const Case cases[] = {
        {"bad", "커넥터 인증 HTTP 400"},
        {"moved", "커넥터 인증 HTTP 302"},
        {"quiet", "토큰을 줄 수 없음"},
        {"echo-1//0gSecret", "bad grant: client_id=&grant_type=refresh_token&refresh_token=***"},
        {"empty", "커넥터 인증에 실패했습니다."},
    };
    for (const auto& c : cases) {
        const std::string record = ConnectorToken{"old", c.refresh, f.now - 1}.json();
        f.store("plugin-gmail", record);
        EXPECT_EQ(failure([&] { auth.token("gmail"); }), c.message) << c.refresh;
        EXPECT_EQ(f.stored("plugin-gmail"), record) << c.refresh;
    }

    EXPECT_EQ(failure([&] { auth.token("drive"); }), "채팅의 커넥터에서 drive를 연결하세요.");
    f.store("plugin-figma", ConnectorToken{"t", std::nullopt, f.now}.json());
    EXPECT_EQ(failure([&] { auth.token("figma"); }), "figma 커넥터를 다시 연결하세요.");
    f.store("plugin-figma", ConnectorToken{"t", "r", f.now}.json());
    EXPECT_EQ(failure([&] { auth.token("figma"); }), "figma 커넥터를 다시 연결하세요.") << "no refresh route";
    f.store("plugin-github",
            ConnectorToken{"t", "r", f.now, {}, {}, ConnectorOAuthClient{"c", "https://evil.example/token"}}.json());
    EXPECT_EQ(failure([&] { auth.token("github"); }), "커넥터 인증 설정을 확인할 수 없습니다. 다시 연결하세요.");
}

TEST(ConnectorAuth, aDisconnectDuringARefreshWins) {
    ConnectorFixture f;
    auto& auth = f.auth();
    f.provider.on("/github/token", [&](const LoopRequest&) {
        auth.disconnect("github");
        return LoopResponse(200, R"({"access_token":"late"})");
    });
    f.store("plugin-github", ConnectorToken{"old", "r", f.now}.json());
    EXPECT_EQ(failure([&] { auth.token("github"); }), "github 연결이 바뀌었습니다. 다시 시도하세요.");
    EXPECT_EQ(f.stored("plugin-github"), "");
}

TEST(ConnectorAuth, eachIssuerGetsTheRefreshItExpects) {
    ConnectorFixture f;
    f.environment = {{"TESSALOOM_NOTION_CLIENT_ID", "n-id"}, {"TESSALOOM_NOTION_CLIENT_SECRET", "n-secret"}};
    for (const char* path : {"/canva/token", "/notion/token", "/lovable/token"})
        f.provider.on(path, [](const LoopRequest&) {
            return LoopResponse(200, R"({"access_token":"new","refresh_token":"r2","expires_in":60})");
        });
    f.provider.on("/slack/token", [](const LoopRequest& r) {
        if (r.body.find("refresh_token=narrow") != std::string::npos)
            return LoopResponse(200, R"({"ok":true,"authed_user":{"access_token":"u","scope":"users:read"}})");
        return LoopResponse(200, R"({"ok":true,"authed_user":{"access_token":"xoxp","scope":"a,search:read,b"}})");
    });
    auto& auth = f.auth();
    const std::string base = f.provider.url();

    f.store("plugin-canva", ConnectorToken{"t", "r", f.now, {}, CanvaOAuthClient{"cid", "csecret"}}.json());
    EXPECT_EQ(auth.token("canva"), "new");
    const auto canva = f.provider.requests("/canva/token").at(0);
    EXPECT_EQ(canva.header("authorization"), "Basic " + Crypto::base64("cid:csecret"));
    EXPECT_FALSE(formFields(canva.body).contains("client_id"));
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-canva"))->canvaClient, (CanvaOAuthClient{"cid", "csecret"}));

    f.store("plugin-notion", ConnectorToken{"t", "r", f.now}.json());
    EXPECT_EQ(auth.token("notion"), "new");
    const auto notion = f.provider.requests("/notion/token").at(0);
    EXPECT_EQ(notion.header("authorization"), "Basic " + Crypto::base64("n-id:n-secret"));
    EXPECT_EQ(json::parse(notion.body), (json{{"grant_type", "refresh_token"}, {"refresh_token", "r"}}));

    const ConnectorOAuthClient remoteClient{"registered", base + "/lovable/token"};
    f.store("plugin-lovable", ConnectorToken{"t", "r", f.now, "ws", {}, remoteClient, true}.json());
    EXPECT_EQ(auth.token("lovable"), "new");
    EXPECT_EQ(formFields(f.provider.requests("/lovable/token").at(0).body),
              (std::map<std::string, std::string>{{"client_id", "registered"},
                                                  {"grant_type", "refresh_token"},
                                                  {"refresh_token", "r"},
                                                  {"resource", "https://mcp.example/lovable"}}));
    EXPECT_EQ(*ConnectorToken::decode(f.stored("plugin-lovable")),
              (ConnectorToken{"new", "r2", f.now + 60, "ws", {}, remoteClient, true}));
    f.store("plugin-lovable",
            ConnectorToken{"t", "r", f.now, {}, {}, ConnectorOAuthClient{"c", "https://evil.example/t"}, true}.json());
    EXPECT_EQ(failure([&] { auth.token("lovable"); }), "공급자의 인증 주소를 확인할 수 없습니다.");

    const ConnectorOAuthClient slackClient{"slack-id", base + "/slack/token"};
    f.store("plugin-slack", ConnectorToken{"t", "keep", f.now, {}, {}, slackClient}.json());
    EXPECT_EQ(auth.token("slack"), "xoxp");
    EXPECT_EQ(ConnectorToken::decode(f.stored("plugin-slack"))->refreshToken, "keep");
    EXPECT_EQ(formFields(f.provider.requests("/slack/token").at(0).body).at("client_id"), "slack-id");
    f.store("plugin-slack", ConnectorToken{"t", "narrow", f.now, {}, {}, slackClient}.json());
    EXPECT_EQ(failure([&] { auth.token("slack"); }), "Slack 검색 권한을 승인하지 못했습니다: search:read 필요");
}

TEST(ConnectorAuth, aRemoteClientTheProviderRejectsIsForgotten) {
    ConnectorFixture f;
    f.provider.on("/notion/token", [](const LoopRequest&) {
        return LoopResponse(401, R"({"error":"invalid_client","error_description":"unknown client"})");
    });
    f.store("connector-oauth-client-notion", "registered");
    const std::string record =
        ConnectorToken{"t", "r", f.now, {}, {}, ConnectorOAuthClient{"registered", f.provider.url() + "/notion/token"},
                       true}
            .json();
    f.store("plugin-notion", record);
    EXPECT_EQ(failure([&] { f.auth().token("notion"); }), "unknown client");
    EXPECT_EQ(f.stored("connector-oauth-client-notion"), "") << "the next sign-in registers again";
    EXPECT_EQ(f.stored("plugin-notion"), record);
}

}  // namespace
}  // namespace tessaloom
