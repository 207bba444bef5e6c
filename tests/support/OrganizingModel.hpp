#pragma once
// The organizer's side of a loopback OpenAI-compatible model: scripted
// answers to the tool calls of a batch, so that a test of the whole program
// sees its activity become tasks.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tessaloom::testing {

// The row numbers of a judging or naming prompt ("12 | 09:30 ...").
inline std::vector<int> promptRows(const std::string& prompt) {
    std::vector<int> rows;
    static const std::regex line(R"((?:^|\n)([0-9]+) \| [0-9]{2}:[0-9]{2})");
    for (auto it = std::sregex_iterator(prompt.begin(), prompt.end(), line); it != std::sregex_iterator(); ++it)
        if (const int row = std::stoi((*it)[1]); std::ranges::find(rows, row) == rows.end()) rows.push_back(row);
    return rows;
}

// The arguments a helpful model gives for one chat-completions request of
// the organizer: every row is new work, named after its first row, with its
// files as the task's resources; a download goes to "~/Documents/Course".
// None for a tool the script does not know.
inline std::optional<nlohmann::json> organizingArguments(const nlohmann::json& body) {
    using json = nlohmann::json;
    if (!body.contains("tools") || body["tools"].empty() || !body.contains("messages")) return std::nullopt;
    const std::string tool = body["tools"][0]["function"].value("name", "");
    const std::string user = body["messages"].back().value("content", "");
    const auto rows = promptRows(user);
    json args;
    if (tool == "choose_activity") {
        args["rows"] = json::array();
        for (int row : rows) args["rows"].push_back({{"row", row}, {"choice", "new"}, {"reason", "데모 작업"}});
    } else if (tool == "name_new_tasks") {
        const std::string title = "데모 업무 " + std::to_string(rows.empty() ? 0 : rows.front());
        args["tasks"] = {{{"rows", rows}, {"title", title}, {"goal", "데모 하루 정리"}}};
    } else if (tool == "describe_work") {
        std::smatch ref;
        const std::string task = std::regex_search(user, ref, std::regex("new-[0-9]+")) ? ref.str() : "new-1";
        args["resources"] = json::array();
        for (int row : rows) args["resources"].push_back({{"rows", std::to_string(row)}, {"resource", true}});
        args["work"] = {{{"task", task}, {"summary", "데모 문서를 작성했다"}, {"topics", {"데모"}},
                         {"task_type", "문서작성"}}};
    } else if (tool == "suggest_folder") {
        args = {{"folder", "~/Documents/Course"}, {"confidence", 0.9}, {"reason", "강의 자료"}};
    } else {
        return std::nullopt;
    }
    return args;
}

// A chat-completions answer that calls the tool with these arguments.
inline std::string toolCallReply(const nlohmann::json& arguments) {
    using json = nlohmann::json;
    const json reply = {
        {"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", arguments.dump()}}}}}}}}}}},
        {"model", "local-model"},
        {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 2}}}};
    return reply.dump();
}

// The defaults of a program past its first run that organises and judges
// through the chat-completions server at `server`.
inline std::string organizingDefaults(const std::string& server) {
    return nlohmann::json{{"tessaloom.onboardingCompleted", true},
                          {"tessaloom.launchedBefore", true},
                          {"tessaloom.settings.v1",
                           {{"llmProvider", "openai"},
                            {"llmBaseURL", server + "/v1"},
                            {"llmModel", "local-model"},
                            {"judgeProvider", "gpt"},
                            {"judgeGPTProvider", "openai"},
                            {"judgeBaseURL", server + "/v1"},
                            {"judgeAPIModel", "local-model"}}}}
        .dump();
}

}  // namespace tessaloom::testing
