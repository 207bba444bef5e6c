#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <exception>

namespace tessaloom {

// The one Slack sign-in that waits for its redirect through the app's own
// address scheme ("ombrik://oauth/slack?…"). The browser starts a second
// copy of the program with the address, which hands it to the running copy;
// only the waiting sign-in's exact state ends the wait.
class SlackOAuth {
public:
    static constexpr const char* kRedirectURI = "ombrik://oauth/slack";

    // Opens `auth` and blocks until the matching redirect, `wait` seconds,
    // the stop request or a browser that cannot be opened. Returns the code.
    // A second call while one waits fails at once.
    std::string receive(const std::string& auth, const std::string& state,
                        const std::function<bool(const std::string&)>& openURL, double wait = 600,
                        std::stop_token stop = {});

    // One address handed to the program. True when it ended the waiting
    // sign-in (the window then comes to the front); anything else is ignored.
    bool handle(const std::string& url);

    // The code of a redirect for this sign-in, none for an address that is
    // not one; throws ChatToolError when Slack reports an error or no code.
    static std::optional<std::string> authorizationCode(const std::string& url, const std::string& state);

private:
    using Result = std::variant<std::string, std::exception_ptr>;
    // Ends the wait of `state` when it is still the one waiting.
    void finish(const std::string& state, Result result);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<std::string> pending_;  // the waiting sign-in's state
    std::optional<Result> result_;
};

}  // namespace tessaloom
