#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// A service read through its remote MCP server: where the server is, how its
// OAuth sign-in is addressed, which of its tools the program may call, and
// the two chat tools that expose it.
class RemoteReadConnector {
public:
    enum class Case { notion, higgsfield, lovable };

    explicit RemoteReadConnector(Case c) : case_(c) {}
    static const std::vector<RemoteReadConnector>& allCases();
    static std::optional<RemoteReadConnector> fromID(std::string_view id);

    Case kase() const { return case_; }
    std::string id() const;
    std::string endpoint() const;
    // The OAuth resource indicator.
    std::string resource() const;
    std::string metadataURL() const;
    // Scope names separated by single blanks.
    std::string scopes() const;
    std::set<std::string> allowedTools() const;
    // `<id>_tools` and `<id>_read`.
    std::vector<ToolSpec> specs() const;
    // An authorization, token or registration address from the server's
    // metadata, accepted only on the connector's own https sign-in hosts;
    // throws ChatToolError otherwise.
    std::string trustedAuthURL(const std::string& text) const;

    friend bool operator==(RemoteReadConnector a, RemoteReadConnector b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace tessaloom
