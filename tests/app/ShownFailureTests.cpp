// What a screen says for a failure and what the app log keeps of it.
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

namespace tessaloom {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The screen gets a Korean sentence it can show as it is; the log line,
// after the action, keeps the failure's own technical words.
TEST(ShownFailure, theScreenGetsASentenceAndTheLogTheFailuresOwnWords) {
    TempDir dir;
    const std::string store = (dir / "tessaloom.sqlite").string();
    TLDatabase db(store);
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* shown;
        const char* logged;
    };
    const Case cases[] = {
        {"another program writes the store",
         [&] {
             Connection holder(store, Connection::Mode::readWrite);
             holder.exec("BEGIN IMMEDIATE");
             Connection other(store, Connection::Mode::readWrite);
             sqlite3_busy_timeout(other.handle(), 0);
             other.exec("BEGIN IMMEDIATE");
         },
         "다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.", "SQLite 5: database is locked"},
        {"a library's failure in English",
         [&] { (void)std::filesystem::file_size(dir / "missing.md"); },
         "예상하지 못한 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요.",
         "No such file or directory"},
        {"a refusal of ours", [] { throw ChatToolError::unavailable("응답 중인 채팅은 삭제할 수 없어요."); },
         "응답 중인 채팅은 삭제할 수 없어요.", "응답 중인 채팅은 삭제할 수 없어요."},
        {"memory ran out", [] { throw std::bad_alloc(); },
         "메모리가 부족해 마치지 못했습니다. 다른 프로그램을 닫은 뒤 다시 시도하세요.", "bad_alloc"},
    };
    ScopedEnv beside("TESSALOOM_DB", store.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(AppLog::fileURL());
        AppLog::setTesting(false);
        std::string shown;
        try {
            c.fail();
            ADD_FAILURE() << "nothing failed";
        } catch (const std::exception& e) {
            shown = shownFailure(e, "대화 삭제 실패");
        }
        AppLog::flush();
        AppLog::setTesting(true);
        EXPECT_EQ(shown, c.shown);
        std::ifstream in(AppLog::fileURL());
        std::string line, logged;
        while (std::getline(in, line))
            if (line.find("  대화 삭제 실패: ") != std::string::npos) logged = line;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

}  // namespace
}  // namespace tessaloom
