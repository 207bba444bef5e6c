#include "TessaloomCollectors/Wayland/wlroots/SwayIPC.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>

namespace tessaloom::Wayland {
namespace {

constexpr std::uint32_t kGetTree = 4;
// A window takes about a kilobyte of sway's tree: two megabytes hold some two
// thousand windows. A longer answer is not a window list, and the collectors
// would read it at every window lookup.
constexpr std::size_t kMaxReply = 2 << 20;
// For the whole exchange, however the answer is cut into pieces: a socket
// that answers a byte at a time must not hold the collectors.
constexpr std::chrono::milliseconds kCallTimeout{2000};
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// sway's own trees nest a few levels deep. A reply nested deeper than this
// is not one: its reading stops there and it gives no window, without
// costing anything for the levels past it.
constexpr std::size_t kMaxNesting = 128;

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or the deadline has passed.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool sendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a get_tree answer in one pass and keeps of each node what a window's
// record needs; no tree is built. Values of another type than expected count
// as absent: the answer is another program's.
class TreeReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<SwayIPC::Node> windows;

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override {
        return value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())
                   ? scalar(static_cast<std::int64_t>(value))
                   : scalar(static_cast<double>(value));
    }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(&value); }
    bool binary(binary_t&) override { return scalar(nullptr); }

    bool key(string_t& name) override {
        if (skipped_ > 0) return true;
        Frame& frame = frames_.back();
        frame.key = Key::other;
        for (const auto& [text, key] : kKeys) {
            if (name != text) continue;
            frame.key = key;
            break;
        }
        return true;
    }

    bool start_object(std::size_t) override {
        if (skipped_ > 0 || frames_.empty()) return enter(skipped_ > 0 ? Role::other : Role::node);
        const Frame& parent = frames_.back();
        if (parent.role == Role::children) return enter(Role::node);
        if (parent.role == Role::node && parent.key == Key::rect) return enter(Role::rect);
        if (parent.role == Role::node && parent.key == Key::windowProperties) return enter(Role::properties);
        return enter(Role::other);
    }

    bool end_object() override {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.role == Role::node) {
            endNode(frame);
            return true;
        }
        if (frames_.empty()) return true;
        Frame& node = frames_.back();
        if (frame.role == Role::rect) node.window.frame = frame.window.frame;
        if (frame.role == Role::properties) {
            node.window.wmClass = std::move(frame.window.wmClass);
            node.window.wmInstance = std::move(frame.window.wmInstance);
        }
        return true;
    }

    bool start_array(std::size_t) override {
        if (skipped_ == 0 && !frames_.empty()) {
            const Frame& parent = frames_.back();
            if (parent.role == Role::node && (parent.key == Key::nodes || parent.key == Key::floatingNodes))
                return enter(Role::children);
        }
        return enter(Role::other);
    }

    bool end_array() override {
        if (skipped_ > 0)
            --skipped_;
        else
            frames_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // What an object or array is to the reader: a node of the tree, a part
    // of one, the list of a node's children, or nothing it keeps.
    enum class Role { other, node, rect, properties, children };
    enum class Key { other, type, name, pid, appId, focused, shell, window, rect, windowProperties, nodes,
                     floatingNodes, x, y, width, height, wmClass, instance };
    static constexpr std::pair<std::string_view, Key> kKeys[] = {
        {"type", Key::type},
        {"name", Key::name},
        {"pid", Key::pid},
        {"app_id", Key::appId},
        {"focused", Key::focused},
        {"shell", Key::shell},
        {"window", Key::window},
        {"rect", Key::rect},
        {"window_properties", Key::windowProperties},
        {"nodes", Key::nodes},
        {"floating_nodes", Key::floatingNodes},
        {"x", Key::x},
        {"y", Key::y},
        {"width", Key::width},
        {"height", Key::height},
        {"class", Key::wmClass},
        {"instance", Key::instance},
    };

    struct Frame {
        Role role = Role::other;
        Key key = Key::other;   // of the value being read
        std::size_t first = 0;  // the windows recorded before the node began
        // What a node says of itself so far; a rect or properties frame
        // fills in its part for its node.
        SwayIPC::Node window;
        std::optional<std::string> type, shell;
        std::optional<std::int32_t> pid;
    };

    // Keeps a frame for an object or array the reader takes something from;
    // anything else, and all within it, is only counted through.
    bool enter(Role role) {
        if (frames_.size() + skipped_ >= kMaxNesting) return false;
        if (role == Role::other) {
            ++skipped_;
            return true;
        }
        Frame frame;
        frame.role = role;
        frame.first = windows.size();
        frames_.push_back(std::move(frame));
        return true;
    }

    using Scalar = std::variant<std::nullptr_t, bool, std::int64_t, double, string_t*>;

    static std::optional<std::string> text(const Scalar& value) {
        const auto* s = std::get_if<string_t*>(&value);
        if (!s || (*s)->empty()) return std::nullopt;
        return std::move(**s);
    }

    static double number(const Scalar& value) {
        if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
        if (const auto* d = std::get_if<double>(&value)) return *d;
        return 0.0;
    }

    bool scalar(Scalar value) {
        if (skipped_ > 0 || frames_.empty()) return true;
        Frame& frame = frames_.back();
        Rect& rect = frame.window.frame;
        switch (frame.role) {
            case Role::rect:
                if (frame.key == Key::x) rect.x = number(value);
                if (frame.key == Key::y) rect.y = number(value);
                if (frame.key == Key::width) rect.width = number(value);
                if (frame.key == Key::height) rect.height = number(value);
                break;
            case Role::properties:
                if (frame.key == Key::wmClass) frame.window.wmClass = text(value);
                if (frame.key == Key::instance) frame.window.wmInstance = text(value);
                break;
            case Role::node: {
                const auto* flag = std::get_if<bool>(&value);
                const auto* integer = std::get_if<std::int64_t>(&value);
                if (frame.key == Key::type) frame.type = text(value);
                if (frame.key == Key::name) frame.window.title = text(value);
                if (frame.key == Key::appId) frame.window.appId = text(value);
                if (frame.key == Key::shell) frame.shell = text(value);
                if (frame.key == Key::focused) frame.window.focused = flag && *flag;
                if (frame.key == Key::window) {
                    frame.window.xWindow.reset();
                    if (integer && *integer > 0 && *integer <= std::numeric_limits<std::uint32_t>::max())
                        frame.window.xWindow = static_cast<std::uint32_t>(*integer);
                }
                if (frame.key == Key::pid) {
                    frame.pid.reset();
                    if (integer && *integer >= std::numeric_limits<std::int32_t>::min() &&
                        *integer <= std::numeric_limits<std::int32_t>::max())
                        frame.pid = static_cast<std::int32_t>(*integer);
                }
                break;
            }
            case Role::children:
            case Role::other:
                break;
        }
        return true;
    }

    void endNode(Frame& frame) {
        if (!frame.pid || frame.type == "root") return;
        SwayIPC::Node window = std::move(frame.window);
        window.pid = *frame.pid;
        window.xwayland = frame.shell == "xwayland";
        // Before the windows within it, as the tree lists them.
        windows.insert(windows.begin() + static_cast<std::ptrdiff_t>(frame.first), std::move(window));
    }

    std::vector<Frame> frames_;
    std::size_t skipped_ = 0;  // levels open within a value the reader keeps nothing of
};

}  // namespace

std::optional<SwayIPC> SwayIPC::fromEnvironment() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    return SwayIPC(path);
}

std::optional<std::string> SwayIPC::request(std::uint32_t type, const std::string& payload) const {
    const auto deadline = Clock::now() + kCallTimeout;
    sockaddr_un address{};
    if (path_.empty() || path_.size() >= sizeof address.sun_path) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> reply;
    // A local socket connects at once or not at all (its queue is full).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string message(kMagic, sizeof kMagic);
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
        message.append(reinterpret_cast<const char*>(header), sizeof header);
        message += payload;
        char head[sizeof kMagic + 8];
        if (sendAll(fd, message.data(), message.size(), deadline) &&
            receiveAll(fd, head, sizeof head, deadline) && std::memcmp(head, kMagic, sizeof kMagic) == 0) {
            std::uint32_t length = 0;
            std::memcpy(&length, head + sizeof kMagic, sizeof length);
            if (length <= kMaxReply) {
                std::string body(length, '\0');
                if (receiveAll(fd, body.data(), body.size(), deadline)) reply = std::move(body);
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
    TreeReader reader;
    // sway passes titles on as programs set them, in whatever bytes: a name
    // that is not UTF-8 reads with U+FFFD rather than costing every window.
    const bool parsed = Text::isValidUTF8(json) ? nlohmann::json::sax_parse(json, &reader)
                                                : nlohmann::json::sax_parse(Text::sanitizedUTF8(json), &reader);
    if (!parsed) return {};
    return std::move(reader.windows);
}

}  // namespace tessaloom::Wayland
