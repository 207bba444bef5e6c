// The app state with the program's own organizer, talking to a
// chat-completions server on this machine: a forced run judges the waiting
// activity and the graph gets its task.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Model/BatchOrganizer.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
using testing::LoopbackServer;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::TempDir;
using json = nlohmann::json;

// The judge and the organizer as a model would answer them, by the tool each
// call forces: row 1 is new work on a report, row 2 a game.
LoopResponse answer(const LoopRequest& request) {
    const json body = json::parse(request.body);
    const std::string tool = body["tools"][0]["function"]["name"];
    json args;
    if (tool == "choose_activity") {
        args = {{"rows", {{{"row", 1}, {"choice", "new"}, {"reason", "보고서 작성"}},
                          {{"row", 2}, {"choice", "off"}, {"reason", "게임"}}}}};
    } else if (tool == "name_new_tasks") {
        args = {{"tasks", {{{"rows", {1}}, {"title", "중간보고서 작성"}, {"goal", "보고서 제출"}}}}};
    } else if (tool == "describe_work") {
        args = {{"resources", {{{"rows", "1"}, {"resource", true}}}},
                {"work", {{{"task", "new-1"}, {"summary", "보고서 서론을 썼다"}, {"topics", {"기술 문서"}},
                           {"task_type", "문서작성"}}}}};
    } else {
        return {400, R"({"error":"unexpected tool"})"};
    }
    const json reply = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                        {"model", "local-model"}};
    return {200, reply.dump()};
}

struct OrganizerReset {
    ~OrganizerReset() { organizerFactory() = {}; }
};

TEST(OrganizingEndToEnd, aForcedRunPutsTheJudgedTaskIntoTheGraph) {
    LoopbackServer server;
    server.on("/v1/chat/completions", answer);
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    AppSettings settings;
    settings.llmProvider = "openai";
    settings.llmBaseURL = server.url() + "/v1";
    settings.llmModel = "local-model";
    settings.judgeProvider = "gpt";
    settings.judgeGPTProvider = "openai";
    settings.judgeBaseURL = server.url() + "/v1";
    settings.judgeAPIModel = "local-model";
    settings.save(defaults, nullptr);

    OrganizerReset reset;
    organizerFactory() = makeBatchOrganizer;
    AppStateOptions options = testing::stateOptions(dir, defaults);
    AppState state(std::move(options));
    ASSERT_TRUE(state.database());

    EventStore store(*state.database());
    const double now = systemNow();
    for (int i = 0; i < 10; ++i) {
        Observation o;
        o.ts = now - 3000 + i * 60;
        o.trigger = "periodic";
        o.appName = i < 5 ? "Writer" : "Firefox";
        o.appBundle = i < 5 ? "libreoffice-writer" : "org.mozilla.firefox";
        o.windowTitle = i < 5 ? "보고서.docx" : "게임";
        if (i >= 5) o.url = "https://game.example/";
        store.insert(o);
    }

    state.runBatch(true);
    QElapsedTimer t;
    t.start();
    while (state.batchRunning && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(state.batchRunning);
    EXPECT_EQ(state.batchResult, true) << state.lastBatchText.toStdString();
    EXPECT_TRUE(state.lastBatchText.contains(QStringLiteral("정리 완료(새 업무 1개"))) << state.lastBatchText.toStdString();
    EXPECT_GE(state.graphVersion, 1);
    EXPECT_FALSE(server.requests("/v1/chat/completions").empty());
    state.database()->read([](Connection& c) {
        auto q = c.prepare("SELECT title FROM nodes WHERE label = 'Task'");
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.text(0), "중간보고서 작성");
        EXPECT_FALSE(q.step());
        EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL"), 0);
        EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM observations WHERE off_task = 1"), 5);
    });
}

}  // namespace
}  // namespace tessaloom
