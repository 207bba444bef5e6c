#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tessaloom::Wayland {
namespace {

constexpr std::uint32_t kGetTree = 4;
constexpr std::size_t kMaxReply = 16 << 20;
constexpr int kTimeoutMs = 1000;
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kTimeoutMs) <= 0) return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> optionalString(const nlohmann::json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_string()) return std::nullopt;
    std::string value = it->get<std::string>();
    if (value.empty()) return std::nullopt;
    return value;
}

// Values of another type than expected count as absent: the reply is
// another program's.
double number(const nlohmann::json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flag(const nlohmann::json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_boolean() && it->get<bool>();
}

Rect rectOf(const nlohmann::json& node) {
    const auto rect = node.find("rect");
    if (rect == node.end() || !rect->is_object()) return {};
    return Rect{number(*rect, "x"), number(*rect, "y"), number(*rect, "width"), number(*rect, "height")};
}

struct Place {
    std::optional<std::string> outputName;
    Rect outputFrame;
    bool floating = false;
};

void collect(const nlohmann::json& node, std::vector<SwayIPC::Node>& out, Place place, int depth) {
    if (!node.is_object() || depth > 64) return;
    if (optionalString(node, "type") == "output") place = Place{optionalString(node, "name"), rectOf(node), false};
    const auto pid = node.find("pid");
    if (pid != node.end() && pid->is_number_integer() && optionalString(node, "type") != "root") {
        SwayIPC::Node window;
        window.pid = pid->get<std::int32_t>();
        window.appId = optionalString(node, "app_id");
        window.title = optionalString(node, "name");
        window.focused = flag(node, "focused");
        window.visible = flag(node, "visible");
        window.floating = place.floating || optionalString(node, "type") == "floating_con";
        window.xwayland = optionalString(node, "shell") == "xwayland";
        if (const auto props = node.find("window_properties"); props != node.end() && props->is_object()) {
            window.wmClass = optionalString(*props, "class");
            window.wmInstance = optionalString(*props, "instance");
        }
        window.frame = rectOf(node);
        window.outputName = place.outputName;
        window.outputFrame = place.outputFrame;
        out.push_back(std::move(window));
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        const auto children = node.find(key);
        if (children == node.end() || !children->is_array()) continue;
        Place inner = place;
        inner.floating = place.floating || std::string_view(key) == "floating_nodes";
        for (const auto& child : *children) collect(child, out, inner, depth + 1);
    }
}

}  // namespace

std::optional<SwayIPC> SwayIPC::fromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    return SwayIPC(path);
}

std::optional<std::string> SwayIPC::request(std::uint32_t type, const std::string& payload) const {
    sockaddr_un address{};
    if (path_.empty() || path_.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> reply;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string message(kMagic, sizeof kMagic);
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
        message.append(reinterpret_cast<const char*>(header), sizeof header);
        message += payload;
        char head[sizeof kMagic + 8];
        if (sendAll(fd, message.data(), message.size()) && receiveAll(fd, head, sizeof head) &&
            std::memcmp(head, kMagic, sizeof kMagic) == 0) {
            std::uint32_t length = 0;
            std::memcpy(&length, head + sizeof kMagic, sizeof length);
            if (length <= kMaxReply) {
                std::string body(length, '\0');
                if (receiveAll(fd, body.data(), body.size())) reply = std::move(body);
            }
        }
    }
    ::close(fd);
    return reply;
}

std::vector<SwayIPC::Node> SwayIPC::windows() const {
    const auto tree = request(kGetTree, {});
    if (!tree) return {};
    return parseTree(*tree);
}

std::vector<SwayIPC::Node> SwayIPC::parseTree(const std::string& json) {
    std::vector<Node> out;
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (!root.is_discarded()) collect(root, out, {}, 0);
    return out;
}

}  // namespace tessaloom::Wayland
