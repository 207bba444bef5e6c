#pragma once
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace tessaloom {

// One Codex app-server child process and the JSON-RPC lines exchanged with
// it: one compact JSON object per line each way, no "jsonrpc" member,
// request ids 1, 2, 3 … per connection.
//
// The child runs with a private, empty Codex home of its own, which is also
// its working folder. Destroying the connection ends the child (terminate,
// then kill after a grace), reaps it and removes the folder, so no process or
// folder outlives the call that made it.
class CodexServerConnection {
public:
    // Finds the program and makes the folder; launches nothing. Throws
    // ChatToolError when there is no program, filesystem_error for the folder.
    explicit CodexServerConnection(std::chrono::milliseconds requestTimeout = std::chrono::seconds(60));
    ~CodexServerConnection();
    CodexServerConnection(const CodexServerConnection&) = delete;
    CodexServerConnection& operator=(const CodexServerConnection&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    // Launches the child. CancellationError when already closed.
    void start();
    // Sends a request and waits, at most the request timeout, for the
    // response with its id; returns its "result" object. Every other message
    // read meanwhile goes to `pending`, in order.
    JSONValue::Object request(const std::string& method, const JSONValue::Object& params, std::stop_token stop = {});
    // Writes one message (a notification or a reply).
    void send(const JSONValue::Object& message);
    // The next line of output (empty lines skipped), or nothing once the
    // output has ended or the connection was closed.
    std::optional<std::string> readLine(std::stop_token stop = {});
    // Closes the child's input and asks it to end; a read in progress ends at
    // once. Safe from any thread, any number of times.
    void close();

    // The command line after the program name.
    static std::vector<std::string> arguments();

    std::deque<JSONValue::Object> pending;

private:
    std::filesystem::path executable_;
    std::filesystem::path directory_;
    std::chrono::milliseconds requestTimeout_;
    std::unique_ptr<ChildProcess> process_;
    long long requestID_ = 0;

    std::mutex lock_;  // guards closed_ and the launch
    bool closed_ = false;
};

}  // namespace tessaloom
