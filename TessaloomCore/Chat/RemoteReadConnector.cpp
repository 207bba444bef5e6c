#include "TessaloomCore/Chat/RemoteReadConnector.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ConnectorHosts.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>

namespace tessaloom {
namespace {

struct Published {
    const char* id;
    const char* mcpOrigin;       // the MCP server
    const char* endpointPath;    // "" when the server answers at its root
    bool resourceIsEndpoint;     // else the bare origin
    const char* metadataOrigin;  // where the authorization-server metadata lives
    const char* metadataPath;
    const char* scopes;
    std::vector<const char*> signInHosts;
    std::vector<const char*> tools;
};

const Published& published(RemoteReadConnector::Case c) {
    static const Published notion{"notion",
                                  "https://mcp.notion.com",
                                  "/mcp",
                                  false,
                                  "https://mcp.notion.com",
                                  "/.well-known/oauth-authorization-server",
                                  "default",
                                  {"mcp.notion.com"},
                                  {"notion-search", "notion-fetch"}};
    static const Published higgsfield{"higgsfield",
                                      "https://mcp.higgsfield.ai",
                                      "/mcp",
                                      true,
                                      "https://auth.higgsfield.ai",
                                      "/.well-known/oauth-authorization-server",
                                      "openid email offline_access",
                                      {"auth.higgsfield.ai", "mcp.higgsfield.ai"},
                                      {"show_generations", "show_generation_by_ids", "job_status"}};
    static const Published lovable{"lovable",
                                   "https://mcp.lovable.dev",
                                   "",
                                   true,
                                   "https://lovable.dev",
                                   "/.well-known/oauth-authorization-server/oauth",
                                   "offline projects:read workspaces:read",
                                   {"lovable.dev"},
                                   {"list_workspaces", "list_projects", "get_project", "list_files", "read_file",
                                    "list_edits"}};
    switch (c) {
        case RemoteReadConnector::Case::notion: return notion;
        case RemoteReadConnector::Case::higgsfield: return higgsfield;
        case RemoteReadConnector::Case::lovable: return lovable;
    }
    return notion;
}

}  // namespace

const std::vector<RemoteReadConnector>& RemoteReadConnector::allCases() {
    static const std::vector<RemoteReadConnector> all{RemoteReadConnector(Case::notion),
                                                      RemoteReadConnector(Case::higgsfield),
                                                      RemoteReadConnector(Case::lovable)};
    return all;
}

std::optional<RemoteReadConnector> RemoteReadConnector::fromID(std::string_view id) {
    for (const auto& c : allCases())
        if (id == published(c.case_).id) return c;
    return std::nullopt;
}

std::string RemoteReadConnector::id() const { return published(case_).id; }

std::string RemoteReadConnector::endpoint() const {
    const auto& p = published(case_);
    return ConnectorHosts::api(p.mcpOrigin) + p.endpointPath;
}

std::string RemoteReadConnector::resource() const {
    const auto& p = published(case_);
    return p.resourceIsEndpoint ? endpoint() : ConnectorHosts::api(p.mcpOrigin);
}

std::string RemoteReadConnector::metadataURL() const {
    const auto& p = published(case_);
    return ConnectorHosts::api(p.metadataOrigin) + p.metadataPath;
}

std::string RemoteReadConnector::scopes() const { return published(case_).scopes; }

std::set<std::string> RemoteReadConnector::allowedTools() const {
    const auto& tools = published(case_).tools;
    return {tools.begin(), tools.end()};
}

std::vector<ToolSpec> RemoteReadConnector::specs() const {
    const auto name = id();
    return {ChatTools::spec(name + "_tools",
                            name + "의 검색·읽기 도구와 인자 형식을 확인한다. 먼저 호출한 다음 허용된 도구만 사용한다.", {}),
            ChatTools::spec(name + "_read",
                            name + "의 자료를 검색하거나 읽는다. tools에서 확인한 이름과 JSON 인자를 사용한다. "
                                   "쓰기·생성·삭제는 실행할 수 없다.",
                            {{"tool", "tools에서 받은 읽기 도구 이름"},
                             {"arguments", "도구의 인자 JSON 객체 문자열. 비밀 값이나 대화 전체를 넣지 않는다."}})};
}

std::string RemoteReadConnector::trustedAuthURL(const std::string& text) const {
    const auto refused = [] { return ChatToolError::unavailable("공급자의 인증 주소를 확인할 수 없습니다."); };
    const auto url = URLParts::parse(text);
    if (!url || !url->host || url->user) throw refused();
    // With the services standing in on loopback, the stand-in origin is the
    // one trusted sign-in host, exactly as given.
    if (const auto origin = ConnectorHosts::overrideOrigin(); !origin.empty()) {
        const auto stand = URLParts::parse(origin);
        if (!stand || url->scheme != stand->scheme || url->host != stand->host || url->port != stand->port) throw refused();
        return text;
    }
    const auto& hosts = published(case_).signInHosts;
    if (url->scheme != "https" || (url->port && *url->port != 443) ||
        std::none_of(hosts.begin(), hosts.end(), [&](const char* host) { return *url->host == host; }))
        throw refused();
    return text;
}

}  // namespace tessaloom
