#pragma once
// Connector tests run against the real pieces: gnome-keyring on the test
// program's private session bus, providers played by loopback HTTP servers,
// and a browser played by the test (it follows the sign-in's redirect with an
// HTTP client).
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "collectors_x11/X11TestSupport.hpp"
#include "support/LoopbackServer.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom::testing {

// The query items of an address, percent-decoded (the last of a repeated name).
std::map<std::string, std::string> queryOf(const std::string& url);

// The ChatToolError message the call ends with, "(no error)" when none.
std::string failure(const std::function<void()>& f);

// Sends one GET to a loopback address ("http://127.0.0.1:<port>/path?…") and
// returns the status (0 when nothing answered).
int browse(const std::string& url);

class ConnectorFixture {
public:
    ConnectorFixture();
    ~ConnectorFixture();

    // Items of this fixture's own service name, so tests never meet each
    // other's secrets.
    SecretServiceVault vault;
    LoopbackServer provider;
    double now = 1'800'000'000;
    std::vector<double> slept;
    std::vector<std::string> opened;
    // What the browser does with an opened address, on a thread of its own;
    // by default it follows the redirect with a code "the-code".
    std::function<void(const std::string& url)> browser;
    std::vector<std::tuple<std::string, std::string, std::string>> verified;  // id, token, resource
    std::function<void(const std::string& id, const std::string& token)> verifyFails;
    std::vector<std::pair<std::string, std::string>> proved;  // id, token
    bool proofFails = false;
    std::map<std::string, std::string> environment;

    ConnectorAuthOptions options();
    ConnectorAuth& auth();
    std::string stored(const std::string& account) { return auth().secrets().load(account); }
    void store(const std::string& account, const std::string& value) { auth().secrets().save(value, account); }
    // Follows the redirect of an authorization address with these items
    // added to the state (and, unless given, the code).
    static void followRedirect(const std::string& auth, std::map<std::string, std::string> items = {});

private:
    std::mutex mutex_;
    std::vector<std::jthread> browsers_;
    std::optional<ConnectorAuth> auth_;
};

}  // namespace tessaloom::testing
