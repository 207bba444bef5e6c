#pragma once
// A web page of a running program, reached as the web engine's developer
// tools reach it: the program started with QTWEBENGINE_REMOTE_DEBUGGING
// naming a port on this machine lists its pages there, and a page runs the
// scripts sent over its WebSocket. The test reads what a page does from
// outside the program, without any help from the program itself.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace tessaloom::testing {

// A port on 127.0.0.1 that nothing listens on now.
inline int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length) == 0)
        port = ntohs(at.sin_port);
    ::close(s);
    return port;
}

class DevToolsPage {
public:
    // The first page on `port` whose address starts with `address`; none
    // while there is none (the program, or its page, still starting).
    static std::optional<DevToolsPage> open(int port, const std::string& address) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        const auto listed = client.Get("/json/list");
        if (!listed || listed->status != 200) return std::nullopt;
        const auto pages = nlohmann::json::parse(listed->body, nullptr, false);
        if (!pages.is_array()) return std::nullopt;
        for (const auto& page : pages) {
            if (!page.value("url", std::string()).starts_with(address)) continue;
            const std::string socketURL = page.value("webSocketDebuggerUrl", std::string());
            const auto path = socketURL.find('/', std::string("ws://").size());
            if (path == std::string::npos) return std::nullopt;
            DevToolsPage out;
            if (out.connect(port, socketURL.substr(path))) return out;
            return std::nullopt;
        }
        return std::nullopt;
    }

    DevToolsPage(DevToolsPage&& other) noexcept : socket_(std::exchange(other.socket_, -1)), next_(other.next_) {}
    DevToolsPage& operator=(DevToolsPage&& other) noexcept {
        if (this != &other) {
            if (socket_ >= 0) ::close(socket_);
            socket_ = std::exchange(other.socket_, -1);
            next_ = other.next_;
        }
        return *this;
    }
    DevToolsPage(const DevToolsPage&) = delete;
    ~DevToolsPage() {
        if (socket_ >= 0) ::close(socket_);
    }

    // The value of `script` run in the page, as JSON; none when the page
    // did not answer or the script threw.
    std::optional<nlohmann::json> evaluate(const std::string& script) {
        const int id = next_++;
        const nlohmann::json call{{"id", id},
                                  {"method", "Runtime.evaluate"},
                                  {"params", {{"expression", script}, {"returnByValue", true}}}};
        if (!send(call.dump())) return std::nullopt;
        // Answers come in order; events of domains this client never
        // enabled do not come at all.
        while (const auto message = receive()) {
            const auto reply = nlohmann::json::parse(*message, nullptr, false);
            if (!reply.is_object() || reply.value("id", -1) != id) continue;
            const auto& result = reply["result"];
            if (!result.is_object() || result.contains("exceptionDetails")) return std::nullopt;
            return result["result"].value("value", nlohmann::json());
        }
        return std::nullopt;
    }

private:
    DevToolsPage() = default;

    bool connect(int port, const std::string& path) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{30, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return false;
        const std::string hello = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (!sendAll(hello)) return false;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            char c;
            if (::recv(socket_, &c, 1, 0) != 1) return false;
            head += c;
        }
        return head.starts_with("HTTP/1.1 101");
    }

    bool sendAll(const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const auto n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool receiveAll(std::string& into, std::size_t n) {
        into.resize(n);
        for (std::size_t got = 0; got < n;) {
            const auto r = ::recv(socket_, into.data() + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    // One text message, masked as a client's must be.
    bool send(const std::string& text) {
        std::string frame(1, static_cast<char>(0x81));
        const std::size_t n = text.size();
        if (n < 126) {
            frame += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(n >> 8);
            frame += static_cast<char>(n & 0xff);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
        }
        std::mt19937 random(std::random_device{}());
        char mask[4];
        for (char& m : mask) m = static_cast<char>(random());
        frame.append(mask, 4);
        for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
        return sendAll(frame);
    }

    // The next whole message, its fragments joined; none when the socket
    // closed or stayed silent past its time.
    std::optional<std::string> receive() {
        std::string message;
        for (;;) {
            std::string head;
            if (!receiveAll(head, 2)) return std::nullopt;
            const bool final = head[0] & 0x80;
            const int opcode = head[0] & 0x0f;
            std::uint64_t n = head[1] & 0x7f;
            std::string more;
            if (n == 126 || n == 127) {
                if (!receiveAll(more, n == 126 ? 2 : 8)) return std::nullopt;
                n = 0;
                for (char c : more) n = n << 8 | static_cast<unsigned char>(c);
            }
            std::string payload;
            if (!receiveAll(payload, n)) return std::nullopt;
            if (opcode == 0x8) return std::nullopt;  // closed
            if (opcode == 0x9 || opcode == 0xA) continue;  // ping, pong
            message += payload;
            if (final) return message;
        }
    }

    int socket_ = -1;
    int next_ = 1;
};

}  // namespace tessaloom::testing
