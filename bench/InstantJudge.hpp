#pragma once
// A judge for the organizer's benchmarks that takes no time.
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <sstream>
#include <string>

namespace bench_judge {

using namespace tessaloom;

// Answers every row of a single-pass prompt at once: rows alternate between
// one new task and an open task, with a topic each.
class InstantJudge : public LLMClient {
public:
    std::string modelName() const override { return "instant"; }
    LLMResult callFunction(const std::string&, const std::string& user, const ToolSpec&, std::stop_token) override {
        using json = nlohmann::json;
        std::istringstream in(user);
        std::string line, open;
        json rows = json::array();
        bool inRows = false;
        while (std::getline(in, line)) {
            if (open.empty() && line.starts_with("- id=")) open = line.substr(5, line.find(' ', 5) - 5);
            if (line.starts_with("ROWS (")) inRows = true;
            else if (inRows && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                const int n = std::stoi(line);
                rows.push_back({{"rows", std::to_string(n)}, {"task", (n % 2 || open.empty()) ? "A" : "B"}, {"resource", true}, {"reason", "작업"}});
            }
        }
        json tasks = {{{"ref", "A"}, {"match", "new"}, {"title", "벤치 업무"}, {"goal", "성능 측정"}, {"task_type", "코드작성"}}};
        if (!open.empty()) tasks.push_back({{"ref", "B"}, {"match", "existing"}, {"id", open}});
        json work = {{{"task", "A"}, {"summary", "측정했다"}, {"topics", {"성능"}}}};
        const std::string args = json{{"tasks", tasks}, {"rows", rows}, {"work", work}}.dump();
        return LLMResult{args, "instant", 0, 0, args};
    }
};

}  // namespace bench_judge
