// A voice recording kept in the user's records shows in the running
// program's library: the chat tab's "결과물" page, reached through the
// accessibility tree as a screen reader user would.
#include "TessaloomCore/Chat/LibraryStore.hpp"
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

#include <algorithm>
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

// 결과물 › 파일 업로드 in the running program under a window manager, typed
// into as a user types: a folder's path and Return, then the files' names in
// quotes and Return. Every name typed lands in the library or is named on the
// page with its reason, round after round: a file saved while its name was
// being typed (the dialog matched names to files as they were typed, and
// dropped one that matched nothing then), and a name no file has.
TEST(LibraryScreen, everyNameTypedIntoTheUploadDialogLandsOrIsNamed) {
    Screen screen;
    const auto wm = startWindowManager(screen);
    AccessibilityBus a11y;
    Home home;
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults("http://127.0.0.1:9");
    home.showWindowToAssistiveTools();
    const fs::path folder = home.home / "weekly";
    fs::create_directories(folder);

    Program program(home);
    ASSERT_TRUE(eventually(60, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    std::optional<Node> app;
    ASSERT_TRUE(eventually(60, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "채팅"));
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "결과물"));

    TLDatabase db(home.database().string());
    const auto stored = [&] {
        std::vector<std::string> titles;
        for (const auto& item : LibraryStore(db).items()) titles.push_back(item.title);
        std::ranges::sort(titles);
        return titles;
    };
    const std::string asking =
        "파일을 OMBRIK 보관함에 복사합니다. 연결한 대화와 프로젝트에서 필요한 내용이 설정된 LLM에 전달됩니다.";
    constexpr int kRounds = 5;
    std::vector<std::string> landed;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto named = [&](const char* stem, const char* extension) {
            return stem + std::to_string(round) + extension;
        };
        const std::vector<std::string> files{named("보고서", ".md"), named("주간보고", ".pdf"), named("회의메모", ".png")};
        const std::string& late = files[round % files.size()];
        for (const auto& file : files)
            if (file != late) std::ofstream(folder / file) << "이번 주 " << file;
        std::vector<std::string> typedNames = files;
        const std::string missing = named("없는메모", ".md");
        if (round == kRounds) typedNames.push_back(missing);

        ASSERT_TRUE(a11y.pressWhenEnabled(*app, "파일 업로드"));
        std::optional<Node> field;
        ASSERT_TRUE(eventually(30, [&] {
            const auto dialog = a11y.find(*app, asking, {});
            field = dialog ? a11y.findWhere(*dialog, [](const std::string&) { return true; }, {"text"}) : std::nullopt;
            return field.has_value();
        })) << "the upload dialog and its name field";
        const auto at = a11y.extents(*field);
        ASSERT_TRUE(at);
        screen.click((*at)[0] + (*at)[2] / 2, (*at)[1] + (*at)[3] / 2);
        ASSERT_TRUE(eventually(20, [&] { return a11y.focused(*field); }));
        screen.type(folder.string() + "\n");
        std::string typed;
        for (const auto& name : typedNames) typed += (typed.empty() ? "\"" : " \"") + name + "\"";
        screen.type(typed);
        ASSERT_TRUE(eventually(20, [&] { return a11y.textOf(*field) == typed; })) << a11y.textOf(*field);
        std::ofstream(folder / late) << "이번 주 " << late;
        screen.type("\n");

        // The dialog hands the names over as it closes, and the import holds
        // the upload button until it has tried every one.
        ASSERT_TRUE(eventually(60, [&] {
            const auto upload = a11y.find(*app, "파일 업로드", {"push button"});
            return !a11y.find(*app, asking, {}) && upload && a11y.enabled(*upload);
        })) << "the dialog closes and the import ends";
        landed.insert(landed.end(), files.begin(), files.end());
        std::ranges::sort(landed);
        EXPECT_EQ(stored(), landed);
        const auto said = a11y.find(*app, "오류", {});
        EXPECT_EQ(said ? a11y.descriptionOf(*said) : "",
                  round < kRounds ? ""
                                  : "파일 4개 중 1개를 추가하지 못했습니다.\n" + missing + ": 찾을 수 없어요.");
        landed = stored();
    }

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
