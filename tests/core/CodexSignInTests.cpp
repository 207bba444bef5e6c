#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
#include "TessaloomCore/Platform/FileLock.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"
#include "support/TestTokens.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr double kNow = 1'800'000'000;

CodexTokens tokensExpiringAt(double exp, double lastRefresh = kNow, const std::string& refresh = "r1",
                             const std::string& nonce = "") {
    return CodexTokens{idToken(), accessToken(exp, "acct-1", nonce), refresh, lastRefresh};
}

int modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// The sign-in issuer: device codes, polls, the code exchange and refreshes.
struct FakeIssuer {
    LoopbackServer server;
    std::atomic<int> refreshes{0};
    std::atomic<int> pendingPolls{0};
    std::atomic<int> refreshDelayMs{0};
    std::atomic<int> refreshStatus{200};

    FakeIssuer() {
        server.on("/api/accounts/deviceauth/usercode", [](const LoopRequest&) {
            return LoopResponse{200, R"({"device_auth_id":"dev-1","user_code":"ABCD-EFGH","interval":"1"})"};
        });
        server.on("/api/accounts/deviceauth/token", [this](const LoopRequest&) {
            if (pendingPolls-- > 0) return LoopResponse{403, R"({"error":"authorization_pending"})"};
            return LoopResponse{200, R"({"authorization_code":"code-1","code_verifier":"ver-1"})"};
        });
        server.on("/oauth/token", [this](const LoopRequest& r) {
            if (r.header("content-type") == "application/x-www-form-urlencoded")
                return LoopResponse{200, json{{"id_token", idToken()},
                                              {"access_token", accessToken(kNow + 3600, "acct-1", "signed-in")},
                                              {"refresh_token", "r1"}}
                                             .dump()};
            std::this_thread::sleep_for(std::chrono::milliseconds(refreshDelayMs.load()));
            const int n = ++refreshes;
            if (refreshStatus != 200) return LoopResponse{refreshStatus, R"({"error":"invalid_grant"})"};
            return LoopResponse{200, json{{"access_token", accessToken(kNow + 7200, "acct-1", "fresh" + std::to_string(n))},
                                          {"refresh_token", "r" + std::to_string(n + 1)}}
                                         .dump()};
        });
    }
};

struct ManagerFixture : ::testing::Test {
    TempDir dir;
    FakeIssuer issuer;
    std::atomic<double> now{kNow};
    CodexAuthStore store{dir / "codex-auth.json"};
    std::unique_ptr<CodexAuthManager> manager = makeManager();

    std::unique_ptr<CodexAuthManager> makeManager() {
        return std::make_unique<CodexAuthManager>(store, CodexOAuthClient(issuer.server.url()), [this] { return now.load(); },
                                                  [](double, std::stop_token stop) { throwIfCancelled(stop); });
    }
};

}  // namespace

TEST(JWT, claimsAreReadLeniently) {
    const std::string payload = json{{"exp", 1700000000}}.dump();
    EXPECT_EQ(JWT::claims("h." + base64URL(payload) + ".s").at("exp"), JSONValue(1700000000));
    EXPECT_EQ(JWT::claims(".." + base64URL(payload) + "..s").size(), 0u) << "the payload is the second non-empty piece";
    EXPECT_EQ(JWT::claims("..h.." + base64URL(payload)).at("exp"), JSONValue(1700000000));
    EXPECT_TRUE(JWT::claims("h.A.s").empty()) << "a payload of length 1 modulo 4 cannot be decoded";
    EXPECT_TRUE(JWT::claims("h." + base64URL("[1,2]") + ".s").empty());
    EXPECT_TRUE(JWT::claims("onlyone").empty());
    EXPECT_TRUE(JWT::claims("h.@@@@.s").empty());

    // Every padding length decodes to the same claims.
    for (const std::string extra : {"", "a", "ab"}) {
        const std::string p = json{{"exp", 42}, {"x", extra}}.dump();
        EXPECT_EQ(CodexTokens({"", "h." + base64URL(p) + ".s", "", 0}).accessTokenExpiry(), 42.0) << extra;
    }
}

TEST(CodexTokens, claimsOfWrongTypeCountAsAbsent) {
    CodexTokens t{makeJWT({{"email", 5}, {"https://api.openai.com/auth", {{"chatgpt_plan_type", "pro"}}}}),
                  makeJWT({{"exp", "1700000000"}, {"https://api.openai.com/auth", {{"chatgpt_account_id", "from-access"}}}}),
                  "r", 0};
    EXPECT_EQ(t.email(), std::nullopt);
    EXPECT_EQ(t.accessTokenExpiry(), std::nullopt);
    EXPECT_EQ(t.planType(), "pro");
    EXPECT_EQ(t.accountId(), "from-access") << "falls back to the access token when the identity token has no id";

    CodexTokens other = t;
    other.lastRefresh = 1;
    EXPECT_NE(t, other);
}

TEST(CodexAuthError, descriptions) {
    EXPECT_EQ(CodexAuthError(CodexAuthError::Case::reloginRequired).description(), "로그인이 만료되어 다시 로그인해야 합니다 ()");
    EXPECT_EQ(CodexAuthError::http(502, "bad").description(), "인증 서버 오류 HTTP 502: bad");
    EXPECT_EQ(CodexAuthError(CodexAuthError::Case::notLoggedIn).description(), "ChatGPT 로그인이 필요합니다");
}

TEST(CodexAuthStore, savesPrivatelyAndAtomically) {
    TempDir dir;
    const fs::path file = dir / "data" / "codex-auth.json";
    CodexAuthStore store(file);
    EXPECT_EQ(store.load(), std::nullopt);

    const CodexTokens t = tokensExpiringAt(kNow + 60);
    store.save(t);
    EXPECT_EQ(store.load(), t);
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(file.parent_path()), 0700);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"codex-auth.json"}) << "no temporary file is left behind";

    const json written = json::parse(std::ifstream(file));
    EXPECT_EQ(written.size(), 4u);

    // Extra keys are read past and dropped by the next save.
    std::ofstream(file) << R"({"id_token":"i","access_token":"a","refresh_token":"r","last_refresh":1.5,"extra":true})";
    ASSERT_TRUE(store.load());
    store.save(*store.load());
    EXPECT_FALSE(json::parse(std::ifstream(file)).contains("extra"));

    // A missing or mistyped key makes the file unreadable, and it stays as it is.
    const std::string bad = R"({"id_token":"i","access_token":"a","refresh_token":"r","last_refresh":"1"})";
    std::ofstream(file) << bad;
    EXPECT_EQ(store.load(), std::nullopt);
    std::ifstream again(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bad);

    store.withExclusiveLock([] {});
    store.clear();
    store.clear();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(store.lockURL())) << "the lock file survives sign-out";
}

TEST(CodexAuthStore, defaultLocation) {
    {
        ScopedEnv env("TESSALOOM_CODEX_AUTH", "");
        EXPECT_EQ(CodexAuthStore::defaultURL(), TLDatabase::defaultDirectory() / "codex-auth.json");
    }
    ScopedEnv env("TESSALOOM_CODEX_AUTH", "/tmp/x/auth.json");
    EXPECT_EQ(CodexAuthStore::defaultURL(), fs::path("/tmp/x/auth.json"));
}

TEST(CodexAuthStore, lockWaitsForAnotherHolderWithinItsPatience) {
    TempDir dir;
    CodexAuthStore store(dir / "codex-auth.json", std::chrono::milliseconds(400));
    {
        // A holder that lets go after 250 ms delays the body about that long.
        auto other = FileLock::acquire(store.lockURL(), {}, {});
        ASSERT_TRUE(other.held());
        std::jthread release([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            other.~FileLock();
            new (&other) FileLock(FileLock::acquire("/nonexistent/dir/x", {}, {}));
        });
        const auto start = std::chrono::steady_clock::now();
        store.withExclusiveLock([] {});
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    }
    {
        // One that never lets go delays it by the patience, then it runs anyway.
        auto other = FileLock::acquire(store.lockURL(), {}, {});
        bool ran = false;
        const auto start = std::chrono::steady_clock::now();
        store.withExclusiveLock([&] { ran = true; });
        EXPECT_TRUE(ran);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    }
}

TEST(CodexAuthStore, cancellingTheWaitEndsItPromptlyWithoutRunningTheBody) {
    TempDir dir;
    CodexAuthStore store(dir / "codex-auth.json");
    auto other = FileLock::acquire(store.lockURL(), {}, {});
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.request_stop();
    });
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(store.withExclusiveLock([&] { ran = true; }, stop.get_token()), CancellationError);
    EXPECT_FALSE(ran);
    // The lock is never given up: without the stop the wait would not end at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(CodexOAuthClient, deviceCodeAnswers) {
    LoopbackServer server;
    std::string answer;
    int status = 200;
    server.on("/api/accounts/deviceauth/usercode", [&](const LoopRequest&) { return LoopResponse{status, answer}; });
    CodexOAuthClient client(server.url());

    struct Case { const char* body; double interval; };
    const Case intervals[] = {
        {R"({"device_auth_id":"d","user_code":"U","interval":" 7 "})", 7},
        {R"({"device_auth_id":"d","user_code":"U","interval":0.2})", 1},
        {R"({"device_auth_id":"d","user_code":"U"})", 5},
        {R"({"device_auth_id":"d","usercode":"U","interval":"x"})", 5},
    };
    for (const auto& c : intervals) {
        answer = c.body;
        const DeviceCode code = client.requestDeviceCode(100);
        EXPECT_EQ(code.interval, c.interval) << c.body;
        EXPECT_EQ(code.userCode, "U");
        EXPECT_EQ(code.expiresAt, 1000);
        EXPECT_EQ(code.verificationURL, server.url() + "/codex/device");
    }
    EXPECT_EQ(json::parse(server.requests().back().body), json({{"client_id", CodexOAuthClient::clientId}}));

    answer = R"({"device_auth_id":"d","user_code":5,"usercode":"U"})";
    try {
        client.requestDeviceCode(0);
        FAIL();
    } catch (const CodexAuthError& e) {
        EXPECT_EQ(e.kase(), CodexAuthError::Case::invalidResponse);
    }
    status = 404;
    try {
        client.requestDeviceCode(0);
        FAIL();
    } catch (const CodexAuthError& e) {
        EXPECT_EQ(e.kase(), CodexAuthError::Case::deviceLoginNotEnabled);
    }
}

TEST(CodexOAuthClient, pollsUntilApprovedThenExchangesTheCode) {
    FakeIssuer issuer;
    issuer.pendingPolls = 4;
    CodexOAuthClient client(issuer.server.url());
    std::vector<double> slept;
    const DeviceCode code{"", "ABCD", "dev-1", 2, kNow + 900};
    const CodexTokens t = client.waitForTokens(code, [] { return kNow; }, [&](double s, std::stop_token) { slept.push_back(s); });

    EXPECT_EQ(issuer.server.count("/api/accounts/deviceauth/token"), 5u);
    EXPECT_EQ(slept, std::vector<double>(4, 2.0));
    EXPECT_EQ(t.refreshToken, "r1");
    EXPECT_EQ(t.lastRefresh, kNow);

    const std::string form = issuer.server.requests("/oauth/token").at(0).body;
    EXPECT_EQ(form.find(':'), std::string::npos);
    EXPECT_EQ(form.find('/'), std::string::npos);
    EXPECT_TRUE(form.starts_with("grant_type=authorization_code&code=code-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_NE(form.find("deviceauth%2Fcallback&client_id=app_"), std::string::npos);
    EXPECT_TRUE(form.ends_with("&code_verifier=ver-1"));
}

TEST(CodexOAuthClient, pollPastTheDeadlineTimesOutWithoutSleeping) {
    FakeIssuer issuer;
    issuer.pendingPolls = 100;
    int sleeps = 0;
    const DeviceCode code{"", "ABCD", "dev-1", 1, kNow};
    try {
        CodexOAuthClient(issuer.server.url()).waitForTokens(code, [] { return kNow; }, [&](double, std::stop_token) { ++sleeps; });
        FAIL();
    } catch (const CodexAuthError& e) {
        EXPECT_EQ(e.kase(), CodexAuthError::Case::timedOut);
    }
    EXPECT_EQ(sleeps, 0);
}

TEST(CodexOAuthClient, refreshOutcomes) {
    LoopbackServer server;
    int status = 200;
    std::string body;
    server.on("/oauth/token", [&](const LoopRequest&) { return LoopResponse{status, body}; });
    CodexOAuthClient client(server.url());
    const CodexTokens old{"i", "a", "r", 5};

    body = "{}";
    EXPECT_EQ(client.refresh(old, 77), (CodexTokens{"i", "a", "r", 77}));
    EXPECT_EQ(json::parse(server.requests().back().body),
              json({{"client_id", CodexOAuthClient::clientId}, {"grant_type", "refresh_token"}, {"refresh_token", "r"}}));

    struct Case { int status; std::string body; CodexAuthError::Case expected; };
    const Case cases[] = {
        {400, R"({"error":"INVALID_GRANT"})", CodexAuthError::Case::reloginRequired},
        {400, R"({"error":"refresh_token_reused"})", CodexAuthError::Case::reloginRequired},
        {401, "nope", CodexAuthError::Case::reloginRequired},
        {400, R"({"error":"something else"})", CodexAuthError::Case::http},
        {500, std::string(400, 'x'), CodexAuthError::Case::http},
        {200, "not json", CodexAuthError::Case::invalidResponse},
    };
    for (const auto& c : cases) {
        status = c.status;
        body = c.body;
        try {
            client.refresh(old, 1);
            ADD_FAILURE() << c.body;
        } catch (const CodexAuthError& e) {
            EXPECT_EQ(e.kase(), c.expected) << c.body;
            if (c.status != 200) {
                EXPECT_EQ(e.message(), c.body.substr(0, 300));
            }
            if (c.expected == CodexAuthError::Case::http) {
                EXPECT_EQ(e.status(), c.status);
            }
        }
    }

    try {
        CodexOAuthClient("http://127.0.0.1:1").refresh(old, 1);
        FAIL();
    } catch (const CodexAuthError& e) {
        EXPECT_EQ(e.kase(), CodexAuthError::Case::transport);
    }
}

TEST_F(ManagerFixture, signsInByDeviceCode) {
    EXPECT_EQ(manager->status(), CodexAuthStatus::loggedOut());
    EXPECT_THROW(manager->credentials(), CodexAuthError);

    issuer.pendingPolls = 2;
    const DeviceCode code = manager->beginDeviceLogin();
    EXPECT_EQ(code.userCode, "ABCD-EFGH");
    const CodexAuthStatus status = manager->completeDeviceLogin(code);
    EXPECT_EQ(status, (CodexAuthStatus{true, "me@example.com", "plus", kNow + 3600}));
    EXPECT_EQ(modeOf(store.fileURL()), 0600);
    EXPECT_EQ(manager->credentials(), (CodexCredentials{accessToken(kNow + 3600, "acct-1", "signed-in"), "acct-1"}));
    EXPECT_EQ(issuer.refreshes, 0);
}

TEST_F(ManagerFixture, refreshRules) {
    struct Case { double expiry; double lastRefresh; bool refreshes; const char* why; };
    const Case cases[] = {
        {kNow + 300, kNow, false, "expiring in exactly 300 seconds"},
        {kNow + 299.9, kNow, true, "expiring in 299.9 seconds"},
        {kNow + 3600, kNow - 691'200, false, "eight days old exactly"},
        {kNow + 3600, kNow - 691'201, true, "eight days and a second old"},
        {kNow + 3600, 0, false, "unknown age"},
    };
    for (const auto& c : cases) {
        store.save(tokensExpiringAt(c.expiry, c.lastRefresh));
        manager = makeManager();
        const int before = issuer.refreshes;
        manager->credentials();
        EXPECT_EQ(issuer.refreshes - before, c.refreshes ? 1 : 0) << c.why;
    }

    // No expiry claim and no known age: never refreshed.
    store.save(CodexTokens{idToken(), makeJWT({{"sub", "x"}}), "r", 0});
    manager = makeManager();
    const int before = issuer.refreshes;
    manager->credentials();
    EXPECT_EQ(issuer.refreshes, before);
}

TEST_F(ManagerFixture, concurrentCallersShareOneRefresh) {
    store.save(tokensExpiringAt(kNow + 100));
    issuer.refreshDelayMs = 100;
    std::vector<std::string> seen(6);
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < 6; ++i) callers.emplace_back([&, i] { seen[i] = manager->credentials().accessToken; });
    }
    EXPECT_EQ(issuer.refreshes, 1);
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(store.load()->accessToken, seen[0]);
    EXPECT_EQ(store.load()->refreshToken, "r2");
}

TEST_F(ManagerFixture, refreshAfterRejection) {
    const CodexTokens t = tokensExpiringAt(kNow + 3600);
    store.save(t);
    // The token in the file itself was refused: refresh although it is fresh.
    EXPECT_NE(manager->refreshAfterRejection(t.accessToken).accessToken, t.accessToken);
    EXPECT_EQ(issuer.refreshes, 1);

    // Another process refreshed meanwhile: its fresh tokens are taken as they are.
    const CodexTokens elsewhere = tokensExpiringAt(kNow + 3600, kNow, "r-elsewhere", "elsewhere");
    store.save(elsewhere);
    const auto written = fs::last_write_time(store.fileURL());
    EXPECT_EQ(manager->refreshAfterRejection("some-old-token").accessToken, elsewhere.accessToken);
    EXPECT_EQ(issuer.refreshes, 1);
    EXPECT_EQ(fs::last_write_time(store.fileURL()), written);

    // Same refresh token as the manager holds: the issuer is asked.
    manager->refreshAfterRejection("another-old-token");
    EXPECT_EQ(issuer.refreshes, 2);
}

TEST_F(ManagerFixture, refusedRefreshSignsOut) {
    store.save(tokensExpiringAt(kNow + 10));
    issuer.refreshStatus = 401;
    try {
        manager->credentials();
        FAIL();
    } catch (const CodexAuthError& e) {
        EXPECT_EQ(e.kase(), CodexAuthError::Case::reloginRequired);
    }
    EXPECT_FALSE(fs::exists(store.fileURL()));
    EXPECT_EQ(manager->status(), CodexAuthStatus::loggedOut());
}

TEST_F(ManagerFixture, statusForgetsTokensWhoseFileWasDeleted) {
    store.save(tokensExpiringAt(kNow + 3600));
    EXPECT_TRUE(manager->status().loggedIn);
    fs::remove(store.fileURL());
    EXPECT_EQ(manager->status(), CodexAuthStatus::loggedOut());
    EXPECT_THROW(manager->credentials(), CodexAuthError);
}

TEST_F(ManagerFixture, failedSaveKeepsTheNewTokensInUse) {
    const CodexTokens old = tokensExpiringAt(kNow + 10);
    store.save(old);
    ASSERT_TRUE(manager->status().loggedIn);
    // A folder in the file's place: the refreshed set cannot be written.
    fs::remove(store.fileURL());
    fs::create_directory(store.fileURL());
    now = kNow + 1;
    const CodexCredentials c = manager->credentials();
    EXPECT_EQ(issuer.refreshes, 1);
    EXPECT_EQ(manager->credentials(), c) << "the refreshed tokens stay in use from memory";

    // The file still holds the older set: a later refresh starts from the
    // newer tokens in memory and writes them.
    fs::remove(store.fileURL());
    store.save(old);
    manager->refreshAfterRejection(c.accessToken);
    EXPECT_NE(issuer.server.requests("/oauth/token").back().body.find(R"("refresh_token":"r2")"), std::string::npos);
    EXPECT_EQ(store.load()->refreshToken, "r3");
}

TEST_F(ManagerFixture, signOutStopsARefreshAndIsNotUndoneByIt) {
    store.save(tokensExpiringAt(kNow + 10));
    issuer.refreshDelayMs = 300;
    std::exception_ptr failure;
    std::jthread caller([&] {
        try {
            manager->credentials();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    while (issuer.server.count("/oauth/token") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manager->logout();
    caller.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), Error);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_FALSE(fs::exists(store.fileURL())) << "the refreshed tokens were not written back after sign-out";
    EXPECT_EQ(manager->status(), CodexAuthStatus::loggedOut());
}

TEST_F(ManagerFixture, signOutWhileARefreshWaitsForTheLockCancelsIt) {
    store.save(tokensExpiringAt(kNow + 10));
    auto other = FileLock::acquire(store.lockURL(), {}, {});
    std::exception_ptr failure;
    std::jthread caller([&] {
        try {
            manager->credentials();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::jthread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.~FileLock();
        new (&other) FileLock(FileLock::acquire("/nonexistent/dir/x", {}, {}));
    });
    manager->logout();
    caller.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
    EXPECT_EQ(issuer.refreshes, 0);
    EXPECT_FALSE(fs::exists(store.fileURL()));
}

TEST_F(ManagerFixture, aSignOutWaitingForTheLockIsNotUndoneByCallersMeanwhile) {
    store.save(tokensExpiringAt(kNow + 3600));
    auto other = FileLock::acquire(store.lockURL(), {}, {});  // another process, busy refreshing
    std::jthread signOut([&] { manager->logout(); });

    // While the sign-out waits to delete the file, the file still holds the
    // old sign-in: neither a plain read nor a refresh may take it back.
    bool refused = false;
    for (int i = 0; i < 3000 && !refused; ++i) {
        try {
            manager->credentials();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } catch (const CodexAuthError& e) {
            refused = e.kase() == CodexAuthError::Case::notLoggedIn;
        }
    }
    EXPECT_TRUE(refused) << "credentials were handed out from a sign-in being signed out";
    EXPECT_EQ(manager->status(), CodexAuthStatus::loggedOut());

    other.~FileLock();
    new (&other) FileLock(FileLock::acquire("/nonexistent/dir/x", {}, {}));
    signOut.join();
    EXPECT_FALSE(fs::exists(store.fileURL()));
    EXPECT_EQ(issuer.refreshes, 0);
    EXPECT_THROW(manager->credentials(), CodexAuthError);
}
