#pragma once
#include "TessaloomCore/Chat/RemoteReadConnector.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

// The transport of the MCP sessions and of the connector sign-in: the shared
// HTTP client with redirects refused, so a token or a sign-in code never
// reaches a second address; a 3xx comes back as the answer.
namespace ConnectorHTTP {
long stream(HTTPRequest request, const HTTPClient::DataHandler& onData, std::stop_token stop = {});
HTTPResponse send(HTTPRequest request, std::stop_token stop = {});
}  // namespace ConnectorHTTP

// Reads one JSON-RPC reply to the request `id` out of an answer body, either
// one JSON document or a stream of server-sent events, as it arrives. Throws
// ChatToolError for an error reply, a malformed reply and an answer past
// `kMaxBytes`.
class MCPReplyReader {
public:
    static constexpr std::size_t kMaxBytes = 4'000'000;

    MCPReplyReader(std::string id, bool events) : id_(std::move(id)), events_(events) {}
    // The reply's result as soon as it has arrived; the rest need not be read.
    std::optional<JSONValue::Object> feed(std::string_view bytes);
    // At the end of the body: the reply's result, or the failure that none came.
    JSONValue::Object finish();

private:
    std::optional<JSONValue::Object> endEvent();

    std::string id_;
    bool events_;
    std::size_t read_ = 0;
    std::string buffer_;              // the JSON body, or the line not yet ended
    std::string data_;               // the event's "data:" lines so far, joined
    std::size_t dataLines_ = 0;
};

// One client session with the remote MCP server of a read connector, for one
// job (a tool call, a connection check, a sign-in verification): the
// handshake, the tool listing, and calls of the tools the connector allows.
// Its operations run one at a time.
class RemoteReadSession {
public:
    static constexpr double kRequestTimeout = 45;
    static constexpr std::size_t kMaxTools = 500;
    static constexpr std::size_t kMaxErrorCharacters = 1500;

    RemoteReadSession(RemoteReadConnector connector, std::string token, std::stop_token stop = {});

    // Every tool the server lists, in its order, as it sent them.
    std::vector<JSONValue::Object> tools();
    // The tools the connector allows, in the server's order.
    std::vector<JSONValue::Object> readTools();
    // The "result" of a tools/call of an allowed tool.
    JSONValue::Object call(const std::string& name, const JSONValue::Object& arguments);
    // Whether the server both finds something and reads it with text.
    bool checkSearchAndRead();

    // The text items of a tool result, else its structured content as JSON.
    static std::string text(const JSONValue::Object& result);
    // (title, https url) pairs named in a tool result, first of each url.
    static std::vector<std::pair<std::string, std::string>> references(const JSONValue::Object& result);

private:
    void initialize();
    JSONValue::Object request(const std::string& method, JSONValue::Object params, bool notification);
    bool nonEmptyText(const std::string& tool, JSONValue::Object arguments);
    static std::vector<JSONValue::Object> objects(const JSONValue& value);

    std::recursive_mutex mutex_;
    RemoteReadConnector connector_;
    std::string token_;
    std::optional<std::string> sessionID_;
    std::string protocolVersion_ = "2025-06-18";
    bool initialized_ = false;
    std::stop_token stop_;
};

}  // namespace tessaloom
