#pragma once
// A credential source for clients of the ChatGPT backend in tests: hands out
// "tok-1", and "tok-2", "tok-3" … after each rejection.
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::testing {

struct FakeCredentials : CodexCredentialProviding {
    std::mutex mutex;
    int generation = 1;
    std::optional<std::string> accountId = "acct-1";
    std::optional<CodexAuthError> failure;  // thrown by both calls when set
    std::vector<std::string> rejected;

    CodexCredentials credentials(std::stop_token) override {
        std::lock_guard lock(mutex);
        if (failure) throw *failure;
        return {"tok-" + std::to_string(generation), accountId};
    }
    CodexCredentials refreshAfterRejection(const std::string& token, std::stop_token) override {
        std::lock_guard lock(mutex);
        if (failure) throw *failure;
        rejected.push_back(token);
        ++generation;
        return {"tok-" + std::to_string(generation), accountId};
    }
};

}  // namespace tessaloom::testing
