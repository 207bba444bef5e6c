#pragma once
// A secret vault in memory that can stand for the desktop's keyring in its
// failing states: `works` false refuses every request like a desktop without
// a secret service, `locked` like a keyring the user did not unlock.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <map>
#include <string>

namespace tessaloom::testing {

class MemoryVault : public SecretVault {
public:
    explicit MemoryVault(bool works = true) : works(works) {}
    std::optional<std::string> read(const std::string& name) override {
        WaitCheck::mayWait("keyring");
        check();
        auto it = items.find(name);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    void store(const std::string& name, const std::string& secret) override {
        WaitCheck::mayWait("keyring");
        check();
        items[name] = secret;
    }
    void erase(const std::string& name) override {
        WaitCheck::mayWait("keyring");
        check();
        items.erase(name);
    }

    std::map<std::string, std::string> items;
    bool works;
    bool locked = false;

private:
    void check() const {
        if (locked) throw SecretVaultError("키링이 잠겨 있어", SecretVaultError::Kind::locked);
        if (!works) throw SecretVaultError("The name org.freedesktop.secrets was not provided");
    }
};

}  // namespace tessaloom::testing
