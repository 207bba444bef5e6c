#pragma once
// The model's side of organising the demo day: every activity row is new
// work named after its first row, described as writing a document; and the
// defaults of a program that organises through that server.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tessaloom::testing {

// The row numbers of a judging prompt's activity lines ("12 | 09:05-09:06 | …").
inline std::vector<int> promptRows(const std::string& prompt) {
    std::vector<int> rows;
    static const std::regex line(R"((?:^|\n)([0-9]+) \| [0-9]{2}:[0-9]{2})");
    for (auto it = std::sregex_iterator(prompt.begin(), prompt.end(), line); it != std::sregex_iterator(); ++it)
        if (const int row = std::stoi((*it)[1]); std::ranges::find(rows, row) == rows.end()) rows.push_back(row);
    return rows;
}

// The arguments of the organizer's tool calls; none for any other tool.
inline std::optional<nlohmann::json> demoDayArguments(const std::string& tool, const std::string& user) {
    using json = nlohmann::json;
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
    } else {
        return std::nullopt;
    }
    return args;
}

// A chat-completions reply that calls the tool with these arguments.
inline std::string toolReply(const nlohmann::json& args) {
    const nlohmann::json reply = {
        {"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
        {"model", "local-model"}};
    return reply.dump();
}

// The defaults of a program past its first run that organises and judges
// through the chat-completions server at `server`.
inline std::string demoDayDefaults(const std::string& server) {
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
