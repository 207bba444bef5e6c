#pragma once
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class UserDefaults;

// The model lists last verified for one ChatGPT account. Verifying calls
// every candidate model once, which costs the user's quota, so a launch
// reuses the lists while they are fresh. Another account, or lists older
// than the time to live, read as absent.
struct ModelListCache {
    static constexpr const char* kKey = "tessaloom.codexModelCache";

    struct Entry {
        std::optional<std::vector<CodexModel>> organize;
        std::optional<std::vector<CodexModel>> chat;
    };

    static std::optional<Entry> read(const UserDefaults& defaults, const std::string& account, double now,
                                     double ttl);
    // Keeps the lists given; a list left absent keeps what the entry for the
    // same account held.
    static void write(UserDefaults& defaults, const std::string& account, double now, const Entry& entry);
    static void clear(UserDefaults& defaults);
};

}  // namespace tessaloom
