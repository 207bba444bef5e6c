#pragma once
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"

#include <QString>
#include <functional>

namespace tessaloom::ConnectorDesktop {

// What connector sign-in needs of the desktop: the user's browser for the
// provider's page and the window to come back to. Both run on the GUI
// thread, whichever thread the sign-in runs on.
ConnectorAuthOptions options(std::function<void()> bringForward);

// One address handed to the program by a later start. Only an ombrik:
// address for the waiting Slack sign-in, with its exact state, counts; true
// when it ended that sign-in.
bool handleAddress(SlackOAuth& slack, const QString& url);

}  // namespace tessaloom::ConnectorDesktop
