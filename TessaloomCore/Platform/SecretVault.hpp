#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaloom {

// The secret service could not be reached or refused the request; the text
// says why, for the settings screen.
class SecretVaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
// items under one service name with the key's name as their "account".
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
