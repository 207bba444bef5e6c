#pragma once
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tessaloom {

// The one owner of the ChatGPT sign-in at run time: device-code sign-in,
// status, sign-out, and credentials for every client of the ChatGPT backend.
//
// Tokens are refreshed when the access token expires within 300 seconds,
// when the set is older than 8 days, or after the backend refused them. All
// callers that need a refresh at the same time share one, which runs on a
// thread of its own under the sign-in file's lock for its whole read,
// decide, refresh and write sequence, so other processes holding the same
// file never refresh twice or overwrite each other.
class CodexAuthManager : public CodexCredentialProviding {
public:
    static constexpr double kExpiryMargin = 300;
    static constexpr double kMaximumAge = 691'200;

    CodexAuthManager(CodexAuthStore store, CodexOAuthClient oauth, Clock clock = systemClock(),
                     CodexOAuthClient::Sleep sleep = CodexOAuthClient::defaultSleep);
    ~CodexAuthManager() override;
    CodexAuthManager(const CodexAuthManager&) = delete;
    CodexAuthManager& operator=(const CodexAuthManager&) = delete;

    // Reads the file anew and reports what it holds.
    CodexAuthStatus status();
    DeviceCode beginDeviceLogin(std::stop_token stop = {});
    // Polls until the user approved the code, then stores the tokens.
    CodexAuthStatus completeDeviceLogin(const DeviceCode& code, std::stop_token stop = {});
    // Signs out. A refresh still running is stopped and can no longer write
    // its tokens back.
    void logout();

    CodexCredentials credentials(std::stop_token stop = {}) override;
    CodexCredentials refreshAfterRejection(const std::string& rejectedAccessToken, std::stop_token stop = {}) override;

private:
    struct RefreshTask;
    CodexTokens refresh(std::optional<std::string> rejectedAccessToken, std::stop_token callerStop);
    CodexTokens refreshBody(const RefreshTask& task, std::stop_token stop);
    void finish(const std::shared_ptr<RefreshTask>& task);
    bool needsRefresh(const CodexTokens& tokens, double now) const;

    const CodexAuthStore store_;
    const CodexOAuthClient oauth_;
    const Clock clock_;
    const CodexOAuthClient::Sleep sleep_;

    std::mutex mutex_;  // guards cached_, refreshing_, worker_ and signingOut_
    std::optional<CodexTokens> cached_;
    // Sign-outs waiting for the file lock to delete the file: until they have,
    // the file still holds the old sign-in and must not be read back.
    int signingOut_ = 0;
    std::shared_ptr<RefreshTask> refreshing_;  // the refresh in flight, shared by all callers
    std::jthread worker_;                      // runs the latest refresh
};

}  // namespace tessaloom
