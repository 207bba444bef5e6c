#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

struct HTTPRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Seconds in which no byte moves (connecting included) before the
    // transfer is given up. A slow but living stream is never cut.
    double idleTimeout = 60;
    // A response body beyond this ends the transfer with `bodyTooLarge`.
    std::size_t maxBodyBytes = 64u << 20;
    // Headers besides "Authorization", "Cookie" and "Proxy-Authorization"
    // that identify the user; none of them follows a redirect to another
    // origin.
    std::vector<std::string> credentialHeaders;
    // False for requests that carry secrets a redirect must not move (token
    // requests): the redirect comes back as the answer.
    bool followRedirects = true;
    // True for requests whose redirects may lead to https addresses only;
    // a redirect to anything else comes back as the answer.
    bool httpsRedirectsOnly = false;
    // Each response header as it arrives (name as sent, value trimmed), for
    // callers that read protocol headers; with redirects followed it also
    // sees the headers of the redirect answers.
    std::function<void(std::string_view name, std::string_view value)> onHeader;
};

struct HTTPResponse {
    long status = 0;
    std::string body;
};

// A request that failed before a complete answer arrived. Cancellation is
// not one of these: a cancelled transfer throws `CancellationError`.
class HTTPError : public Error {
public:
    enum class Case {
        transport,            // connection, TLS, time-out, broken transfer
        bodyTooLarge,         // the answer grew past `maxBodyBytes`
        insecureCredentials,  // credentials would travel in clear to a public host
    };
    HTTPError(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {}
    Case kase() const { return case_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;

private:
    Case case_;
    std::string detail_;
};

// The one blocking HTTP client of the system (libcurl). Every call is its own
// transfer; the object keeps no state, so one client serves any number of
// threads at once.
//
// Redirects are followed (at most five), except to another origin (scheme,
// host or port) for a request with a body, and not at all for a request that
// asks so. A redirect to another origin drops every credential header, and credentials are
// sent over plain http only to loopback and private-network peers, where
// self-hosted servers live.
class HTTPClient {
public:
    // Sends the request and reads the whole answer.
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) const;

    // Sends the request and hands the answer's body to `onData` as it
    // arrives, together with the final status. `onData` returning false ends
    // the transfer quietly. Returns the status (0 when nothing was answered).
    using DataHandler = std::function<bool(long status, std::string_view bytes)>;
    long stream(const HTTPRequest& request, const DataHandler& onData, std::stop_token stop = {}) const;

    // True when the address (a host name or numeric IP) is loopback or in a
    // private, link-local or unique-local range.
    static bool isPrivateAddress(std::string_view host);

    // The process-wide client.
    static const HTTPClient& shared();
};

namespace URLText {
// The address with one path component appended: one slash between, a
// trailing slash of the base not doubled, the query kept.
std::string appendingPath(std::string_view url, std::string_view component);
// The address with one query item added (name and value percent-encoded).
std::string addingQueryItem(std::string_view url, std::string_view name, std::string_view value);
// Percent-encodes everything but letters, digits and "-._~".
std::string percentEncoded(std::string_view text);
// "a=1&b=2" from pairs, each side percent-encoded.
std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs);
// True for an absolute http or https address with a host.
bool isWebAddress(std::string_view url);
}  // namespace URLText

}  // namespace tessaloom
