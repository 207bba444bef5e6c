// A voice recording kept in the user's records shows in the running
// program's library: the chat tab's "결과물" page, reached through the
// accessibility tree as a screen reader user would.
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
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

TEST(LibraryScreen, aKeptRecordingShowsAmongTheChatResults) {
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
        recording.summary = "연결 리스트와 스택의 구현을 예제로 설명한 강의.";
        recording.transcript = "오늘은 연결 리스트를 봅니다.";
        recording.status = Recording::Status::ready;
        recording.readyAt = recording.endedAt;
        RecordingStore(db).insert(recording);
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
    EXPECT_TRUE(eventually(20, [&] { return (row = a11y.find(*app, "자료구조 3주차 강의", {})).has_value(); }))
        << home.logText();

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
