// The MCP client of the remote read connectors against a scripted MCP server
// on loopback (JSON and event-stream replies, sessions, pages), its reply
// reader, and the connectors' sign-in address vetting.
#include "core/ConnectorTestSupport.hpp"

#include "TessaloomCore/Chat/RemoteReadConnector.hpp"
#include "TessaloomCore/Chat/RemoteReadSession.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using Case = RemoteReadConnector::Case;
using Object = JSONValue::Object;
using testing::ConnectorServices;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::refusal;

// An MCP server of our own: answers initialize, tools/list (in pages) and
// tools/call through `onCall`, as JSON or as an event stream.
struct MCPServer {
    ConnectorServices& services;
    std::string path;
    std::string version = "2025-06-18";
    bool events = false;
    std::vector<std::vector<std::string>> pages{{"notion-search", "notion-fetch"}};
    std::vector<std::string> cursors;  // the cursor that leads to each next page
    std::function<JSONValue(const std::string& name, const Object& arguments)> onCall;
    std::function<std::optional<LoopResponse>(const Object& message)> override;
    std::vector<Object> received;

    MCPServer(ConnectorServices& s, std::string p) : services(s), path(std::move(p)) {
        services.server.on(path, [this](const LoopRequest& request) { return answer(request); });
    }

    LoopResponse reply(const std::string& id, const JSONValue& result, const std::string& session = "") {
        const auto body = JSONValue(Object{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}).dump();
        LoopResponse out(200, events ? "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
                                       "data: " + body + "\n\n"
                                     : body,
                         events ? "text/event-stream" : "application/json");
        if (!session.empty()) out.headers["Mcp-Session-Id"] = session;
        return out;
    }

    LoopResponse answer(const LoopRequest& request) {
        const auto message = *JSONValue::parse(request.body).objectValue();
        received.push_back(message);
        if (override)
            if (auto out = override(message)) return *out;
        const auto method = *message.at("method").stringValue();
        if (!message.contains("id")) return LoopResponse(202, "", "text/plain");
        const auto id = *message.at("id").stringValue();
        if (method == "initialize") return reply(id, JSONValue(Object{{"protocolVersion", version}}), "S1");
        if (method == "tools/list") {
            std::size_t page = 0;
            if (const auto* cursor = message.at("params").find("cursor"))
                page = std::find(cursors.begin(), cursors.end(), *cursor->stringValue()) - cursors.begin() + 1;
            JSONValue::Array tools;
            for (const auto& name : pages.at(page))
                tools.emplace_back(Object{{"name", name}, {"description", "d " + name}, {"inputSchema", Object{{"type", "object"}}}});
            Object result{{"tools", JSONValue(std::move(tools))}};
            if (page < cursors.size()) result.emplace("nextCursor", cursors[page]);
            return reply(id, JSONValue(std::move(result)), page == 1 ? "S2" : "");
        }
        const auto& params = *message.at("params").objectValue();
        return reply(id, onCall(*params.at("name").stringValue(), *params.at("arguments").objectValue()));
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& m : received) out.push_back(*m.at("method").stringValue());
        return out;
    }
};

JSONValue textResult(const std::string& text) {
    return JSONValue(Object{{"content", JSONValue(JSONValue::Array{JSONValue(Object{{"type", "text"}, {"text", text}})})}});
}

TEST(RemoteReadSession, handshakeSessionAndPagedListing) {
    ConnectorServices services;
    MCPServer mcp(services, "/mcp");
    mcp.version = "2024-11-05";
    mcp.pages = {{"notion-search", "notion-create-pages"}, {"x"}, {"notion-fetch"}};
    mcp.cursors = {"c1", "c2"};

    const auto out = services.tools().remoteRead("notion", "notion_tools", {});
    EXPECT_TRUE(out.sources.empty());
    const auto listed = *JSONValue::parse(out.text).objectValue();
    const auto& tools = *listed.at("tools").arrayValue();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].find("name")->stringValue(), "notion-search");
    EXPECT_EQ(tools[1].find("name")->stringValue(), "notion-fetch");
    EXPECT_EQ(tools[1].find("inputSchema")->find("type")->stringValue(), "object");

    EXPECT_EQ(mcp.methods(), (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list", "tools/list", "tools/list"}));
    const auto requests = services.server.requests("/mcp");
    EXPECT_FALSE(requests[0].hasHeader("mcp-protocol-version"));
    EXPECT_FALSE(requests[0].hasHeader("mcp-session-id"));
    EXPECT_EQ(requests[0].header("authorization"), "Bearer notion-token");
    EXPECT_EQ(requests[0].header("user-agent"), "Ombrik/1.0");
    EXPECT_EQ(requests[0].header("accept"), "application/json, text/event-stream");
    EXPECT_EQ(JSONValue::parse(requests[0].body).find("params")->find("clientInfo")->find("name")->stringValue(), "Ombrik");
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("mcp-protocol-version"), "2024-11-05");
    EXPECT_EQ(requests[1].header("mcp-session-id"), "S1");
    EXPECT_EQ(requests[4].header("mcp-session-id"), "S2");  // replaced by the second page's answer
    EXPECT_FALSE(mcp.received[1].contains("id"));
    EXPECT_EQ(JSONValue(mcp.received[3].at("params")), JSONValue(Object{{"cursor", "c1"}}));
}

TEST(RemoteReadSession, listingFailures) {
    ConnectorServices services;
    MCPServer mcp(services, "/mcp");
    mcp.pages = {{"a"}, {"b"}};
    mcp.cursors = {"again", "again"};
    RemoteReadSession session(RemoteReadConnector(Case::notion), "t");
    EXPECT_EQ(refusal([&] { session.tools(); }), "커넥터 도구 목록을 끝까지 확인할 수 없습니다.");

    mcp.pages = {std::vector<std::string>(500, "t")};
    mcp.cursors = {};
    EXPECT_EQ(refusal([&] { RemoteReadSession(RemoteReadConnector(Case::notion), "t").tools(); }),
              "커넥터 도구 목록을 끝까지 확인할 수 없습니다.");

    mcp.version = "2099-01-01";
    mcp.received.clear();
    EXPECT_EQ(refusal([&] { RemoteReadSession(RemoteReadConnector(Case::notion), "t").tools(); }),
              "지원하지 않는 커넥터 통신 버전입니다.");
    EXPECT_EQ(mcp.methods(), std::vector<std::string>{"initialize"});
}

TEST(RemoteReadSession, readToolOverEventStream) {
    ConnectorServices services;
    MCPServer mcp(services, "/mcp");
    mcp.events = true;
    mcp.onCall = [](const std::string& name, const Object& arguments) {
        EXPECT_EQ(name, "notion-search");
        EXPECT_EQ(JSONValue(arguments), JSONValue::parse(R"({"query":"회의"})"));
        return JSONValue::parse(R"({"content":[{"type":"text","text":"{\"results\":[{\"title\":\"회의록\",\"url\":\"https://www.notion.so/a\"},{\"title\":\"중복\",\"url\":\"https://www.notion.so/a\"},{\"title\":\"평문\",\"url\":\"http://x.example/b\"}]}"},
                                                  {"type":"image","data":"..."},{"type":"text","text":"둘째"}],
                                      "structuredContent":{"title":"요약","url":"https://www.notion.so/s"}})");
    };
    const auto out = services.tools().remoteRead("notion", "notion_read", {{"tool", "notion-search"}, {"arguments", R"({"query":"회의"})"}});
    EXPECT_TRUE(out.text.starts_with("{\"results\":"));
    EXPECT_TRUE(out.text.ends_with("\n둘째"));
    ASSERT_EQ(out.sources.size(), 2u);
    EXPECT_EQ(out.sources[0], (ChatSource{"notion:https://www.notion.so/s", "요약", "https://www.notion.so/s", out.text}));
    EXPECT_EQ(out.sources[1], (ChatSource{"notion:https://www.notion.so/a", "회의록", "https://www.notion.so/a", out.text}));
}

TEST(RemoteReadSession, refusedCallsSendNothing) {
    ConnectorServices services;
    MCPServer mcp(services, "/mcp");
    auto tools = services.tools();
    EXPECT_EQ(refusal([&] { tools.remoteRead("notion", "notion_read", {{"tool", "notion-create-pages"}}); }),
              "이 커넥터에서는 검색·읽기 도구만 실행할 수 있습니다: notion-create-pages");
    EXPECT_EQ(refusal([&] { tools.remoteRead("notion", "notion_read", {}); }),
              "이 커넥터에서는 검색·읽기 도구만 실행할 수 있습니다: ");
    EXPECT_THROW(tools.remoteRead("notion", "notion_read", {{"tool", "notion-fetch"}, {"arguments", "[1]"}}), JSONError);
    EXPECT_THROW(tools.remoteRead("notion", "notion_read", {{"tool", "notion-fetch"}, {"arguments", "{"}}), JSONError);
    services.tokens.erase("notion");
    EXPECT_EQ(refusal([&] { tools.remoteRead("notion", "notion_tools", {}); }), "notion 커넥터를 설정에서 연결하세요.");
    EXPECT_TRUE(services.server.requests().empty());
}

TEST(RemoteReadSession, failuresOfTheServer) {
    ConnectorServices services;
    MCPServer mcp(services, "/mcp");
    mcp.pages = {{"show_generations", "job_status"}};
    mcp.onCall = [](const std::string&, const Object&) {
        return JSONValue(Object{{"isError", true}, {"content", JSONValue(JSONValue::Array{JSONValue(Object{{"type", "text"}, {"text", std::string(2000, 'e')}})})}});
    };
    RemoteReadSession session(RemoteReadConnector(Case::higgsfield), "t");
    EXPECT_EQ(refusal([&] { session.call("job_status", {}); }), std::string(1500, 'e'));

    mcp.onCall = [](const std::string&, const Object&) { return JSONValue::parse(R"({"isError":"true","content":[]})"); };
    EXPECT_NO_THROW(session.call("job_status", {}));

    for (const int status : {401, 307, 500}) {
        mcp.override = [&](const Object&) {
            LoopResponse out(status, "{}");
            if (status == 307) out.headers["Location"] = services.server.url() + "/elsewhere";
            return std::optional<LoopResponse>(out);
        };
        const auto expected = status == 401 ? std::string("higgsfield 승인이 만료되었습니다. 다시 연결하세요.")
                                            : "higgsfield 연결 HTTP " + std::to_string(status);
        EXPECT_EQ(refusal([&] { RemoteReadSession(RemoteReadConnector(Case::higgsfield), "t").tools(); }), expected);
    }
    EXPECT_EQ(services.server.count("/elsewhere"), 0u);
}

TEST(MCPReplyReader, matchesTheReplyInBodiesAndStreams) {
    const std::string ok = R"({"jsonrpc":"2.0","id":"R1","result":{"v":1}})";
    struct Case {
        const char* name;
        bool events;
        std::string body;
        std::string outcome;  // "ok" or the refusal
    };
    const std::string none = "커넥터에서 요청에 맞는 응답을 받지 못했습니다.";
    const std::vector<Case> cases{
        {"json body", false, ok, "ok"},
        {"json body of another id", false, R"({"id":"R2","result":{}})", none},
        {"numeric id", false, R"({"id":1,"result":{}})", none},
        {"not json", false, "<html>", none},
        {"error with message", false, R"({"id":"R1","error":{"message":"없는 페이지"}})", "없는 페이지"},
        {"error without message", false, R"({"id":"R1","error":{"code":1}})", "커넥터 요청 실패"},
        {"neither", false, R"({"id":"R1","result":[1]})", "커넥터 응답 형식이 올바르지 않습니다."},
        {"notification then reply", true, "data: {\"method\":\"x\"}\n\n: comment\nevent: message\ndata: " + ok + "\n\n", "ok"},
        {"reply over three data lines, CRLF", true,
         "id: 7\r\ndata: {\"jsonrpc\":\"2.0\",\r\ndata:  \"id\":\"R1\",\r\ndata:\t\"result\":{\"v\":1}}\r\n\r\n", "ok"},
        {"no closing blank line", true, "data: " + ok + "\n", "ok"},
        {"last data line without line feed", true, "data: " + ok, none},
        {"empty stream", true, "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte at a time, as a slow server would send it.
        auto run = [&] {
            MCPReplyReader reader("R1", c.events);
            for (const char byte : c.body)
                if (auto result = reader.feed(std::string_view(&byte, 1))) return *result;
            return reader.finish();
        };
        if (c.outcome == "ok") {
            EXPECT_EQ(JSONValue(run()), JSONValue(Object{{"v", 1}}));
        } else {
            EXPECT_EQ(refusal([&] { run(); }), c.outcome);
        }
    }
}

TEST(MCPReplyReader, readsAtMostFourMillionBytes) {
    for (const bool events : {false, true}) {
        const std::string exact = (events ? "data: " : "") + std::string(R"({"id":"R1","result":{"pad":")") +
                                  std::string(MCPReplyReader::kMaxBytes - (events ? 39 : 31), 'x') + "\"}}" + (events ? "\n\n" : "");
        ASSERT_EQ(exact.size(), MCPReplyReader::kMaxBytes);
        MCPReplyReader reader("R1", events);
        auto result = reader.feed(exact);
        if (!result) result = reader.finish();
        EXPECT_TRUE(result->contains("pad"));

        MCPReplyReader over("R1", events);
        EXPECT_EQ(refusal([&] {
                      over.feed(std::string_view(exact).substr(0, 10));
                      over.feed(std::string(MCPReplyReader::kMaxBytes, ' '));
                  }),
                  "커넥터 응답이 너무 큽니다.");
    }
}

TEST(RemoteReadSession, resultTextAndReferences) {
    EXPECT_EQ(RemoteReadSession::text(*JSONValue::parse(R"({"content":[{"type":"image"}],"structuredContent":{"b":"/x","a":1}})").objectValue()),
              R"({"a":1,"b":"/x"})");
    EXPECT_EQ(RemoteReadSession::text({}), "");
    const auto refs = RemoteReadSession::references(*JSONValue::parse(R"({"structuredContent":{"results":[
        {"title":"","url":"https://a.example/1"},{"title":"사용자","url":"https://u:p@a.example/2"},
        {"title":"숫자","url":5},{"title":"좋음","url":"https://a.example/3"},{"title":"다시","url":"https://a.example/3"}]}})").objectValue());
    EXPECT_EQ(refs, (std::vector<std::pair<std::string, std::string>>{{"좋음", "https://a.example/3"}}));
}

TEST(RemoteReadSession, probesFindThenRead) {
    ConnectorServices services;
    services.remote = {"notion", "lovable"};
    MCPServer notion(services, "/mcp");
    notion.onCall = [](const std::string& name, const Object&) {
        if (name == "notion-search") return textResult(R"({"results":[{"id":"no-url"},{"id":"p1","url":"https://www.notion.so/p1"}]})");
        return textResult("페이지 본문");
    };
    EXPECT_TRUE(services.tools().checkConnector("notion"));
    EXPECT_EQ(JSONValue(notion.received.back().at("params")), JSONValue::parse(R"({"name":"notion-fetch","arguments":{"id":"p1"}})"));
    EXPECT_EQ(services.server.count("/v1/search"), 0u);  // never the REST search

    MCPServer higgsfield(services, "/mcp");  // takes over the path from the notion server
    services.remote.insert("higgsfield");
    higgsfield.onCall = [](const std::string& name, const Object& arguments) {
        if (name == "show_generations")
            return textResult(R"({"jobs":[{"id":"no-status","type":"image"},{"id":"J1","status":"done","type":"video"}]})");
        EXPECT_EQ(JSONValue(arguments), JSONValue(Object{{"jobId", "J1"}}));
        return textResult("완료");
    };
    EXPECT_TRUE(services.tools().checkConnector("higgsfield"));

    MCPServer lovable(services, "/");
    lovable.pages = {{"list_workspaces", "list_projects", "list_files", "read_file"}};
    std::vector<std::string> calls;
    lovable.onCall = [&](const std::string& name, const Object& arguments) {
        calls.push_back(name + " " + JSONValue(arguments).dump());
        if (name == "list_workspaces") return textResult(R"([{"id":"W1"},{"id":"W2"}])");
        if (name == "list_projects")
            return arguments.at("workspace_id").stringValue() == "W1" ? textResult("[]") : textResult(R"({"projects":[{"id":"P1"},{"id":"P2"}]})");
        if (name == "list_files")
            return arguments.at("project_id").stringValue() == "P1" ? textResult(R"([{"path":"logo.png"},{"path":"a.json"}])")
                                                                      : textResult(R"({"files":[{"path":"x.png","sha":"s1"},{"path":"src/App.tsx"},{"path":"b.md","ref":"r9"}]})");
        return textResult(" \n ");
    };
    EXPECT_FALSE(services.tools().checkConnector("lovable"));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         R"(list_workspaces {})", R"(list_projects {"limit":3,"workspace_id":"W1"})",
                         R"(list_projects {"limit":3,"workspace_id":"W2"})", R"(list_files {"limit":50,"project_id":"P1"})",
                         R"(list_files {"limit":50,"project_id":"P2"})",
                         R"(read_file {"path":"src/App.tsx","project_id":"P2","ref":"s1"})"}));
}

TEST(RemoteReadConnector, valuesSpecsAndTrustedSignInAddresses) {
    const RemoteReadConnector notion(Case::notion), higgsfield(Case::higgsfield), lovable(Case::lovable);
    EXPECT_EQ(notion.endpoint(), "https://mcp.notion.com/mcp");
    EXPECT_EQ(notion.resource(), "https://mcp.notion.com");
    EXPECT_EQ(lovable.resource(), lovable.endpoint());
    EXPECT_EQ(higgsfield.scopes(), "openid email offline_access");
    EXPECT_EQ(RemoteReadConnector::fromID("lovable"), lovable);
    EXPECT_FALSE(RemoteReadConnector::fromID("Notion"));
    const auto specs = higgsfield.specs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].name, "higgsfield_tools");
    EXPECT_EQ(specs[1].parameters.find("required")->arrayValue()->size(), 2u);

    EXPECT_EQ(notion.trustedAuthURL("https://mcp.notion.com:443/token"), "https://mcp.notion.com:443/token");
    EXPECT_NO_THROW(higgsfield.trustedAuthURL("https://mcp.higgsfield.ai/register"));
    for (const char* bad : {"https://mcp.notion.com:8443/token", "http://mcp.notion.com/token", "https://user@mcp.notion.com/token",
                            "https://lovable.dev/token", "https://evilmcp.notion.com/token", "https://mcp.notion.com.evil.io/t",
                            "not a url"})
        EXPECT_EQ(refusal([&] { notion.trustedAuthURL(bad); }), "공급자의 인증 주소를 확인할 수 없습니다.") << bad;
}

}  // namespace
}  // namespace tessaloom
