// The chat's folder tools over a connected project tree, and one tool call
// through the run loop with a model that answers at once.
#include "TessaloomCore/Chat/ChatRunner.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

// A project folder of 6,000 files in 60 folders (so the listing stops at its
// 5,000-entry limit), with a database of its own beside it.
struct ProjectTree {
    fs::path folder;
    fs::path project;
    std::unique_ptr<TLDatabase> db;

    ProjectTree() {
        folder = fs::temp_directory_path() / ("ombrik-tools-bench-" + std::to_string(::getpid()));
        project = folder / "project";
        for (int d = 0; d < 60; ++d) {
            const auto sub = project / "src" / ("module" + std::to_string(d));
            fs::create_directories(sub);
            for (int f = 0; f < 100; ++f) std::ofstream(sub / ("file" + std::to_string(f) + ".cpp")) << "int x;\n";
        }
        std::ofstream(project / "README.md") << "# 안내\n";
        db = std::make_unique<TLDatabase>((folder / "data" / "bench.sqlite").string());
    }
    ~ProjectTree() {
        db.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    ChatTools tools() const {
        ChatScope scope;
        scope.useActivity = false;
        scope.paths = {project.string()};
        return ChatTools(*db, scope);
    }
};

ProjectTree& tree() {
    static ProjectTree t;
    return t;
}

// A query no path contains: every one of the 5,000 entries is looked at.
void BM_ListFiles5000Entries(benchmark::State& state) {
    const auto tools = tree().tools();
    const auto root = tree().project.string();
    for (auto _ : state) benchmark::DoNotOptimize(tools.listFiles(root, "없는이름"));
}
BENCHMARK(BM_ListFiles5000Entries)->Unit(benchmark::kMillisecond);

// Calls read_file once, then answers.
class InstantModel : public ChatModelClient {
public:
    explicit InstantModel(std::string path) : path_(std::move(path)) {}
    std::string modelName() const override { return "instant"; }
    ChatModelReply respond(const std::string&, const std::vector<ChatModelMessage>& messages,
                           const std::vector<ToolSpec>&, const ChatTextHandler& onText, std::stop_token) override {
        if (messages.back().role == "tool") {
            onText("끝");
            return {"끝", {}, {}};
        }
        return {"", {{"c1", "read_file", nlohmann::json{{"path", path_}, {"start", "1"}}.dump()}}, {}};
    }

private:
    std::string path_;
};

void BM_ToolRoundTripInTheRunLoop(benchmark::State& state) {
    const auto tools = tree().tools();
    const ChatRunner runner(ChatBackend::ofModel(std::make_shared<InstantModel>((tree().project / "README.md").string())),
                            tools);
    const std::vector<ConversationMessage> history = {ConversationMessage("C", "user", "README를 읽어줘", "complete")};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            runner.run(history, {}, std::vector<ChatSkill>{}, false, std::nullopt, [](const ChatRunEvent&) {}));
}
BENCHMARK(BM_ToolRoundTripInTheRunLoop)->Unit(benchmark::kMillisecond);

}  // namespace
