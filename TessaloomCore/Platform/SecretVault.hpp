#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaloom {

// The secret service could not answer: it is locked (the user did not unlock
// it when asked) or cannot be reached at all. What it holds is unknown, not
// absent: nothing may be erased or rewritten on the strength of such a read.
// The text is Korean, for the screens.
class SecretVaultError : public std::runtime_error {
public:
    enum class Kind { unavailable, locked };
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
// stays locked is reported as such.
class SecretServiceVault : public SecretVault {
public:
    static constexpr const char* kServiceName = "com.ombrik.app.chat";
    explicit SecretServiceVault(std::string service = kServiceName);

    std::optional<std::string> read(const std::string& name) override;
    void store(const std::string& name, const std::string& secret) override;
    void erase(const std::string& name) override;

private:
    std::string service_;
};

}  // namespace tessaloom
