#include "TessaloomApp/Desktop/RunningApps.hpp"

#include "TessaloomCollectors/X11/AppIdentity.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <set>

namespace tessaloom::RunningApps {

std::vector<App> list() {
    WaitCheck::mayWait("compositor");
    X11Display display;
    if (!display.ensureConnected()) return {};
    AppIdentityResolver resolver;
    std::vector<App> out;
    std::set<std::string> seen;
    for (std::uint32_t id : display.clientList()) {
        const auto window = display.window(id);
        if (!window) continue;
        const AppIdentity identity = resolver.resolve(*window);
        if (identity.bundle.empty() || !seen.insert(identity.bundle).second) continue;
        out.push_back({identity.bundle, identity.name.empty() ? identity.bundle : identity.name});
    }
    return out;
}

}  // namespace tessaloom::RunningApps
