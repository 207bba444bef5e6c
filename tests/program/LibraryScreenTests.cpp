// A voice recording kept in the user's records shows in the running
// program's library: the chat tab's "결과물" page, reached through the
// accessibility tree as a screen reader user would.
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

// Words and syllables that nothing else in the program's store holds.
const std::string kSpokenWords = "zqxv-jvwkq 뷁똠쀍 퓽놂";

TEST(LibraryScreen, aKeptRecordingShowsAmongTheChatResultsAndItsDeleteLeavesNoWord) {
    LoopbackServer server;
    server.on("/v1/chat/completions", [&](const LoopRequest& request) {
        const json body = json::parse(request.body);
        if (const auto args = organizingArguments(body)) return LoopResponse{200, toolCallReply(*args)};
        return LoopResponse{500, "{}"};
    });

    AccessibilityBus a11y;
    Home home;
    {
        TLDatabase db = home.openDatabase();
        Recording recording;
        recording.startedAt = systemNow() - 7200;
        recording.endedAt = recording.startedAt + 1800;
        recording.duration = 1800;
        recording.title = "자료구조 3주차 강의";
        recording.summary = "연결 리스트와 스택의 구현을 예제로 설명한 강의. " + kSpokenWords;
        recording.transcript = "오늘은 연결 리스트를 봅니다. " + kSpokenWords;
        recording.status = Recording::Status::ready;
        recording.readyAt = recording.endedAt;
        // Judged by the organizer already: the batch's prompt quoted it, and
        // the graph has its node.
        recording.batchId = db.write([&](Connection& c) {
            c.run("INSERT INTO batches(started_at, status, user_prompt) VALUES (?, 'ok', ?)", *recording.readyAt,
                  "ROWS\n1 | 녹음 | " + *recording.title + " | 「" + recording.transcript + "」");
            return c.lastInsertRowid();
        });
        const auto id = *RecordingStore(db).insert(recording).id;
        db.write([&](Connection& c) {
            GraphTx(c).upsertNode("Resource", "recording:" + std::to_string(id), std::nullopt, *recording.title, {},
                                  *recording.readyAt);
        });
    }
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.showWindowToAssistiveTools();

    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.logText();
    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "채팅"));
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "결과물"));

    std::optional<Node> row;
    ASSERT_TRUE(eventually(20, [&] { return (row = a11y.find(*app, "자료구조 3주차 강의", {})).has_value(); }))
        << home.logText();

    // The user opens it from its row and deletes it through its sheet and
    // the program's alert: none of its words stays in the database file or
    // its log.
    ASSERT_NE(piecesOnDisk(home.database().string(), kSpokenWords), std::vector<std::string>{});
    const auto box = a11y.extents(*row);
    ASSERT_TRUE(box);
    Screen().click((*box)[0] + (*box)[2] / 2, (*box)[1] + (*box)[3] / 2);
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "녹음 삭제"));
    std::optional<Node> alert;
    ASSERT_TRUE(eventually(20, [&] { return (alert = a11y.find(*app, "녹음을 삭제할까요?", {"dialog", "alert"})).has_value(); }));
    ASSERT_TRUE(a11y.pressWhenEnabled(*alert, "삭제"));
    EXPECT_TRUE(eventually(30, [&] {
        Connection c(home.database().string(), Connection::Mode::readOnly);
        return c.scalarInt("SELECT count(*) FROM recordings") == 0;
    })) << home.logText();
    EXPECT_TRUE(eventually(30, [&] { return piecesOnDisk(home.database().string(), kSpokenWords).empty(); }))
        << ::testing::PrintToString(piecesOnDisk(home.database().string(), kSpokenWords));

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
