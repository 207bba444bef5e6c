#pragma once
// A scripted model and a scripted multiple-choice judge for the judging
// tests, and builders of rows and tasks.
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"
#include "TessaloomCore/LLM/ZulChoosing.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tessaloom::testing {

// Answers each forced tool call with the next recorded arguments, or fails
// with the next recorded error; records every call it receives.
class ScriptedLLM : public LLMClient {
public:
    struct Call {
        std::string system;
        std::string user;
        std::string tool;
    };
    using Answer = std::variant<std::string, LLMError, std::runtime_error>;

    explicit ScriptedLLM(std::vector<Answer> answers = {}) : answers_(answers.begin(), answers.end()) {}

    std::string modelName() const override { return "scripted-model"; }

    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token = {}) override {
        calls.push_back(Call{system, user, tool.name});
        if (answers_.empty()) throw LLMError::backend("no scripted answer left");
        Answer a = answers_.front();
        answers_.pop_front();
        if (auto* e = std::get_if<LLMError>(&a)) throw *e;
        if (auto* e = std::get_if<std::runtime_error>(&a)) throw *e;
        const auto& args = std::get<std::string>(a);
        return LLMResult{args, "answered-model", 11, 7, "raw:" + args};
    }

    std::vector<Call> calls;

private:
    std::deque<Answer> answers_;
};

// A judge that answers each question from a function of the state text and
// the offered options; an empty optional means "no answer for the question".
class ScriptedJudge : public ZulChoosing {
public:
    using Script = std::function<std::optional<ZulChoice>(const std::string& state, const ZulQuestion& question)>;
    explicit ScriptedJudge(Script script) : script_(std::move(script)) {}

    std::string modelName() const override { return "zul-test"; }

    std::map<std::string, ZulChoice> choose(const std::string& state,
                                            const std::map<std::string, ZulQuestion>& questions,
                                            std::stop_token = {}) override {
        std::map<std::string, ZulChoice> out;
        for (const auto& [id, q] : questions) {
            asked.push_back({state, q});
            if (auto c = script_(state, q)) out[id] = *c;
        }
        return out;
    }

    struct Asked {
        std::string state;
        ZulQuestion question;
    };
    std::vector<Asked> asked;

private:
    Script script_;
};

// A row of the batch at 09:00 UTC plus `row` minutes.
inline ActivityRow makeRow(int row, int dwell = 120, std::string title = "문서") {
    ActivityRow r;
    r.row = row;
    r.start = 1'772'874'000 + row * 60.0;  // 2026-03-07 09:13:20 UTC + row minutes
    r.end = r.start + dwell;
    r.dwell = dwell;
    r.app = "Firefox";
    r.appBundle = "org.mozilla.firefox";
    r.title = std::move(title);
    r.uri = "https://example.org/doc/" + std::to_string(row);
    r.type = "WebPage";
    return r;
}

inline TaskDigest makeTask(std::string id, std::string title, std::optional<std::string> goal = std::nullopt) {
    TaskDigest t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.goal = std::move(goal);
    return t;
}

// A judge input of the given rows at the batch's time, in UTC.
inline JudgeInput input(std::vector<int> rows, std::vector<TaskDigest> tasks = {}) {
    JudgeInput in;
    for (int r : rows) in.rows.push_back(makeRow(r));
    in.openTasks = std::move(tasks);
    in.now = 1'772'874'000;
    in.timeZone = "UTC";
    return in;
}

// The row numbers named in a state text or prompt's row lines.
inline bool mentionsRow(const std::string& text, int row) {
    return text.find("\n" + std::to_string(row) + " | ") != std::string::npos;
}

}  // namespace tessaloom::testing
