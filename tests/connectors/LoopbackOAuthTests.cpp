// The loopback redirect listener against a browser played with raw sockets.
#include "TessaloomCore/Connectors/LoopbackOAuth.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "connectors/ConnectorTestSupport.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace tessaloom {
namespace {
using testing::failure;

// A browser connection: sends the pieces with a pause between them and
// returns the whole reply.
std::string request(int port, const std::vector<std::string>& pieces) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "";
    }
    for (const auto& piece : pieces) {
        (void)::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::string reply;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

std::string get(int port, const std::string& target) {
    return request(port, {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"});
}

bool portIsFree(int port) {
    try {
        LoopbackOAuth again({.port = port});
        return true;
    } catch (const ChatToolError&) {
        return false;
    }
}

TEST(LoopbackOAuth, turnsAwayStrangersAndWaitsForItsOwnRedirect) {
    LoopbackOAuth listener({.port = 0, .wait = 20, .readTimeout = 0.3});
    const int port = listener.port();
    EXPECT_EQ(listener.redirectURI(), "http://127.0.0.1:" + std::to_string(port) + "/callback");
    auto code = std::async(std::launch::async, [&] { return listener.receive("s1"); });

    std::vector<std::string> turnedAway;
    for (const std::string target : {"/favicon.ico", "/callback", "/callback?state=old&code=c",
                                     "/callback?state=s1&state=s1&code=c", "/other?state=s1&code=c"})
        turnedAway.push_back(get(port, target));
    turnedAway.push_back(request(port, {"POST /callback?state=s1&code=c HTTP/1.1\r\n\r\n"}));
    turnedAway.push_back(request(port, {}));  // connects and says nothing
    for (const auto& reply : turnedAway) {
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
        EXPECT_NE(reply.find("승인이 완료되지 않았습니다"), std::string::npos);
    }
    ASSERT_EQ(code.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "still waiting";

    // The real redirect, arriving in three pieces.
    const std::string reply =
        request(port, {"GET /callback?st", "ate=s1&code=a%2Fb HTTP/1.1\r\n", "Host: 127.0.0.1\r\n\r\n"});
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
    EXPECT_NE(reply.find("Content-Length: 86\r\n"), std::string::npos);
    EXPECT_EQ(code.get(), "a/b");
    EXPECT_TRUE(portIsFree(port));
}

TEST(LoopbackOAuth, itsOwnRedirectWithoutAUsableCodeEndsTheSignIn) {
    struct Case {
        const char* target;
        const char* error;  // the redirect's OAuth error code
    };
    const Case cases[] = {
        {"/callback?state=s&code=c&error=access_denied", "access_denied"},
        {"/callback?state=s&code=", ""},
        {"/callback?state=s&code=a&code=b", ""},
        {"/callback?state=s", ""},
    };
    for (const auto& c : cases) {
        LoopbackOAuth listener({.port = 0, .wait = 20, .readTimeout = 0.3});
        auto outcome = std::async(std::launch::async, [&]() -> std::string {
            try {
                listener.receive("s");
                return "(no error)";
            } catch (const OAuthError& e) {
                return e.message() + "|" + e.error();
            }
        });
        EXPECT_TRUE(get(listener.port(), c.target).starts_with("HTTP/1.1 400")) << c.target;
        EXPECT_EQ(outcome.get(), std::string("OAuth 승인 또는 상태 확인에 실패했습니다.|") + c.error) << c.target;
        EXPECT_TRUE(portIsFree(listener.port()));
    }
}

TEST(LoopbackOAuth, cancellingFreesThePortAtOnce) {
    LoopbackOAuth listener({.port = 0, .wait = 20, .readTimeout = 5});
    std::stop_source stop;
    auto outcome = std::async(std::launch::async, [&] {
        try {
            listener.receive("s", stop.get_token());
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
    // Well before the listener's own 20 seconds would end it.
    EXPECT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(outcome.get());
    EXPECT_TRUE(portIsFree(listener.port()));
}

// Connects and says nothing until the returned descriptor is closed.
int silentClient(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(LoopbackOAuth, silentClientsHoldUpNeitherTheRedirectNorTheDeadline) {
    {
        // Each silent client may take a minute over its request; the sign-in waits three seconds.
        LoopbackOAuth listener({.port = 0, .wait = 3, .readTimeout = 60});
        auto code = std::async(std::launch::async, [&] { return listener.receive("s1"); });
        const int first = silentClient(listener.port());
        const int second = silentClient(listener.port());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(get(listener.port(), "/callback?state=s1&code=c1").starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(code.get(), "c1");
        ::close(first);
        ::close(second);
    }
    LoopbackOAuth listener({.port = 0, .wait = 0.5, .readTimeout = 60});
    auto outcome = std::async(std::launch::async, [&] { return failure([&] { listener.receive("s"); }); });
    const int quiet = silentClient(listener.port());
    // A minute's read limit ends with the sign-in's half second.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), "OAuth 승인 시간이 지났습니다. 다시 연결하세요.");
    ::close(quiet);
}

TEST(LoopbackOAuth, aBusyPortAndASilentBrowserAreSaid) {
    LoopbackOAuth first({.port = 0});
    const std::string port = std::to_string(first.port());
    EXPECT_EQ(failure([&] { LoopbackOAuth second({.port = first.port()}); }),
              "OAuth 콜백 포트 " + port + KoreanParticle::after(port, KoreanParticle::Kind::object) + " 열 수 없습니다.");
    LoopbackOAuth quiet({.port = 0, .wait = 0.2});
    EXPECT_EQ(failure([&] { quiet.receive("s"); }), "OAuth 승인 시간이 지났습니다. 다시 연결하세요.");
}

}  // namespace
}  // namespace tessaloom
