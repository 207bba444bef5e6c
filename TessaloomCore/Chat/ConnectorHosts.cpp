#include "TessaloomCore/Chat/ConnectorHosts.hpp"

#include <cstdlib>

namespace tessaloom::ConnectorHosts {

std::string overrideOrigin() {
    const char* value = std::getenv(kOverrideVariable);
    std::string origin = value ? value : "";
    while (origin.ends_with('/')) origin.pop_back();
    return origin;
}

std::string api(std::string_view publishedOrigin) {
    auto origin = overrideOrigin();
    return origin.empty() ? std::string(publishedOrigin) : origin;
}

}  // namespace tessaloom::ConnectorHosts
