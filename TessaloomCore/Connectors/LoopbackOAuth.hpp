#pragma once
#include "TessaloomCore/LLM/ChatToolError.hpp"

#include <stop_token>
#include <string>

namespace tessaloom {

// The browser's way back from a provider's sign-in page: an HTTP listener on
// 127.0.0.1 that waits for the redirect to /callback carrying this sign-in's
// state. Bound at construction, so the browser is opened only once somebody
// listens; the port is freed when the object goes, or at once on cancel.
class LoopbackOAuth {
public:
    struct Options {
        int port = 8765;            // 0 picks a free port (tests)
        double wait = 600;          // seconds until the sign-in is given up
        double readTimeout = 5;     // seconds a connection may take to send its request
    };

    // Throws ChatToolError when the port cannot be had.
    explicit LoopbackOAuth(Options options);
    LoopbackOAuth() : LoopbackOAuth(Options{}) {}
    ~LoopbackOAuth();
    LoopbackOAuth(const LoopbackOAuth&) = delete;
    LoopbackOAuth& operator=(const LoopbackOAuth&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/callback"
    std::string redirectURI() const;

    // Answers every request with a page and returns the authorization code
    // of the first GET /callback whose one "state" is `state`. Requests for
    // other paths or states (a site icon, a stale tab) are turned away and
    // waiting goes on. The matching redirect fails the sign-in when it
    // carries an error or no single non-empty code. Throws ChatToolError,
    // or CancellationError when `stop` fires (the port is closed first).
    std::string receive(const std::string& state, std::stop_token stop = {});

private:
    void closeAll();

    Options options_;
    int listener_ = -1;
    int wake_ = -1;
    int port_ = 0;
};

// A refusal of a provider's OAuth endpoint or of the redirect that names its
// OAuth error code ("invalid_client", "access_denied", …; empty when none),
// so that a flow can tell a rejected client apart.
class OAuthError : public ChatToolError {
public:
    OAuthError(std::string message, std::string error)
        : ChatToolError(Case::unavailable, std::move(message)), error_(std::move(error)) {}
    const std::string& error() const { return error_; }

private:
    std::string error_;
};

}  // namespace tessaloom
