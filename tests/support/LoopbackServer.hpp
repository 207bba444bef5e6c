#pragma once
// A real HTTP server on 127.0.0.1 (a port of its own) that stands in for an
// outside service in tests. Handlers run on the server's threads; every
// request is recorded.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

struct LoopRequest {
    std::string method;
    std::string path;
    std::string query;                          // raw, without "?"
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
};

// Writes one piece of a streamed body; false when the client has gone.
using ChunkWriter = std::function<bool(std::string_view)>;

struct LoopResponse {
    LoopResponse(int status = 200, std::string body = {}, std::string contentType = "application/json")
        : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;
    // When set, the body is streamed: the function writes its pieces and
    // returns true to end the body normally, false to cut the connection.
    std::function<bool(const ChunkWriter&)> stream;
};

class LoopbackServer {
public:
    using Handler = std::function<LoopResponse(const LoopRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Answers every method on this exact path.
    void on(const std::string& path, Handler handler);
    // "http://127.0.0.1:<port>"
    std::string url() const;
    int port() const { return port_; }

    std::vector<LoopRequest> requests() const;
    std::vector<LoopRequest> requests(const std::string& path) const;
    std::size_t count(const std::string& path) const { return requests(path).size(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace tessaloom::testing
