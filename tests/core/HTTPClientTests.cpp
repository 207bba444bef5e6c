#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;

TEST(HTTPClient, privateAddresses) {
    struct Case { const char* host; bool isPrivate; };
    const Case cases[] = {
        {"127.0.0.1", true},  {"localhost", true},    {"api.localhost", true}, {"10.1.2.3", true},
        {"172.16.0.1", true}, {"172.31.255.255", true}, {"172.32.0.1", false}, {"192.168.1.10", true},
        {"169.254.1.1", true}, {"100.64.0.1", true},  {"::1", true},           {"[::1]", true},
        {"fd12::1", true},    {"fe80::1%eth0", true}, {"::ffff:192.168.0.1", true}, {"8.8.8.8", false},
        {"2001:db8::1", false}, {"example.com", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPClient::isPrivateAddress(c.host), c.isPrivate) << c.host;
}

TEST(HTTPClient, credentialsNeverFollowARedirectToAnotherOrigin) {
    LoopbackServer target, origin;
    target.on("/landing", [](const LoopRequest&) { return LoopResponse{200, "landed"}; });
    origin.on("/same", [](const LoopRequest&) { return LoopResponse{200, "same origin"}; });
    origin.on("/hop-same", [](const LoopRequest&) {
        LoopResponse r{307};
        r.headers["Location"] = "/same";
        return r;
    });
    origin.on("/hop-away", [&](const LoopRequest&) {
        LoopResponse r{307};
        r.headers["Location"] = target.url() + "/landing";
        return r;
    });
    HTTPRequest request;
    request.method = "POST";
    request.body = "{}";
    request.headers = {{"Authorization", "Bearer secret"}, {"chatgpt-account-id", "acct"}, {"X-Other", "kept"}};
    request.credentialHeaders = {"chatgpt-account-id"};

    request.url = origin.url() + "/hop-same";
    EXPECT_EQ(HTTPClient::shared().send(request).body, "same origin");
    EXPECT_EQ(origin.requests("/same").at(0).header("authorization"), "Bearer secret");

    // A body never goes to another origin: the redirect is the answer.
    request.url = origin.url() + "/hop-away";
    request.body = R"({"refresh_token":"rt-secret"})";
    EXPECT_EQ(HTTPClient::shared().send(request).status, 307);
    EXPECT_TRUE(target.requests("/landing").empty());

    // Without a body the redirect is followed, without the credentials.
    request.method = "GET";
    request.body.clear();
    const HTTPResponse r = HTTPClient::shared().send(request);
    EXPECT_EQ(r.body, "landed");
    const LoopRequest landed = target.requests("/landing").at(0);
    EXPECT_FALSE(landed.hasHeader("authorization"));
    EXPECT_FALSE(landed.hasHeader("chatgpt-account-id"));
    EXPECT_EQ(landed.header("x-other"), "kept");

    // A token request follows no redirect, not even on its own origin.
    request.method = "POST";
    request.body = "grant_type=refresh_token&refresh_token=rt-secret";
    request.followRedirects = false;
    request.url = origin.url() + "/hop-same";
    EXPECT_EQ(HTTPClient::shared().send(request).status, 307);
    EXPECT_EQ(origin.requests("/same").size(), 1u);
}

TEST(HTTPClient, httpsOnlyRequestsTakeNoRedirectToAnotherScheme) {
    LoopbackServer server;
    server.on("/landing", [](const LoopRequest&) { return LoopResponse{200, "landed"}; });
    server.on("/hop", [&](const LoopRequest&) {
        LoopResponse r{301};
        r.headers["Location"] = server.url() + "/landing";
        return r;
    });
    HTTPRequest request;
    request.url = server.url() + "/hop";
    EXPECT_EQ(HTTPClient::shared().send(request).body, "landed");
    request.httpsRedirectsOnly = true;
    EXPECT_EQ(HTTPClient::shared().send(request).status, 301);
    EXPECT_EQ(server.count("/landing"), 1u);
}

TEST(HTTPClient, anAddressWithoutSchemeIsJudgedAsThePlainHttpItIsSentAs) {
    // curl sends "127.0.0.1:port/path" as plain http; its origin must be read
    // the same way, or the plain-http rule for credentials never applies to it.
    LoopbackServer server;
    server.on("/hop", [](const LoopRequest&) {
        LoopResponse r{307};
        r.headers["Location"] = "/same";
        return r;
    });
    server.on("/same", [](const LoopRequest&) { return LoopResponse{200, "same origin"}; });
    const std::string url = server.url();
    HTTPRequest request;
    request.url = url.substr(url.find("://") + 3) + "/hop";
    request.headers = {{"Authorization", "Bearer secret"}};
    EXPECT_EQ(HTTPClient::shared().send(request).body, "same origin");
    EXPECT_EQ(server.requests("/same").at(0).header("authorization"), "Bearer secret");
}

TEST(HTTPClient, credentialsInClearNeverGoThroughAProxy) {
    // Through a proxy the connected address is the proxy's, so the check of
    // where plain-http credentials go would look at the wrong machine.
    LoopbackServer target, proxy;
    target.on("/api", [](const LoopRequest&) { return LoopResponse{200, "direct"}; });
    tessaloom::testing::ScopedEnv env("http_proxy", proxy.url().c_str());
    tessaloom::testing::ScopedEnv noProxy("no_proxy", nullptr);
    HTTPRequest request;
    request.url = target.url() + "/api";
    request.headers = {{"Authorization", "Bearer secret"}};
    EXPECT_EQ(HTTPClient::shared().send(request).body, "direct");
    EXPECT_EQ(target.requests("/api").size(), 1u);
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(HTTPClient, idleTimeoutEndsAStalledTransferButNotASlowLivingOne) {
    LoopbackServer server;
    server.on("/stalls", [](const LoopRequest&) {
        LoopResponse r;
        r.stream = [](const ChunkWriter& write) {
            write("first");
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            return write("late");
        };
        return r;
    });
    server.on("/trickles", [](const LoopRequest&) {
        LoopResponse r;
        r.stream = [](const ChunkWriter& write) {
            for (int i = 0; i < 6; ++i) {
                if (!write("x")) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(350));
            }
            return true;
        };
        return r;
    });
    HTTPRequest request;
    request.idleTimeout = 0.5;
    request.url = server.url() + "/trickles";
    EXPECT_EQ(HTTPClient::shared().send(request).body, "xxxxxx") << "2.1 seconds in all, never idle for half a second";
    request.url = server.url() + "/stalls";
    EXPECT_THROW(HTTPClient::shared().send(request), HTTPError);
}

TEST(HTTPClient, stopEndsAWaitingTransferAtOnce) {
    LoopbackServer server;
    // The answer would come after a minute; the test lets it go once it is done.
    auto over = std::make_shared<std::atomic<bool>>(false);
    server.on("/slow", [over](const LoopRequest&) {
        LoopResponse r;
        r.stream = [over](const ChunkWriter& write) {
            for (int i = 0; i < 600 && !*over; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return write("late");
        };
        return r;
    });
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    HTTPRequest request;
    request.url = server.url() + "/slow";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(HTTPClient::shared().send(request, stop.get_token()), CancellationError);
    // Ending well before the minute is the stop at work.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    *over = true;
}

TEST(URLText, appendingPathKeepsBaseAndQuery) {
    EXPECT_EQ(URLText::appendingPath("http://h:1/v1", "models"), "http://h:1/v1/models");
    EXPECT_EQ(URLText::appendingPath("http://h:1/v1/", "models"), "http://h:1/v1/models");
    EXPECT_EQ(URLText::appendingPath("http://h:1/v1?k=2", "chat/completions"), "http://h:1/v1/chat/completions?k=2");
    EXPECT_EQ(URLText::appendingPath("https://auth.example", "oauth/token"), "https://auth.example/oauth/token");
    EXPECT_EQ(URLText::addingQueryItem("http://h/m", "client_version", "0.1 b"), "http://h/m?client_version=0.1%20b");
}
