// web_read over real TLS connections. Every host the tests name is mapped to
// 127.0.0.1 (or to a private address) by the reader's own resolver, and only
// 127.0.0.1 counts as public here, so the refusals of private addresses run
// on the same path as in the product.
#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/WebAddress.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace tessaloom {
namespace {

const std::string kPublicOnly = "공개 HTTPS 웹 주소만 조회할 수 있습니다.";
const std::string kPageFailed = "웹 페이지를 읽지 못했거나 크기가 너무 큽니다.";

// A certificate for *.example.com, made once per test program by the
// openssl program; it is its own authority.
struct Certificate {
    testing::TempDir dir;
    std::string cert = (dir / "cert.pem").string();
    std::string key = (dir / "key.pem").string();
    Certificate() {
        const std::string command = std::string("openssl") +
                                    " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                    " -subj /CN=example.com -addext subjectAltName=DNS:*.example.com,DNS:example.com"
                                    " -keyout '" + key + "' -out '" + cert + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    }
};

const Certificate& certificate() {
    static const Certificate c;
    return c;
}

class WebReadTest : public ::testing::Test {
protected:
    testing::TempDatabase database;
    httplib::SSLServer server{certificate().cert.c_str(), certificate().key.c_str()};
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::vector<std::string> seen;  // "host path" of every request
    std::map<std::string, std::vector<std::string>> names = {
        {"docs.example.com", {"127.0.0.1"}},
        {"moved.example.com", {"127.0.0.1"}},
        {"inner.example.com", {"192.168.1.20"}},
        {"split.example.com", {"127.0.0.1", "10.0.0.8"}},
        {"mapped.example.com", {"::ffff:127.0.0.1"}},
    };
    std::atomic<bool> released = false;

    void SetUp() override {
        server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(mutex);
            seen.push_back(req.get_header_value("Host") + " " + req.path);
        });
        server.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><style>p{}</style></head><body><h1>안내</h1>\t\t<p>본문 &amp; 끝</p></body></html>",
                            "text/html");
        });
        server.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(2'000'000, 'a'), "text/plain");
        });
        server.Get("/over", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(2'000'001, 'a'), "text/plain");
        });
        server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        server.Get("/euckr", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xc7\xd1\xb1\xdb ok", "text/html; charset=euc-kr");
        });
        server.Get("/long", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(30'000, 'z'), "text/plain");
        });
        server.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"), std::stoi(req.get_param_value("status")));
        });
        server.Get("/loop", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(address("moved.example.com", "/loop"), 302);
        });
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content("late", "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // A stop before the server runs would be lost and leave it listening.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        released = true;
        server.stop();
        thread.join();
    }

    std::string address(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(port) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    ChatToolAccess access(bool trustTestAuthority = true) {
        ChatToolAccess a;
        a.webNetwork.resolve = [this](const std::string& host) {
            const auto it = names.find(host);
            return it == names.end() ? std::vector<std::string>{} : it->second;
        };
        a.webNetwork.reachable = [](const std::string& ip) { return ip == "127.0.0.1" || WebAddress::isPublicIP(ip); };
        if (trustTestAuthority) a.webNetwork.caFile = certificate().cert;
        return a;
    }
    // web_read as the dispatch runs it, for an address the run has seen.
    ChatToolOutput read(const std::string& url, ChatToolAccess a) {
        a.webAllowList->add(url);
        return ChatTools(database.get(), ChatScope{}, std::move(a)).webRead(ChatTools::webURL(url));
    }
    ChatToolOutput read(const std::string& url) { return read(url, access()); }
    std::string failure(const std::string& url) {
        try {
            read(url);
        } catch (const ChatToolError& e) {
            return e.message();
        }
        return "no failure";
    }
};

TEST_F(WebReadTest, readsAPageAndCitesTheAddressAskedFor) {
    const auto url = address("docs.example.com", "/doc");
    const auto page = read(url);
    ASSERT_EQ(page.sources.size(), 1u);
    EXPECT_EQ(page.sources[0],
              (ChatSource{url, "docs.example.com", url, " 안내 본문 &amp; 끝 "}));
    EXPECT_EQ(page.text, ChatTools::output(page.sources).text);

    // Another public https address is followed; the source still names the
    // address that was asked for.
    const auto moved = address("moved.example.com", "/redirect?status=301&to=" +
                                                         httplib::detail::encode_query_param(url));
    const auto followed = read(moved);
    EXPECT_EQ(followed.sources[0].id, ChatTools::webURL(moved));
    EXPECT_EQ(followed.sources[0].title, "moved.example.com");
    EXPECT_EQ(followed.sources[0].excerpt, page.sources[0].excerpt);
    EXPECT_EQ(requests().back(), "docs.example.com:" + std::to_string(port) + " /doc");
}

TEST_F(WebReadTest, aRedirectOffThePublicWebIsRefusedAtItsHop) {
    const auto port = std::to_string(this->port);
    const std::string targets[] = {
        "http://docs.example.com:" + port + "/doc",
        "https://127.0.0.1:" + port + "/doc",
        "https://0x7f.0.0.1:" + port + "/doc",
        "https://[::1]:" + port + "/doc",
        "https://printer.local:" + port + "/doc",
        "https://user@docs.example.com:" + port + "/doc",
        "https://inner.example.com:" + port + "/doc",  // a public-looking name on a private address
        "https://split.example.com:" + port + "/doc",
        "https://mapped.example.com:" + port + "/doc",
        "https://unknown.example.com:" + port + "/doc",
    };
    for (const auto& target : targets) {
        for (const char* status : {"302", "307"}) {
            const auto url = address("moved.example.com", "/redirect?status=" + std::string(status) + "&to=" +
                                                              httplib::detail::encode_query_param(target));
            try {
                read(url);
                ADD_FAILURE() << target << " was followed";
            } catch (const ChatToolError& e) {
                EXPECT_EQ(e.message(), kPageFailed) << target;
            } catch (const HTTPError& e) {
                // An unknown name fails its lookup; it connects nowhere all the same.
                EXPECT_EQ(target, "https://unknown.example.com:" + port + "/doc") << e.description();
            }
        }
    }
    for (const auto& r : requests()) EXPECT_NE(r.find("/redirect"), std::string::npos) << r;

    // Two good hops, then one inwards.
    const auto inner = "https://inner.example.com:" + port + "/doc";
    const auto second = address("docs.example.com", "/redirect?status=302&to=" + httplib::detail::encode_query_param(inner));
    EXPECT_EQ(failure(address("moved.example.com",
                              "/redirect?status=308&to=" + httplib::detail::encode_query_param(second))),
              kPageFailed);
    EXPECT_TRUE(requests().back().starts_with("docs.example.com:"));
    EXPECT_EQ(failure(address("moved.example.com", "/loop")), kPageFailed);
}

TEST_F(WebReadTest, namesThatPointInwardsAreNeverConnected) {
    for (const char* host : {"inner.example.com", "split.example.com", "mapped.example.com"})
        EXPECT_EQ(failure(address(host, "/doc")), kPublicOnly) << host;
    EXPECT_TRUE(requests().empty());
}

TEST_F(WebReadTest, theConnectionGoesToTheAddressThatWasChecked) {
    // A name server that answers with a public address for the check and a
    // private one afterwards: the read must not ask it twice.
    auto a = access();
    std::atomic<int> asked = 0;
    a.webNetwork.resolve = [&](const std::string&) {
        return std::vector<std::string>{asked++ == 0 ? "127.0.0.1" : "10.9.9.9"};
    };
    const auto page = read(address("rebind.example.com", "/doc"), a);
    EXPECT_EQ(page.sources.at(0).title, "rebind.example.com");
    EXPECT_EQ(asked.load(), 1);
}

TEST_F(WebReadTest, statusSizeAndCharacterSet) {
    EXPECT_EQ(read(address("docs.example.com", "/exact")).sources[0].excerpt, std::string(20'000, 'a'));
    EXPECT_EQ(read(address("docs.example.com", "/long")).sources[0].excerpt.size(), 20'000u);
    EXPECT_EQ(failure(address("docs.example.com", "/over")), kPageFailed);
    EXPECT_EQ(failure(address("docs.example.com", "/empty")), kPageFailed);
    EXPECT_EQ(failure(address("docs.example.com", "/missing")), kPageFailed);
    EXPECT_EQ(read(address("docs.example.com", "/euckr")).sources[0].excerpt, "\uFFFD\u0471\uFFFD ok");  // C7 D1 B1 DB: only D1 B1 is UTF-8
}

TEST_F(WebReadTest, onlyAddressesTheRunHasSeenAreRead) {
    auto a = access();
    a.webAllowList->addAddressesIn("사용자: " + address("docs.example.com", "/doc") + " 를 요약해 줘");
    const ChatTools tools(database.get(), ChatScope{}, a);
    EXPECT_EQ(tools.webRead(ChatTools::webURL(address("docs.example.com", "/doc"))).sources.size(), 1u);
    try {
        tools.webRead(ChatTools::webURL(address("docs.example.com", "/doc?leak=secret")));
        ADD_FAILURE() << "a made-up address was read";
    } catch (const ChatToolError& e) {
        EXPECT_NE(e.message().find("읽지 않습니다"), std::string::npos) << e.message();
    }
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(WebReadTest, aCancelledRunEndsTheReadAtOnce) {
    std::stop_source stop;
    auto a = access();
    a.stop = stop.get_token();
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(read(address("docs.example.com", "/stall"), a), CancellationError);
    // Well inside the 30-second idle limit that would end it otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(WebReadTest, aCertificateNoAuthorityVouchesForFails) {
    EXPECT_THROW(read(address("docs.example.com", "/doc"), access(false)), HTTPError);
}

}  // namespace
}  // namespace tessaloom
