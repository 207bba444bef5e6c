#pragma once
// A secret vault in memory that can stand for the desktop's keyring in its
// failing states: `works` false refuses every request like a desktop without
// a secret service, `locked` like a keyring the user did not unlock. The
// program asks it from its workers: a test changes it through `keep` and
// reads it through `item` while they may run.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessaloom::testing {

class MemoryVault : public SecretVault {
public:
    explicit MemoryVault(bool works = true) : works(works) {}
    std::optional<std::string> read(const std::string& name) override {
        WaitCheck::mayWait("keyring");
        check();
        return item(name);
    }
    void store(const std::string& name, const std::string& secret) override {
        WaitCheck::mayWait("keyring");
        check();
        keep(name, secret);
    }
    void erase(const std::string& name) override {
        WaitCheck::mayWait("keyring");
        check();
        std::lock_guard lock(mutex_);
        items.erase(name);
    }

    void keep(const std::string& name, const std::string& secret) {
        std::lock_guard lock(mutex_);
        items[name] = secret;
    }
    std::optional<std::string> item(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto it = items.find(name);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }

    // Touched directly only while nothing asks the vault.
    std::map<std::string, std::string> items;
    std::atomic<bool> works;
    std::atomic<bool> locked = false;

private:
    void check() const {
        if (locked) throw SecretVaultError("키링이 잠겨 있어", SecretVaultError::Kind::locked);
        if (!works) throw SecretVaultError("The name org.freedesktop.secrets was not provided");
    }

    std::mutex mutex_;
};

}  // namespace tessaloom::testing
