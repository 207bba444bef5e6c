#include "TessaloomCore/Connectors/SlackOAuth.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <chrono>
#include <vector>

namespace tessaloom {

std::string SlackOAuth::receive(const std::string& auth, const std::string& state,
                                const std::function<bool(const std::string&)>& openURL, double wait,
                                std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        // A result not yet taken by its caller still counts as in progress.
        if (pending_ || result_) throw ChatToolError::unavailable("Slack 연결 승인이 이미 진행 중입니다.");
        throwIfCancelled(stop);
        pending_ = state;
    }
    if (!openURL || !openURL(auth))
        finish(state, std::make_exception_ptr(ChatToolError::unavailable("Slack 로그인 화면을 열지 못했습니다.")));

    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(wait));
    const bool ended = changed_.wait_until(lock, stop, deadline, [&] { return result_.has_value(); });
    if (!ended && pending_ == state) {
        pending_.reset();
        if (stop.stop_requested())
            result_ = std::make_exception_ptr(CancellationError());
        else
            result_ = std::make_exception_ptr(ChatToolError::unavailable("Slack 승인 시간이 지났습니다. 다시 연결하세요."));
    }
    Result result = std::move(*result_);
    result_.reset();
    if (auto* error = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*error);
    return std::get<std::string>(result);
}

void SlackOAuth::finish(const std::string& state, Result result) {
    std::lock_guard lock(mutex_);
    if (pending_ != state) return;
    pending_.reset();
    result_ = std::move(result);
    changed_.notify_all();
}

bool SlackOAuth::handle(const std::string& url) {
    std::string state;
    {
        std::lock_guard lock(mutex_);
        if (!pending_) return false;
        state = *pending_;
    }
    try {
        const auto code = authorizationCode(url, state);
        if (!code) return false;
        finish(state, *code);
    } catch (const ChatToolError&) {
        finish(state, std::current_exception());
    }
    return true;
}

std::optional<std::string> SlackOAuth::authorizationCode(const std::string& url, const std::string& state) {
    const auto parts = URLParts::parse(url);
    if (!parts || parts->scheme != "ombrik" || parts->host != "oauth" || parts->path != "/slack") return std::nullopt;
    if (parts->port || parts->user || parts->fragment) return std::nullopt;
    std::vector<std::string> states, codes;
    bool error = false;
    for (const auto& item : parts->queryItems()) {
        const auto name = percentDecoded(item.name);
        if (!name) continue;
        const auto value = item.value ? percentDecoded(*item.value) : std::optional<std::string>("");
        if (*name == "state") states.push_back(value.value_or("\x01"));
        else if (*name == "code") codes.push_back(value.value_or(""));
        else if (*name == "error") error = true;
    }
    if (states.size() != 1 || states.front() != state) return std::nullopt;
    if (error) throw ChatToolError::unavailable("Slack 연결 승인이 취소되었습니다. 다시 연결할 수 있어요.");
    if (codes.size() != 1 || codes.front().empty())
        throw ChatToolError::unavailable("Slack 승인 응답을 확인하지 못했습니다. 다시 연결하세요.");
    return codes.front();
}

}  // namespace tessaloom
