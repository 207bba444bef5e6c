#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/WebAddress.hpp"
#include "TessaloomCore/Chat/WebAllowList.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "core/ConnectorTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace tessaloom {
namespace {

using json = nlohmann::json;
using testing::LoopbackServer;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::refusal;


const std::string kPublicOnly = "공개 HTTPS 웹 주소만 조회할 수 있습니다.";

TEST(WebAddressCheck, hostileSpellingsNeverPassAsPublicNames) {
    struct Case {
        const char* text;
        const char* normalised;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://docs.example.com/guide?x=1#part", "https://docs.example.com/guide?x=1#part"},
        {"https://Docs.Example.COM./a/../b", "https://docs.example.com/b"},  // one trailing dot, case, dot segments
        {"https://example.com:8443", "https://example.com:8443/"},
        {"http://example.com/", nullptr},
        {"ftp://example.com/", nullptr},
        {"example.com/page", nullptr},
        {"https://localhost/", nullptr},
        {"https://localhost./", nullptr},
        {"https://printer.local/", nullptr},
        {"https://printer.local./", nullptr},
        {"https://app.localhost/", nullptr},
        {"https://intranet/", nullptr},
        {"https://localhost../", nullptr},
        {"https://intranet%2e%2e/", nullptr},
        {"https://intranet%2E/", nullptr},
        {"https://printer.local%2e/", nullptr},
        {"https://127%2e0%2e0%2e1/", nullptr},
        {"https://docs%2eexample%2ecom/x", "https://docs.example.com/x"},
        {"https://docs.example.com.../x", "https://docs.example.com/x"},
        {"https://docs%zzexample.com/", nullptr},
        {"https://127.0.0.1/", nullptr},
        {"https://0x7f.0.0.1/", nullptr},
        {"https://0x7f000001/", nullptr},
        {"https://2130706433/", nullptr},
        {"https://0177.0.0.1/", nullptr},
        {"https://127.1/", nullptr},
        {"https://127.0.0.1./", nullptr},
        {"https://8.8.8.8/", nullptr},  // any numeric host, public or not
        {"https://[::1]/", nullptr},
        {"https://[::ffff:127.0.0.1]/", nullptr},
        {"https://[2606:4700::1111]/", nullptr},
        {"https://user@example.com/", nullptr},
        {"https://@example.com/", nullptr},
        {"https://user:pw@example.com/", nullptr},
        {"https://example.com@127.0.0.1/", nullptr},
        {"https://example.com\\@127.0.0.1/", nullptr},
        {"https://exa mple.com/", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        if (c.normalised) {
            EXPECT_EQ(ChatTools::webURL(c.text), c.normalised) << c.text;
        } else {
            EXPECT_EQ(refusal([&] { ChatTools::webURL(c.text); }), kPublicOnly) << c.text;
        }
    }
}

TEST(WebAddressCheck, onlyPublicNumericAddressesMayBeReached) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"93.184.216.34", true},   {"8.8.8.8", true},          {"2606:4700::1111", true},
        {"0.0.0.0", false},        {"0.1.2.3", false},         {"10.1.2.3", false},
        {"100.64.0.1", false},     {"100.127.255.254", false}, {"100.128.0.1", true},
        {"127.0.0.1", false},      {"127.8.9.10", false},      {"169.254.169.254", false},
        {"172.16.0.1", false},     {"172.31.255.255", false},  {"172.32.0.1", true},
        {"192.168.0.1", false},    {"224.0.0.1", false},       {"239.255.255.250", false},
        {"240.0.0.1", false},      {"255.255.255.255", false}, {"::1", false},
        {"::", false},             {"[::1]", false},           {"fc00::1", false},
        {"fd12:3456::1", false},   {"fe80::1", false},         {"febf::1", false},
        {"ff02::1", false},        {"::ffff:127.0.0.1", false}, {"::ffff:8.8.8.8", false},
        {"::127.0.0.1", false},    {"localhost", false},       {"example.com", false},
        {"192.0.0.8", false},      {"192.0.2.1", false},       {"192.0.1.1", true},
        {"198.18.0.1", false},     {"198.19.255.255", false},  {"198.20.0.1", true},
        {"198.17.255.255", true},  {"64:ff9b::7f00:1", false}, {"64:ff9b::808:808", false},
        {"64:ff9b:1::a00:1", false}, {"64:ff9b:2::1", true},   {"2002:7f00:1::1", false},
        {"2001:db8::1", false},    {"2001:db8:ffff::1", false}, {"2001::5efe:7f00:1", false},
        {"2001:0:4136:e378::1", false}, {"100::1", false},     {"100::ffff:ffff:ffff:ffff", false},
        {"100:0:0:1::1", true},    {"2001:4860:4860::8888", true}, {"2001:db9::1", true},
        {"198.51.100.7", false},   {"203.0.113.9", false},     {"198.51.101.1", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WebAddress::isPublicIP(c.address), c.isPublic) << c.address;
}

TEST(WebAddressCheck, namesOfThisMachineResolveToAddressesTheCheckRefuses) {
    for (const char* name : {"localhost", "127.0.0.1", "0x7f.0.0.1", "::1"}) {
        const auto addresses = WebAddress::systemResolve(name);
        ASSERT_FALSE(addresses.empty()) << name;
        for (const auto& a : addresses) EXPECT_FALSE(WebAddress::isPublicIP(a)) << name << " -> " << a;
    }
    EXPECT_TRUE(WebAddress::systemResolve("no-such-host.invalid").empty());
}

TEST(WebAllowList, remembersTheAddressesWrittenInText) {
    WebAllowList allowed;
    allowed.addAddressesIn(
        "이 문서 봐 줘: https://docs.example.com/guide. 그리고 (https://Wiki.Example.org/Foo_(bar)) 와 "
        "https://ko.example.org/wiki/서울에서 본 내용, [링크](https://a.example.com/x?y=1#top) "
        "{\"id\":\"https://json.example.com/p\",\"t\":1} http://plain.example.com/");
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://docs.example.com/guide", true},
        {"https://DOCS.example.com./guide", true},
        {"https://docs.example.com/guide#intro", true},  // a fragment never reaches the server
        {"https://wiki.example.org/Foo_(bar)", true},
        {"https://ko.example.org/wiki/서울에서", true},
        {"https://ko.example.org/wiki/%EC%84%9C%EC%9A%B8%EC%97%90%EC%84%9C", true},
        {"https://ko.example.org/wiki/%ec%84%9c%ec%9a%b8%ec%97%90%ec%84%9c", true},
        {"https://ko.example.org/wiki/", true},
        {"https://a.example.com/x?y=1", true},
        {"https://json.example.com/p", true},
        // What the model might make up to carry data out.
        {"https://docs.example.com/guide?secret=1", false},
        {"https://docs.example.com/", false},
        {"https://a.example.com/x?y=2", false},
        {"https://plain.example.com/", false},
        {"https://evil.example.net/", false},
        {"not an address", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed.contains(c.address), c.allowed) << c.address;
}

TEST(WebAllowList, runsOfMarksAndNestedAddressesKeepTheReadingsThatMatter) {
    WebAllowList allowed;
    allowed.addAddressesIn("https://a.example.com/x" + std::string(16'000, '.') + " 그리고 " +
                           "https://go.example.com/r?to=https://b.example.com/y). " +
                           [] {
                               std::string run;
                               for (int i = 0; i < 2000; ++i) run += "https://";
                               return run + "c.example.com/z";
                           }());
    for (const char* address : {"https://a.example.com/x", "https://a.example.com/x.", "https://a.example.com/x........",
                                "https://go.example.com/r?to=https://b.example.com/y", "https://b.example.com/y",
                                "https://b.example.com/y)", "https://https://c.example.com/z"})
        EXPECT_TRUE(allowed.contains(address)) << address;
    EXPECT_FALSE(allowed.contains("https://a.example.com/x" + std::string(100, '.')));
}

TEST(WebAllowList, agentsAddAndAskAtOnce) {
    WebAllowList allowed;
    std::atomic<int> missing = 0;
    {
        std::vector<std::jthread> agents;
        for (int t = 0; t < 4; ++t)
            agents.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    const auto address = "https://site" + std::to_string(t) + ".example.com/" + std::to_string(i);
                    allowed.addAddressesIn("see " + address + " now");
                    if (!allowed.contains(address)) ++missing;
                }
            });
    }
    EXPECT_EQ(missing.load(), 0);
    EXPECT_TRUE(allowed.contains("https://site3.example.com/199"));
}

TEST(HTMLText, reducesMarkupAsWritten) {
    struct Case {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"one<br>two", "one two"},
        {"<p>word</p>\t\t<b>bold</b>", " word bold "},
        {"a<script type=\"x\">if (a < b) { x(); }</script>b", "a b"},
        {"a<SCRIPT>1</script>b<style>p{}</STYLE>c", "a b c"},
        {"a<script>\nx\n</script>\nb", "a \nb"},
        {"&amp; &lt;kept&gt;", "&amp; &lt;kept&gt;"},
        {"line\n  next", "line\n next"},
        {"plain", "plain"},
        // an element without its end tag keeps its text; only its tag goes
        {"a<script>var x = 1;", "a var x = 1;"},
        {"a<style>x<style>y</style>z", "a z"},
        {"a<script>1</style>2</script>b<style>", "a b "},
        {"<<<a>b<>c<", " b<>c<"},
        {"a<scriptx>1</SCRIPT>b", "a b"},
        {"a<script\n>1</script >2</script>b", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatTools::htmlText(c.html), c.text) << c.html;

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(ChatTools::htmlText(std::string(200'000, '<'), stop.get_token()), CancellationError);
}

// Outside services on loopback: the JSON fetch, web search and GitHub.
class ChatOutsideToolsTest : public ::testing::Test {
protected:
    testing::TempDatabase database;
    LoopbackServer server;

    ChatTools tools(std::string token = "gh-token", std::string searchKey = "sk-test") {
        ChatToolAccess access;
        access.searchKey = std::move(searchKey);
        access.searchModel = "gpt-test";
        access.connectorToken = [token](const std::string& id) { return id == "github" ? token : std::string(); };
        access.openAIAPI = server.url();
        access.githubAPI = server.url();
        return ChatTools(database.get(), ChatScope{}, std::move(access));
    }
    static HTTPRequest get(const std::string& url) {
        HTTPRequest r;
        r.url = url;
        return r;
    }
};

TEST_F(ChatOutsideToolsTest, jsonFetchChecksStatusAndSizeBeforeParsing) {
    std::atomic<std::size_t> written = 0;
    server.on("/missing", [&](const LoopRequest&) {
        // A refusal is not read: this body would take minutes to drain.
        LoopResponse r(404);
        r.stream = [&](const testing::ChunkWriter& write) {
            const std::string chunk(64 * 1024, 'x');
            for (int i = 0; i < 16 * 1024; ++i) {
                if (!write(chunk)) return false;
                written += chunk.size();
            }
            return true;
        };
        return r;
    });
    server.on("/empty", [](const LoopRequest&) { return LoopResponse(204, ""); });
    const auto padded = [](std::size_t size) { return "[" + std::string(size - 2, ' ') + "]"; };
    server.on("/limit", [&](const LoopRequest&) { return LoopResponse(200, padded(2'000'000)); });
    server.on("/over", [&](const LoopRequest&) { return LoopResponse(200, padded(2'000'001)); });
    server.on("/list", [](const LoopRequest&) { return LoopResponse(200, R"([1,{"a":"b"}])"); });
    server.on("/moved", [&](const LoopRequest&) {
        LoopResponse r(302);
        r.headers["Location"] = server.url() + "/list";
        return r;
    });

    EXPECT_EQ(refusal([&] { ChatTools::json(get(server.url() + "/missing")); }),
              "외부 서비스 HTTP 404. API 키·권한·사용량을 확인하세요.");
    EXPECT_LT(written.load(), 1'000'000'000u);
    // An empty body passes the status test and fails as JSON, in Korean.
    EXPECT_EQ(refusal([&] { ChatTools::json(get(server.url() + "/empty")); }),
              "외부 서비스의 응답을 읽을 수 없습니다. 주소와 권한을 확인하세요.");
    EXPECT_TRUE(ChatTools::json(get(server.url() + "/limit")).arrayValue()->empty());
    EXPECT_EQ(refusal([&] { ChatTools::json(get(server.url() + "/over")); }), "외부 응답이 너무 큽니다.");
    const auto list = ChatTools::json(get(server.url() + "/list"));
    ASSERT_TRUE(list.arrayValue());
    EXPECT_EQ(list.arrayValue()->size(), 2u);
    EXPECT_EQ(ChatTools::json(get(server.url() + "/moved")).arrayValue()->size(), 2u);
    EXPECT_EQ(refusal([&] { ChatTools::json(get(server.url() + "/moved"), true); }),
              "외부 서비스 HTTP 302. API 키·권한·사용량을 확인하세요.");
}

TEST_F(ChatOutsideToolsTest, webSearchAsksTheResponsesAPIAndCitesWhatItFound) {
    server.on("/v1/responses", [](const LoopRequest&) {
        json output = json::array();
        output.push_back({{"type", "web_search_call"},
                          {"action", {{"sources", {{{"url", "https://b.example.com/"}}, 7, {{"title", "no url"}}}}}}});
        json annotations = {{{"url", "https://a.example.com/"}, {"title", "A"}},
                            {{"url", "https://b.example.com/"}, {"title", "B cited later"}},
                            {{"url", "https://a.example.com/"}, {"title", "A again"}}};
        output.push_back({{"type", "message"},
                          {"content", {{{"text", "첫 요약. "}, {"annotations", annotations}},
                                       "not an object",
                                       {{"text", "둘째."}, {"annotations", {{{"url", "https://c.example.com/"}}}}}}}});
        json many = json::array();
        for (int i = 0; i < 20; ++i) many.push_back({{"url", "https://m" + std::to_string(i) + ".example.com/"}});
        output.push_back({{"type", "web_search_call"}, {"action", {{"sources", many}}}});
        return LoopResponse(200, json{{"output", output}}.dump());
    });

    const auto result = tools().openAISearch("서울 날씨");
    const auto request = server.requests("/v1/responses").at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(json::parse(request.body),
              (json{{"model", "gpt-test"},
                    {"input", "다음 주제의 신뢰할 만한 웹 자료를 찾아 간단히 요약하세요. 검색어: 서울 날씨"},
                    {"tools", {{{"type", "web_search"}}}},
                    {"tool_choice", "required"},
                    {"include", {"web_search_call.action.sources"}}}));

    ASSERT_EQ(result.sources.size(), 10u);
    EXPECT_EQ(result.sources[0], (ChatSource{"https://b.example.com/", "https://b.example.com/", "https://b.example.com/",
                                             "웹 검색 결과"}));
    EXPECT_EQ(result.sources[1], (ChatSource{"https://a.example.com/", "A", "https://a.example.com/", "첫 요약. "}));
    EXPECT_EQ(result.sources[2].id, "https://c.example.com/");
    EXPECT_EQ(result.sources[2].excerpt, "첫 요약. 둘째.");
    EXPECT_EQ(result.sources[9].id, "https://m6.example.com/");
    EXPECT_EQ(result.text, "검색 요약:\n첫 요약. 둘째.\n출처:\n" + ChatTools::output(result.sources).text);
}

TEST_F(ChatOutsideToolsTest, aCancelledRunEndsAWaitingSearch) {
    std::atomic<bool> asked = false, released = false;
    server.on("/v1/responses", [&](const LoopRequest&) {
        asked = true;
        // Answers only when the test ends, far past the moment of the cancel.
        for (int i = 0; i < 300 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return LoopResponse(200, "{}");
    });
    std::stop_source stop;
    ChatToolAccess access;
    access.searchKey = "sk-test";
    access.searchModel = "gpt-test";
    access.openAIAPI = server.url();
    access.stop = stop.get_token();
    const ChatTools cancellable(database.get(), ChatScope{}, std::move(access));
    std::jthread canceller([&] {
        while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    EXPECT_THROW(cancellable.openAISearch("q"), CancellationError);
    released = true;
}

TEST_F(ChatOutsideToolsTest, webSearchWithoutKeyOrUsableAnswer) {
    EXPECT_EQ(refusal([&] { tools("t", "").openAISearch("q"); }),
              "웹 검색에는 공식 OpenAI API 채팅 연결과 API 키가 필요합니다. Codex 연결을 선택해도 웹 검색할 수 있습니다.");
    EXPECT_TRUE(server.requests().empty());
    server.on("/v1/responses", [](const LoopRequest&) { return LoopResponse(200, R"({"output": "none"})"); });
    const auto empty = tools().openAISearch("q");
    EXPECT_EQ(empty.text, "검색 요약:\n\n출처:\n[]");
    EXPECT_TRUE(empty.sources.empty());
    server.on("/v1/responses", [](const LoopRequest&) { return LoopResponse(429, "{}"); });
    EXPECT_EQ(refusal([&] { tools().openAISearch("q"); }), "외부 서비스 HTTP 429. API 키·권한·사용량을 확인하세요.");
}

TEST_F(ChatOutsideToolsTest, githubSearchFiltersTheUsersRepositories) {
    EXPECT_EQ(refusal([&] { tools("").githubSearch(""); }), "GitHub 커넥터를 설정에서 연결하세요.");
    EXPECT_TRUE(server.requests().empty());

    server.on("/user/repos", [](const LoopRequest&) {
        json repos = json::array();
        repos.push_back({{"full_name", "me/Ombrik-Notes"}, {"html_url", "https://github.com/me/Ombrik-Notes"}});
        repos.push_back({{"full_name", "me/tools"}, {"html_url", "https://github.com/me/tools"},
                         {"description", "OMBRIK helpers"}});
        repos.push_back({{"full_name", "me/broken"}});  // no address: skipped
        repos.push_back("not an object");
        for (int i = 0; i < 40; ++i)
            repos.push_back({{"full_name", "org/ombrik-" + std::to_string(i)},
                             {"html_url", "https://github.com/org/ombrik-" + std::to_string(i)}, {"description", 3}});
        return LoopResponse(200, repos.dump());
    });
    const auto found = tools().githubSearch("ombrik");
    const auto request = server.requests("/user/repos").at(0);
    EXPECT_EQ(request.query, "per_page=100&sort=updated&affiliation=owner,collaborator,organization_member");
    EXPECT_EQ(request.header("authorization"), "Bearer gh-token");
    EXPECT_EQ(request.header("accept"), "application/vnd.github+json");
    ASSERT_EQ(found.sources.size(), 30u);
    EXPECT_EQ(found.sources[0], (ChatSource{"https://github.com/me/Ombrik-Notes", "me/Ombrik-Notes",
                                            "https://github.com/me/Ombrik-Notes", ""}));
    EXPECT_EQ(found.sources[1].excerpt, "OMBRIK helpers");
    EXPECT_EQ(found.sources[29].title, "org/ombrik-27");
    EXPECT_EQ(tools().githubSearch("HELPERS").sources.size(), 1u);

    server.on("/user/repos", [](const LoopRequest&) { return LoopResponse(200, R"({"message":"odd"})"); });
    EXPECT_TRUE(tools().githubSearch("").sources.empty());
}

TEST_F(ChatOutsideToolsTest, githubArgumentsAreCheckedBeforeAnyRequest) {
    const std::string badList = "GitHub 저장소 또는 폴더 경로가 올바르지 않습니다.";
    const std::string badRead = "저장소 이름 또는 PR 번호가 올바르지 않습니다.";
    const std::string badFile = "저장소의 상대 파일 경로가 필요합니다.";
    struct Case {
        const char* repository;
        std::string path;
        const char* pull;
        std::string list;  // githubList's refusal ("" when it passes)
        std::string read;  // github's refusal
    };
    const Case cases[] = {
        {"owner", "", "", badList, badRead},
        {"a/b/c", "", "", badList, badRead},
        {"../b", "", "", badList, badRead},
        {"a/..", "", "", badList, badRead},
        {"a/.", "", "", badList, badRead},
        {"a/b?x=1", "", "", badList, badRead},
        {"a/b#f", "", "", badList, badRead},
        {"a/b%2F..", "", "", badList, badRead},
        {"a/b c", "", "", badList, badRead},
        {"a/b\n", "", "", badList, badRead},
        {"ä/b", "", "", badList, badRead},
        {"a/b", "", "0", "", badRead},
        {"a/b", "", "-3", "", badRead},
        {"a/b", "", "1.5", "", badRead},
        {"a/b", "", "12abc", "", badRead},
        {"a/b", "", "99999999999999999999", "", badRead},
        {"a/b", "/etc/passwd", "", badList, badFile},
        {"a/b", "src/../../x", "", badList, badFile},
        {"a/b", "..", "", badList, badFile},
        {"a/b", std::string(500, 'p'), "", badList, badFile},
        {"a/b", "src/main.cpp", "3", "", badFile},
    };
    for (const auto& c : cases) {
        if (!c.list.empty()) {
            EXPECT_EQ(refusal([&] { tools().githubList(c.repository, c.path); }), c.list) << c.repository << " " << c.path;
        }
        EXPECT_EQ(refusal([&] { tools().github(c.repository, c.path, c.pull); }), c.read)
            << c.repository << " " << c.path << " " << c.pull;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChatOutsideToolsTest, githubListShowsOneFolder) {
    server.on("/repos/me/notes/contents/docs/2026 plans/한글", [](const LoopRequest&) {
        json entries = json::array();
        entries.push_back({{"name", "a.md"}, {"path", "docs/a.md"}, {"type", "file"},
                           {"html_url", "https://github.com/me/notes/blob/main/docs/a.md"}});
        entries.push_back({{"name", "sub"}, {"path", "docs/sub"}});
        entries.push_back({{"name", 3}, {"path", "docs/x"}});
        return LoopResponse(200, entries.dump());
    });
    server.on("/repos/me/notes/contents/", [](const LoopRequest&) {
        json entries = json::array();
        for (int i = 0; i < 120; ++i) entries.push_back({{"name", std::to_string(i)}, {"path", std::to_string(i)}});
        return LoopResponse(200, entries.dump());
    });
    server.on("/repos/me/notes/contents/README.md", [](const LoopRequest&) {
        return LoopResponse(200, R"({"name":"README.md","path":"README.md","type":"file"})");
    });

    const auto folder = tools("").githubList("me/notes", "docs//2026 plans/한글/");
    EXPECT_FALSE(server.requests().at(0).hasHeader("authorization"));  // public repositories need no sign-in
    ASSERT_EQ(folder.sources.size(), 2u);
    EXPECT_EQ(folder.sources[0], (ChatSource{"https://github.com/me/notes/blob/main/docs/a.md", "a.md",
                                             "https://github.com/me/notes/blob/main/docs/a.md", "file · docs/a.md"}));
    EXPECT_EQ(folder.sources[1], (ChatSource{"https://github.com/me/notes", "sub", "https://github.com/me/notes",
                                             "파일 · docs/sub"}));
    EXPECT_EQ(tools().githubList("me/notes", "").sources.size(), 100u);
    EXPECT_TRUE(tools().githubList("me/notes", "README.md").sources.empty());
}

TEST_F(ChatOutsideToolsTest, githubReadSummarisesARepositoryOrAPullRequest) {
    server.on("/repos/me/notes", [](const LoopRequest&) {
        return LoopResponse(200, json{{"full_name", "me/notes"}, {"description", "a/b"}, {"private", true},
                                      {"owner", {{"login", "me"}}}, {"html_url", "https://github.com/me/notes"}}
                                     .dump());
    });
    server.on("/repos/me/notes/pulls", [](const LoopRequest&) {
        return LoopResponse(200, json::array({{{"number", 7}, {"title", "Fix"}, {"state", "closed"},
                                               {"merged_at", nullptr}, {"user", {{"login", "kim"}}}, {"id", 99}},
                                              "odd"})
                                     .dump());
    });
    server.on("/repos/me/notes/pulls/7", [](const LoopRequest&) {
        return LoopResponse(200, json{{"number", 7}, {"body", std::string(30'000, 'b')}}.dump());
    });
    server.on("/repos/me/notes/pulls/7/files", [](const LoopRequest&) { return LoopResponse(200, "[]"); });

    const auto summary = tools().github("me/notes", "", "");
    EXPECT_EQ(server.requests("/repos/me/notes/pulls").at(0).query, "state=all&per_page=10");
    ASSERT_EQ(summary.sources.size(), 1u);
    EXPECT_EQ(summary.sources[0].id, "https://github.com/me/notes");
    EXPECT_EQ(summary.sources[0].title, "GitHub · me/notes");
    EXPECT_EQ(summary.sources[0].excerpt,
              "{\"description\":\"a/b\",\"full_name\":\"me/notes\",\"html_url\":\"https://github.com/me/notes\"}\n"
              "{\"author\":\"kim\",\"merged_at\":null,\"number\":7,\"state\":\"closed\",\"title\":\"Fix\"}\n{}");

    const auto pull = tools().github("me/notes", "", "+7");
    EXPECT_EQ(server.requests("/repos/me/notes/pulls/7/files").at(0).query, "per_page=30");
    EXPECT_EQ(pull.sources[0].id, "https://github.com/me/notes/pull/7");
    EXPECT_EQ(pull.sources[0].title, "GitHub · me/notes #7");
    EXPECT_EQ(pull.sources[0].excerpt.size(), 20'000u);

    server.on("/repos/me/gone", [](const LoopRequest&) { return LoopResponse(404, "{}"); });
    EXPECT_EQ(refusal([&] { tools().github("me/gone", "", ""); }), "외부 서비스 HTTP 404. API 키·권한·사용량을 확인하세요.");
    EXPECT_EQ(server.count("/repos/me/gone/pulls"), 0u);
}

TEST_F(ChatOutsideToolsTest, githubReadsOneFileRaw) {
    server.on("/repos/me/notes/contents/src/메모.txt", [](const LoopRequest&) {
        return LoopResponse(200, "첫 줄\n" + std::string(30'000, 'x'), "application/octet-stream");
    });
    server.on("/repos/me/notes/contents/big.bin",
              [](const LoopRequest&) { return LoopResponse(200, std::string(1'000'001, 'x'), "text/plain"); });
    server.on("/repos/me/notes/contents/fit.bin",
              [](const LoopRequest&) { return LoopResponse(200, std::string(1'000'000, 'y'), "text/plain"); });
    server.on("/repos/me/notes/contents/broken.txt",
              [](const LoopRequest&) { return LoopResponse(200, "ok\xff\xfe", "text/plain"); });
    server.on("/repos/me/notes/contents/gone.txt", [](const LoopRequest&) { return LoopResponse(404, "nope"); });
    server.on("/repos/me/notes/contents/partial.txt", [](const LoopRequest&) { return LoopResponse(203, "x"); });

    const auto file = tools().github("me/notes", "src/메모.txt", "");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.header("accept"), "application/vnd.github.raw+json");
    EXPECT_EQ(request.header("authorization"), "Bearer gh-token");
    ASSERT_EQ(file.sources.size(), 1u);
    EXPECT_EQ(file.sources[0].id, "https://github.com/me/notes/blob/HEAD/src/%EB%A9%94%EB%AA%A8.txt");
    EXPECT_EQ(file.sources[0].title, "GitHub · src/메모.txt");
    EXPECT_EQ(file.sources[0].excerpt.size(), 20'000u);
    EXPECT_TRUE(file.sources[0].excerpt.starts_with("첫 줄\n"));

    EXPECT_EQ(tools().github("me/notes", "fit.bin", "").sources[0].excerpt, std::string(20'000, 'y'));
    EXPECT_EQ(tools().github("me/notes", "broken.txt", "").sources[0].excerpt, "ok\uFFFD\uFFFD");
    for (const char* failing : {"big.bin", "gone.txt", "partial.txt"})
        EXPECT_EQ(refusal([&] { tools().github("me/notes", failing, ""); }),
                  "GitHub 파일을 읽지 못했습니다. 권한·경로·크기를 확인하세요.")
            << failing;
}

TEST_F(ChatOutsideToolsTest, githubFollowsNoRedirectOffHttps) {
    // The stand-in API is plain http on loopback, so every redirect it
    // answers leads off https; none is followed, and the token goes nowhere.
    LoopbackServer other;
    other.on("/elsewhere", [](const LoopRequest&) { return LoopResponse(200, "[]"); });
    const auto away = [&](const LoopRequest&) {
        LoopResponse r(302);
        r.headers["Location"] = other.url() + "/elsewhere";
        return r;
    };
    server.on("/repos/me/notes/contents/", away);
    server.on("/repos/me/notes/contents/a.txt", away);
    EXPECT_EQ(refusal([&] { tools().githubList("me/notes", ""); }), "외부 서비스 HTTP 302. API 키·권한·사용량을 확인하세요.");
    EXPECT_EQ(refusal([&] { tools().github("me/notes", "a.txt", ""); }),
              "GitHub 파일을 읽지 못했습니다. 권한·경로·크기를 확인하세요.");
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer gh-token");
    EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace tessaloom
