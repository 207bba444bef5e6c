// The running program organises the demo day through a model server on this
// machine and shows the tasks it made on the tasks screen, read through the
// accessibility tree as a screen reader reads it.
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Memory/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

TEST(TasksScreen, theDemoDayOrganisedByTheProgramShowsItsTasksInTheTaskList) {
    // Every activity row becomes new work, named after its first row.
    LoopbackServer server;
    server.on("/v1/chat/completions", [](const LoopRequest& request) {
        const json body = json::parse(request.body);
        const std::string tool = body["tools"][0]["function"]["name"];
        const std::string user = body["messages"].back()["content"];
        std::vector<int> rows;
        static const std::regex line(R"((?:^|\n)([0-9]+) \| [0-9]{2}:[0-9]{2})");
        for (auto it = std::sregex_iterator(user.begin(), user.end(), line); it != std::sregex_iterator(); ++it)
            if (const int row = std::stoi((*it)[1]); std::ranges::find(rows, row) == rows.end()) rows.push_back(row);
        json args;
        if (tool == "choose_activity") {
            args["rows"] = json::array();
            for (int row : rows) args["rows"].push_back({{"row", row}, {"choice", "new"}, {"reason", "데모 작업"}});
        } else if (tool == "name_new_tasks") {
            args["tasks"] = {{{"rows", rows},
                              {"title", "데모 업무 " + std::to_string(rows.empty() ? 0 : rows.front())},
                              {"goal", "데모 하루 정리"}}};
        } else if (tool == "describe_work") {
            std::smatch ref;
            const std::string task = std::regex_search(user, ref, std::regex("new-[0-9]+")) ? ref.str() : "new-1";
            args["resources"] = json::array();
            for (int row : rows) args["resources"].push_back({{"rows", std::to_string(row)}, {"resource", true}});
            args["work"] = {{{"task", task}, {"summary", "데모 문서를 작성했다"}, {"topics", {"데모"}},
                             {"task_type", "문서작성"}}};
        } else {
            return LoopResponse{400, R"({"error":{"message":"no script for this tool"}})"};
        }
        const json reply = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                            {"model", "local-model"}};
        return LoopResponse{200, reply.dump()};
    });

    AccessibilityBus a11y;
    Home home;
    fs::create_directories(home.database().parent_path());
    ::chmod(home.database().parent_path().c_str(), 0700);
    const PeriodCalendar calendar = PeriodCalendar::current();
    const double yesterday = *calendar.dayStart(calendar.addDays(calendar.day(systemNow()), -1));
    {
        TLDatabase db(home.database().string());
        EventStore store(db);
        ASSERT_GT(DemoScenarios::seed(store, yesterday, home.home.string()), 0);
    }
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json")
        << json{{"tessaloom.onboardingCompleted", true},
                {"tessaloom.launchedBefore", true},
                {"tessaloom.settings.v1",
                 {{"llmProvider", "openai"},
                  {"llmBaseURL", server.url() + "/v1"},
                  {"llmModel", "local-model"},
                  {"judgeProvider", "gpt"},
                  {"judgeGPTProvider", "openai"},
                  {"judgeBaseURL", server.url() + "/v1"},
                  {"judgeAPIModel", "local-model"}}}}
               .dump();
    home.extra["TESSALOOM_FIRST_BATCH_SECONDS"] = "1";
    home.extra["TESSALOOM_SHOW_WINDOW"] = "1";
    home.extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";

    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }));
    TLDatabase db(home.database().string());
    const auto titles = [&] {
        return db.read([](Connection& c) {
            std::vector<std::string> out;
            auto q = c.prepare(
                "SELECT t.title FROM nodes t WHERE t.label = 'Task' AND EXISTS "
                "(SELECT 1 FROM edges e WHERE e.dst = t.id AND e.type = 'PART_OF')");
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
    };
    ASSERT_TRUE(eventually(60, [&] { return !titles().empty(); })) << home.logText();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    std::optional<Node> list;
    ASSERT_TRUE(eventually(20, [&] { return (list = a11y.find(*app, "업무 목록", {"list"})).has_value(); }));
    // Every organised task is a row of the list; a row reads its title first.
    std::vector<std::string> rows;
    const bool shown = eventually(30, [&] {
        rows = a11y.childNames(*list);
        const auto made = titles();
        return !made.empty() && std::ranges::all_of(made, [&](const std::string& title) {
            return std::ranges::any_of(rows, [&](const std::string& row) { return row.starts_with(title + ", "); });
        });
    });
    std::string seen;
    for (const auto& r : rows) seen += r + "\n";
    EXPECT_TRUE(shown) << seen;
    EXPECT_TRUE(std::ranges::any_of(rows, [](const std::string& r) { return r.starts_with("데모 업무 "); })) << seen;

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
