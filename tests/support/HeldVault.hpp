#pragma once
// A keyring that holds its answers back: reads (and writes, when asked to)
// wait until the test lets them go, or give up after a while and report it
// as not answering, as the real vault does, so a test can tell whether
// anyone waited for it on the GUI thread.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessaloom::testing {

class HeldVault : public SecretVault {
public:
    explicit HeldVault(bool holdsWrites = false, std::chrono::milliseconds patience = std::chrono::seconds(20))
        : holdsWrites_(holdsWrites), patience_(patience) {}

    std::optional<std::string> read(const std::string& name) override {
        WaitCheck::mayWait("keyring");
        std::unique_lock lock(mutex_);
        ++reads_;
        hold(lock);
        auto it = items_.find(name);
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    void store(const std::string& name, const std::string& secret) override {
        WaitCheck::mayWait("keyring");
        std::unique_lock lock(mutex_);
        if (holdsWrites_) hold(lock);
        items_[name] = secret;
    }
    void erase(const std::string& name) override {
        WaitCheck::mayWait("keyring");
        std::unique_lock lock(mutex_);
        if (holdsWrites_) hold(lock);
        items_.erase(name);
    }

    void keep(const std::string& name, const std::string& secret) {
        std::lock_guard lock(mutex_);
        items_[name] = secret;
    }
    std::optional<std::string> item(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto it = items_.find(name);
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool waitForReads(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return reads_ >= n; });
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    bool gaveUp() {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }

private:
    void hold(std::unique_lock<std::mutex>& lock) {
        changed_.notify_all();
        if (!changed_.wait_for(lock, patience_, [&] { return released_; })) {
            gaveUp_ = true;
            throw SecretVaultError("held keyring", SecretVaultError::Kind::notAnswering);
        }
    }

    bool holdsWrites_;
    std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> items_;
    int reads_ = 0;
    bool released_ = false;
    bool gaveUp_ = false;
};

}  // namespace tessaloom::testing
