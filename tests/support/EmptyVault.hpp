#pragma once
// A secret vault that holds no key and keeps none: an app state in a test
// never reaches the user's own keyring.
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

namespace tessaloom::testing {

class EmptyVault : public SecretVault {
public:
    std::optional<std::string> read(const std::string&) override {
        WaitCheck::mayWait("keyring");
        return std::nullopt;
    }
    void store(const std::string&, const std::string&) override { WaitCheck::mayWait("keyring"); }
    void erase(const std::string&) override { WaitCheck::mayWait("keyring"); }
};

}  // namespace tessaloom::testing
