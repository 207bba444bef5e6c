#include "TessaloomCore/Connectors/LoopbackOAuth.hpp"

#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tessaloom {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kRequestLimit = 8192;
// Connections read at once; a browser opens a few (the page, its icon).
constexpr std::size_t kPendingLimit = 16;
constexpr const char* kRefused = "OAuth 승인 또는 상태 확인에 실패했습니다.";
constexpr const char* kAcceptedPage = "<h2>승인을 받았습니다. 연결 결과는 OMBRIK 앱에서 확인하세요.</h2>";
constexpr const char* kRefusedPage = "<h2>승인이 완료되지 않았습니다. OMBRIK에서 다시 시도하세요.</h2>";

int millisUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

void answer(int connection, bool accepted) {
    const std::string body = accepted ? kAcceptedPage : kRefusedPage;
    const std::string reply = fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        accepted ? "200 OK" : "400 Bad Request", body.size(), body);
    (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
}

struct Query {
    std::vector<std::string> states, codes;
    std::optional<std::string> error;
};

// What a redirect target's query says; names and values percent-decoded.
Query queryOf(const std::string& target) {
    Query q;
    const auto parts = URLParts::parse("http://127.0.0.1" + target);
    if (!parts) return q;
    for (const auto& item : parts->queryItems()) {
        const auto name = percentDecoded(item.name);
        if (!name) continue;
        const std::string value = item.value ? percentDecoded(*item.value).value_or("\x01") : "";
        if (*name == "state") q.states.push_back(value);
        else if (*name == "code") q.codes.push_back(value);
        else if (*name == "error" && !q.error) q.error = value;
    }
    return q;
}

}  // namespace

LoopbackOAuth::LoopbackOAuth(Options options) : options_(options) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener_ < 0 || wake_ < 0) {
        closeAll();
        if (wake_ >= 0) ::close(wake_);
        throw ChatToolError::unavailable("OAuth 콜백을 시작하지 못했습니다.");
    }
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeAll();
        ::close(wake_);
        const std::string port = std::to_string(options_.port);
        throw ChatToolError::unavailable("OAuth 콜백 포트 " + port + KoreanParticle::after(port, KoreanParticle::Kind::object) +
                                         " 열 수 없습니다.");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackOAuth::~LoopbackOAuth() {
    closeAll();
    if (wake_ >= 0) ::close(wake_);
}

// The wake-up descriptor stays open until the object goes: a stop request
// may still write to it while receive() unwinds.
void LoopbackOAuth::closeAll() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::string LoopbackOAuth::redirectURI() const { return fmt::format("http://127.0.0.1:{}/callback", port_); }

std::string LoopbackOAuth::receive(const std::string& state, std::stop_token stop) {
    if (listener_ < 0) throw ChatToolError::unavailable("OAuth 콜백을 시작하지 못했습니다.");
    const int wake = wake_;
    std::stop_callback onStop(stop, [wake] {
        const std::uint64_t one = 1;
        (void)::write(wake, &one, sizeof one);
    });

    // Connections are read side by side, each until its headers end, its
    // limit is reached or its own time is up, so a client that connects and
    // says nothing holds up no other; none outlives the sign-in's deadline.
    struct Pending {
        int fd;
        std::string request;
        SteadyClock::time_point deadline;
    };
    std::vector<Pending> pending;
    struct Closer {
        std::vector<Pending>& pending;
        ~Closer() {
            for (const auto& p : pending) ::close(p.fd);
        }
    } closer{pending};
    const auto cancelled = [&] {
        closeAll();
        throw CancellationError();
    };
    const auto timedOut = [&] {
        closeAll();
        throw ChatToolError::unavailable("OAuth 승인 시간이 지났습니다. 다시 연결하세요.");
    };
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(s));
    };
    const auto deadline = SteadyClock::now() + seconds(options_.wait);

    // Answers one finished request; the code when it is this sign-in's.
    const auto finish = [&](std::size_t index) -> std::optional<std::string> {
        const int connection = pending[index].fd;
        const std::string text = Text::sanitizedUTF8(pending[index].request);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
        const std::string line = text.substr(0, text.find("\r\n"));
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t space = std::min(line.find(' ', at), line.size());
            if (space > at) pieces.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        const std::string target = pieces.size() >= 2 ? pieces[1] : "";
        const Query q = line.starts_with("GET ") && target.starts_with("/callback?") ? queryOf(target) : Query{};
        const bool ours = q.states.size() == 1 && q.states.front() == state;
        if (!ours) {
            answer(connection, false);
            ::close(connection);
            return std::nullopt;
        }
        const bool accepted = !q.error && q.codes.size() == 1 && !q.codes.front().empty();
        answer(connection, accepted);
        ::close(connection);
        closeAll();
        if (!accepted) throw OAuthError(kRefused, q.error.value_or(""));
        return q.codes.front();
    };

    for (;;) {
        if (stop.stop_requested()) cancelled();
        const auto now = SteadyClock::now();
        if (now >= deadline) timedOut();
        // A request whose time is up is judged by what arrived.
        for (std::size_t i = 0; i < pending.size();) {
            if (pending[i].deadline > now) {
                ++i;
                continue;
            }
            if (auto code = finish(i)) return *code;
        }

        std::vector<pollfd> waits = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        auto next = deadline;
        for (const auto& p : pending) {
            waits.push_back({p.fd, POLLIN, 0});
            next = std::min(next, p.deadline);
        }
        const int ready = ::poll(waits.data(), waits.size(), millisUntil(next));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) timedOut();
        if (waits[1].revents) cancelled();

        // Reads first, from the end, so that finishing one keeps the
        // indices of those before it.
        for (std::size_t i = pending.size(); i-- > 0;) {
            if (!waits[i + 2].revents) continue;
            auto& p = pending[i];
            char buffer[4096];
            const ssize_t n = ::recv(p.fd, buffer, std::min(sizeof buffer, kRequestLimit - p.request.size()), 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) p.request.append(buffer, static_cast<std::size_t>(n));
            const bool complete = n <= 0 || p.request.size() >= kRequestLimit ||
                                  p.request.find("\r\n\r\n") != std::string::npos;
            if (complete)
                if (auto code = finish(i)) return *code;
        }

        if (waits[0].revents & POLLIN) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
                closeAll();
                throw ChatToolError::unavailable("OAuth 콜백을 받지 못했습니다.");
            }
            // Past the limit the oldest connection is turned away.
            if (pending.size() >= kPendingLimit) {
                answer(pending.front().fd, false);
                ::close(pending.front().fd);
                pending.erase(pending.begin());
            }
            pending.push_back({connection, {}, std::min(deadline, SteadyClock::now() + seconds(options_.readTimeout))});
        }
    }
}

}  // namespace tessaloom
