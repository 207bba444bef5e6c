#pragma once
// A loopback server standing in for every connector's API host, and the
// tool context of a run whose connector tokens are the test's own.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ConnectorHosts.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

namespace tessaloom::testing {

struct ConnectorServices {
    LoopbackServer server;
    ScopedEnv origin{ConnectorHosts::kOverrideVariable, server.url().c_str()};
    TempDatabase database;
    std::map<std::string, std::string> tokens{{"gmail", "google-token"}, {"drive", "google-token"},
                                              {"notion", "notion-token"}, {"figma", "figma-token"},
                                              {"slack", "slack-token"},   {"discord", "discord-token"},
                                              {"higgsfield", "hf-token"}, {"canva", "canva-token"},
                                              {"lovable", "lovable-token"}};
    std::map<std::string, std::string> resources;
    std::set<std::string> remote;

    ChatTools tools() {
        ChatToolAccess access;
        access.connectorToken = [this](const std::string& id) {
            const auto it = tokens.find(id);
            return it == tokens.end() ? std::string() : it->second;
        };
        access.connectorResource = [this](const std::string& id) {
            const auto it = resources.find(id);
            return it == resources.end() ? std::string() : it->second;
        };
        access.remoteConnectors = remote;
        return ChatTools(database.get(), ChatScope{}, std::move(access));
    }

    void json(const std::string& path, std::string body, int status = 200) {
        server.on(path, [body = std::move(body), status](const LoopRequest&) { return LoopResponse(status, body); });
    }
};

// The message of the ChatToolError the call throws; fails the test otherwise.
inline std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const ChatToolError& error) {
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not a tool refusal: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

}  // namespace tessaloom::testing
