#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <condition_variable>
#include <exception>

namespace tessaloom {

struct CodexAuthManager::RefreshTask {
    std::optional<CodexTokens> snapshot;  // what the manager held when the refresh began
    std::optional<std::string> rejected;

    std::mutex mutex;  // guards the outcome
    std::condition_variable_any done;
    bool finished = false;
    std::optional<CodexTokens> result;
    std::exception_ptr error;
};

CodexAuthManager::CodexAuthManager(CodexAuthStore store, CodexOAuthClient oauth, Clock clock,
                                   CodexOAuthClient::Sleep sleep)
    : store_(std::move(store)), oauth_(std::move(oauth)), clock_(std::move(clock)), sleep_(std::move(sleep)) {}

CodexAuthManager::~CodexAuthManager() {
    std::jthread worker;
    {
        std::lock_guard lock(mutex_);
        worker = std::move(worker_);
    }
    worker.request_stop();
}

CodexAuthStatus CodexAuthManager::status() {
    std::lock_guard lock(mutex_);
    cached_ = signingOut_ ? std::nullopt : store_.load();
    if (!cached_) return CodexAuthStatus::loggedOut();
    return CodexAuthStatus{true, cached_->email(), cached_->planType(), cached_->accessTokenExpiry()};
}

DeviceCode CodexAuthManager::beginDeviceLogin(std::stop_token stop) { return oauth_.requestDeviceCode(clock_(), stop); }

CodexAuthStatus CodexAuthManager::completeDeviceLogin(const DeviceCode& code, std::stop_token stop) {
    const CodexTokens tokens = oauth_.waitForTokens(code, clock_, sleep_, stop);
    {
        std::lock_guard lock(mutex_);
        // A refresh of the previous sign-in must not overwrite the new one.
        if (refreshing_) worker_.request_stop();
        refreshing_.reset();
    }
    store_.withExclusiveLock([&] { store_.save(tokens); });
    {
        std::lock_guard lock(mutex_);
        cached_ = tokens;
    }
    return status();
}

void CodexAuthManager::logout() {
    {
        std::lock_guard lock(mutex_);
        if (refreshing_) worker_.request_stop();
        refreshing_.reset();
        cached_.reset();
        ++signingOut_;
    }
    struct Done {
        CodexAuthManager& m;
        ~Done() {
            std::lock_guard lock(m.mutex_);
            --m.signingOut_;
        }
    } done{*this};
    // Under the lock: a refresh that already holds it finishes first and its
    // file goes; one that comes later sees its stop before it writes.
    store_.withExclusiveLock([&] { store_.clear(); });
}

bool CodexAuthManager::needsRefresh(const CodexTokens& tokens, double now) const {
    const auto expiry = tokens.accessTokenExpiry();
    const bool expiring = expiry && *expiry - now < kExpiryMargin;
    const bool stale = tokens.lastRefresh > 0 && now - tokens.lastRefresh > kMaximumAge;
    return expiring || stale;
}

CodexCredentials CodexAuthManager::credentials(std::stop_token stop) {
    CodexTokens tokens;
    {
        std::lock_guard lock(mutex_);
        if (!cached_ && !signingOut_) cached_ = store_.load();
        if (!cached_) throw CodexAuthError(CodexAuthError::Case::notLoggedIn);
        tokens = *cached_;
    }
    if (needsRefresh(tokens, clock_())) tokens = refresh(std::nullopt, stop);
    return CodexCredentials{tokens.accessToken, tokens.accountId()};
}

CodexCredentials CodexAuthManager::refreshAfterRejection(const std::string& rejectedAccessToken, std::stop_token stop) {
    const CodexTokens tokens = refresh(rejectedAccessToken, stop);
    return CodexCredentials{tokens.accessToken, tokens.accountId()};
}

CodexTokens CodexAuthManager::refresh(std::optional<std::string> rejectedAccessToken, std::stop_token callerStop) {
    std::shared_ptr<RefreshTask> task;
    std::jthread previous;
    {
        std::lock_guard lock(mutex_);
        if (signingOut_) throw CodexAuthError(CodexAuthError::Case::notLoggedIn);
        if (!refreshing_) {
            auto fresh = std::make_shared<RefreshTask>();
            fresh->snapshot = cached_;
            fresh->rejected = std::move(rejectedAccessToken);
            refreshing_ = fresh;
            previous = std::move(worker_);  // finished or stopped; joined below, outside the lock
            worker_ = std::jthread([this, fresh](std::stop_token stop) {
                try {
                    fresh->result = refreshBody(*fresh, stop);
                } catch (...) {
                    fresh->error = std::current_exception();
                }
                finish(fresh);
            });
        }
        task = refreshing_;
    }
    previous = {};

    // Leaving early only stops this caller's wait; the refresh goes on for
    // the others.
    std::unique_lock lock(task->mutex);
    if (!task->done.wait(lock, callerStop, [&] { return task->finished; })) throw CancellationError();
    if (task->error) std::rethrow_exception(task->error);
    return *task->result;
}

void CodexAuthManager::finish(const std::shared_ptr<RefreshTask>& task) {
    {
        std::lock_guard lock(mutex_);
        if (refreshing_ == task) {  // not superseded by a sign-out or a new sign-in
            refreshing_.reset();
            if (task->result) {
                cached_ = task->result;
            } else {
                try {
                    std::rethrow_exception(task->error);
                } catch (const CodexAuthError& e) {
                    if (e.kase() == CodexAuthError::Case::reloginRequired) {
                        cached_.reset();
                        try {
                            store_.clear();
                        } catch (const std::exception&) {
                        }
                    }
                } catch (...) {
                }
            }
        }
    }
    std::lock_guard lock(task->mutex);
    task->finished = true;
    task->done.notify_all();
}

CodexTokens CodexAuthManager::refreshBody(const RefreshTask& task, std::stop_token stop) {
    return store_.withExclusiveLock(
        [&]() -> CodexTokens {
            throwIfCancelled(stop);
            std::optional<CodexTokens> current = store_.load();
            // Tokens kept only in memory after a failed save are newer than
            // the file; the file must not take them back.
            if (!current || (task.snapshot && task.snapshot->lastRefresh > current->lastRefresh)) current = task.snapshot;
            if (!current) throw CodexAuthError(CodexAuthError::Case::notLoggedIn);

            const double now = clock_();
            bool refresh = needsRefresh(*current, now);
            if (task.rejected) {
                refresh = refresh || current->accessToken == *task.rejected ||
                          (task.snapshot && current->refreshToken == task.snapshot->refreshToken);
            }
            if (!refresh) return *current;

            const CodexTokens next = oauth_.refresh(*current, now, stop);
            if (stop.stop_requested()) throw CodexAuthError(CodexAuthError::Case::cancelled);
            try {
                store_.save(next);
            } catch (const std::exception& e) {
                // The issuer may have retired the old refresh token already:
                // the new set stays in use from memory and is written again
                // by the next refresh.
                AppLog::write(std::string("ChatGPT 로그인 정보를 저장하지 못했습니다: ") + e.what());
            }
            return next;
        },
        stop);
}

}  // namespace tessaloom
