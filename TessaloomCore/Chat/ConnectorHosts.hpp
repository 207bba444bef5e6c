#pragma once
#include <string>
#include <string_view>

namespace tessaloom::ConnectorHosts {

// The environment variable that points every connector's API and MCP host at
// one stand-in origin ("http://127.0.0.1:8080"), for tests that run the
// services on loopback. Production never sets it; web addresses shown to the
// user keep the services' real hosts.
inline constexpr const char* kOverrideVariable = "TESSALOOM_CONNECTOR_ORIGIN";

// The stand-in origin, without a final slash; empty when none is set.
std::string overrideOrigin();

// `publishedOrigin` ("https://api.notion.com"), or the stand-in origin.
std::string api(std::string_view publishedOrigin);

}  // namespace tessaloom::ConnectorHosts
