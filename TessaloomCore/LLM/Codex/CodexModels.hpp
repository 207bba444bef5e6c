#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

// A model the ChatGPT account may pick.
struct CodexModel {
    std::string slug;                          // sent as the request's model
    std::string displayName;                   // the slug when the server names none
    std::optional<std::string> defaultEffort;  // the server's default reasoning effort

    const std::string& id() const { return slug; }
    bool operator==(const CodexModel&) const = default;
};

struct CodexModelVerification {
    struct Failure {
        CodexModel model;
        std::string message;
        bool operator==(const Failure&) const = default;
    };
    std::vector<CodexModel> models;    // passed, in input order
    std::vector<Failure> failures;     // failed with a reportable error, in input order
    bool isComplete = true;            // false when an account error stopped the checks early
};

struct CodexUsage {
    struct Window {
        double usedPercent = 0;
        std::int64_t windowSeconds = 0;
        double resetAt = 0;

        double remainingPercent() const;
        // "7일", "5시간", "30분"
        std::string label() const;
        bool operator==(const Window&) const = default;
    };
    std::optional<std::string> planType;
    std::optional<Window> primary;
    std::optional<Window> secondary;
    bool operator==(const CodexUsage&) const = default;
};

}  // namespace tessaloom
