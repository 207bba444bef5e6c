#pragma once
// A scripted tool-calling model for the graph upkeep tests: answers each
// forced call with the next recorded arguments and records the calls.
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <deque>
#include <string>
#include <vector>

namespace tessaloom::testing {
namespace {

class UpkeepModel : public LLMClient {
public:
    struct Call {
        std::string system;
        std::string user;
        std::string tool;
    };
    explicit UpkeepModel(std::vector<std::string> answers = {}) : answers_(answers.begin(), answers.end()) {}

    std::string modelName() const override { return "scripted-model"; }
    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token = {}) override {
        calls.push_back(Call{system, user, tool.name});
        if (answers_.empty()) throw LLMError::backend("no scripted answer left");
        std::string args = answers_.front();
        answers_.pop_front();
        return LLMResult{args, "answered-model", 1, 1, "raw:" + args};
    }

    std::vector<Call> calls;

private:
    std::deque<std::string> answers_;
};

}  // namespace
}  // namespace tessaloom::testing
