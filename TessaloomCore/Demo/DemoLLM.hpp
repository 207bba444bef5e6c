#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <string>
#include <vector>

namespace tessaloom {

// A rule-based stand-in for the model, for developers: it answers a batch
// prompt about the demo day's rows with a plausible row assignment, from
// keyword rules and five canned task profiles, at once and offline. No
// screen or setting builds it.
class DemoLLM : public LLMClient {
public:
    struct Row {
        long long number = 0;
        std::string text;  // application and title, then the snippet lines
        std::string uri;
    };
    struct Profile {
        std::string title;
        std::string type;
        std::vector<std::string> topics;
        std::string summary;
    };

    std::string modelName() const override { return "demo-llm (규칙 기반 가짜)"; }
    // Ignores the system prompt and the tool: every answer has the shape of
    // the batch organizer's row assignment.
    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token stop = {}) override;

    // The answer for a user prompt, as compact JSON with sorted keys.
    static std::string answer(const std::string& userPrompt);
};

}  // namespace tessaloom
