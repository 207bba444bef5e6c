// The organizer with its real neighbours: screenshots written by the capture
// code, a chat-completions server on this machine, and a process killed in
// the middle of a batch's write.
#include "OrganizerTestSupport.hpp"
#include "support/LoopbackServer.hpp"

#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCore/Demo/DemoLLM.hpp"
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;
using Kind = BatchOutcome::Kind;

namespace {

// A window picture with a pattern of its own: different seeds give
// screenshots far apart in their difference hashes.
Image screen(int seed) {
    Image image = Image::blank(1600, 1000);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.row(y) + x * 4;
            const int band = ((x / 100) * 7 + (y / 125) * 3 + seed * 5) % 11;
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(band * 23);
        }
    return image;
}

}  // namespace

TEST_F(OrganizerTest, screenCardsAreMadeForKeyFramesAndReusedForTheSameScreen) {
    const auto shotPath = (database.folder() / "shots" / "a.jpg").string();
    const Image picture = screen(1);
    ASSERT_TRUE(ScreenCapturer::saveJPEG(picture, shotPath, 0.8));
    const std::uint64_t hash = ScreenCapturer::differenceHash(picture);
    auto screenshots = [&](const std::vector<std::int64_t>& ids) {
        for (auto id : ids) store.attachScreen(id, shotPath, hash);
    };
    const Sample doc{0, "Writer", "libreoffice-writer", "보고서.docx"};
    const auto first = observeRun(now - 5000, 4, 30, doc);
    screenshots(first);

    const std::string cards = R"({"cards": [{"image": 1, "activity": "보고서 문서를 작성 중", "content": ["1. 개요", "2. 진행 상황"], "kind": "document", "entities": {"documents": ["보고서.docx"]}}]})";
    const std::string assign = R"({"tasks": [], "rows": [{"rows": "1", "task": "off", "resource": false, "reason": "x"}], "work": []})";
    auto vision = std::make_shared<ScriptedVision>(std::vector<ScriptedLLM::Answer>{cards, assign, assign});
    BatchConfig config = singleConfig();
    config.screenCards = true;
    auto o = organizer(vision, config);
    const auto out = o->runIfDue(true);
    ASSERT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(vision->imageCalls, std::vector<std::size_t>{1});
    EXPECT_EQ(vision->text.calls.at(0).tool, "write_cards");
    EXPECT_NE(vision->text.calls.at(1).user.find("\n    screen: 보고서 문서를 작성 중\n      · 1. 개요\n      · 2. 진행 상황"),
              std::string::npos)
        << vision->text.calls.at(1).user;
    EXPECT_EQ(count("SELECT COUNT(*) FROM screen_cards"), 1);
    EXPECT_EQ(text("SELECT entities FROM screen_cards"), R"({"documents":["보고서.docx"]})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE card_id IS NULL"), 0);
    const double firstEnd = db.read([](Connection& c) { return *c.scalarReal("SELECT ts_end FROM screen_cards"); });

    // The same window an hour later: the stored card serves it, no model call.
    const auto later = observeRun(now - 1400, 4, 30, doc);
    screenshots(later);
    ASSERT_EQ(o->runIfDue(true).kind, Kind::ok);
    EXPECT_EQ(vision->imageCalls.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM screen_cards"), 1);
    EXPECT_EQ(count("SELECT COUNT(DISTINCT card_id) FROM observations"), 1);
    EXPECT_GT(db.read([](Connection& c) { return *c.scalarReal("SELECT ts_end FROM screen_cards"); }), firstEnd + 3000);
    EXPECT_NE(vision->text.calls.back().user.find("    screen: 보고서 문서를 작성 중"), std::string::npos);
}

TEST_F(OrganizerTest, aBatchThroughTheChatCompletionsClient) {
    observeRun(now - 3000, 5, 60, {0, "Writer", "libreoffice-writer", "보고서.docx"});
    observeRun(now - 2700, 5, 60, {0, "Firefox", "org.mozilla.firefox", "게임", "https://game.example/"});
    LoopbackServer server;
    server.on("/v1/chat/completions", [](const LoopRequest& request) {
        const json body = json::parse(request.body);
        EXPECT_EQ(body["tools"][0]["function"]["name"], "assign_rows");
        const std::string user = body["messages"][1]["content"];
        EXPECT_NE(user.find("\n1 | "), std::string::npos);
        const json args = {{"tasks", {{{"ref", "A"}, {"match", "new"}, {"title", "중간보고서 작성"}, {"goal", "보고서 제출"}, {"task_type", "문서작성"}}}},
                           {"rows", {{{"rows", "1"}, {"task", "A"}, {"resource", true}, {"reason", "작성"}},
                                     {{"rows", "2"}, {"task", "off"}, {"resource", false}, {"reason", "게임"}}}},
                           {"work", {{{"task", "A"}, {"summary", "보고서 서론을 썼다"}, {"topics", {"기술 문서"}}}}}};
        const json reply = {{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                            {"model", "local-model"},
                            {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}};
        return LoopResponse{200, reply.dump()};
    });
    auto client = std::make_shared<OpenAICompatClient>(server.url() + "/v1", "local-model", std::nullopt, 10);
    auto o = organizer(client, singleConfig());
    const auto out = o->runIfDue(false);
    ASSERT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(out.stats.offTaskRows, 1);
    EXPECT_EQ(count("SELECT prompt_tokens FROM batches"), 100);
    EXPECT_EQ(text("SELECT model FROM batches"), "local-model");
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE off_task = 1"), 5);
    EXPECT_EQ(text("SELECT title FROM nodes WHERE label = 'Task'"), "중간보고서 작성");
}

// Run as a child: the writer dies at the first raw-record mark, after the
// graph and the batch row were written inside the same transaction.
TEST(OrganizerCrash, aKilledBatchLeavesAllOrNothingAndIsRedone) {
    if (const char* path = std::getenv("OMBRIK_TEST_KILL_DB")) {
        TLDatabase db(path);
        db.write([](Connection& c) {
            sqlite3_create_function(
                c.handle(), "die_now", 0, SQLITE_UTF8, nullptr,
                [](sqlite3_context*, int, sqlite3_value**) { std::raise(SIGKILL); }, nullptr, nullptr);
            c.exec("CREATE TEMP TRIGGER die_on_mark AFTER UPDATE OF batch_id ON observations BEGIN SELECT die_now(); END");
        });
        OntologyBatcher o(db, std::make_shared<DemoLLM>(), singleConfig(), std::nullopt, "/home/u",
                          RuleClassifier::fileExistsOnDisk, [] { return 1'772'841'600.0 + 86400; });
        o.runIfDue(false);
        std::_Exit(3);  // the trigger should have ended the process
    }

    TempDir dir;
    const std::string path = (dir / "tessaloom.sqlite").string();
    {
        TLDatabase db(path);
        EventStore store(db);
        DemoScenarios::seed(store, 1'772'841'600, "/home/u");
    }
    const int status = runThisProgram("OrganizerCrash.*", {"OMBRIK_TEST_KILL_DB=" + path});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    TLDatabase db(path);
    auto count = [&](const char* sql) { return db.read([&](Connection& c) { return c.scalarInt(sql).value_or(0); }); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Session', 'Topic', 'Problem', 'LaterItem')"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NOT NULL OR task_id IS NOT NULL"), 0);

    OntologyBatcher o(db, std::make_shared<DemoLLM>(), singleConfig(), std::nullopt, "/home/u",
                      RuleClassifier::fileExistsOnDisk, [] { return 1'772'841'600.0 + 86400; });
    const auto out = o.runIfDue(false);
    ASSERT_EQ(out.kind, Kind::ok) << out.text;
    EXPECT_EQ(count("SELECT COUNT(*) FROM batches WHERE status = 'ok'"), 1);
    EXPECT_GT(count("SELECT COUNT(*) FROM observations WHERE batch_id IS NOT NULL"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM nodes WHERE label = 'Session'"), 0);
}
