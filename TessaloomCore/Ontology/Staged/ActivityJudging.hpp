#pragma once
#include <memory>
#include <string>

namespace tessaloom {

class LLMClient;
class ZulChoosing;

// The separate judge the batcher decides rows with: a model that decides all
// rows in one call, the judgement service asked row by row, or the Korean
// message why the configured judge cannot be used.
struct ActivityJudging {
    enum class Kind { gpt, zul, unavailable };

    Kind kind = Kind::unavailable;
    std::shared_ptr<LLMClient> llm;     // with `gpt`
    std::shared_ptr<ZulChoosing> judge; // with `zul`
    std::string message;                // with `unavailable`

    static ActivityJudging gpt(std::shared_ptr<LLMClient> llm) { return {Kind::gpt, std::move(llm), nullptr, {}}; }
    static ActivityJudging zul(std::shared_ptr<ZulChoosing> judge) { return {Kind::zul, nullptr, std::move(judge), {}}; }
    static ActivityJudging unavailable(std::string message) {
        return {Kind::unavailable, nullptr, nullptr, std::move(message)};
    }
};

}  // namespace tessaloom
