#pragma once
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaloom {

// The secret service could not answer: it is locked (the user did not unlock
// it when asked), cannot be reached at all, or did not answer in time. What it holds is unknown, not
// absent: nothing may be erased or rewritten on the strength of such a read.
// The text is Korean, for the screens.
class SecretVaultError : public std::runtime_error {
public:
    enum class Kind { unavailable, locked, notAnswering };
    explicit SecretVaultError(const std::string& message, Kind kind = Kind::unavailable)
        : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Where API keys live: never in a settings file or a log.
class SecretVault {
public:
    virtual ~SecretVault() = default;
    // The stored secret, or none when nothing is stored under the name.
    // Throws SecretVaultError when the store cannot answer.
    virtual std::optional<std::string> read(const std::string& name) = 0;
    virtual void store(const std::string& name, const std::string& secret) = 0;
    virtual void erase(const std::string& name) = 0;
};

// The desktop's Secret Service (gnome-keyring, KWallet…) over D-Bus, the
// items under one service name with the key's name as their "account". A
// locked keyring is asked to unlock (the desktop prompts the user); one that
// stays locked is reported as such. No call waits longer than `answerTime`
// (an unlock prompt included): a service that has not answered by then is
// reported as not answering, and its call is cancelled.
class SecretServiceVault : public SecretVault {
public:
    static constexpr const char* kServiceName = "com.ombrik.app.chat";
    static constexpr std::chrono::milliseconds kAnswerTime{30000};
    explicit SecretServiceVault(std::string service = kServiceName,
                                std::chrono::milliseconds answerTime = kAnswerTime);

    std::optional<std::string> read(const std::string& name) override;
    void store(const std::string& name, const std::string& secret) override;
    void erase(const std::string& name) override;

private:
    std::string service_;
    std::chrono::milliseconds answerTime_;
};

}  // namespace tessaloom
