#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/InstanceLock.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>
#include <sys/stat.h>

using namespace tessaloom;
using tessaloom::testing::ScopedEnv;
using tessaloom::testing::TempDir;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lets the log write for one test, into a log beside a database in `dir`.
struct LiveLog {
    explicit LiveLog(const TempDir& dir) : env("TESSALOOM_DB", (dir / "db" / "tessaloom.sqlite").c_str()) {
        AppLog::setTesting(false);
    }
    ~LiveLog() {
        AppLog::flush();
        AppLog::setTesting(true);
    }
    ScopedEnv env;
};

}  // namespace

TEST(AppLog, silentUnderTestProgram) {
    TempDir dir;
    ScopedEnv env("TESSALOOM_DB", (dir / "tessaloom.sqlite").c_str());
    AppLog::write("never written");
    AppLog::flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "app.log"));
}

TEST(AppLog, appendsTimestampedLinesBesideTheDatabaseInOrder) {
    TempDir dir;
    LiveLog live(dir);
    EXPECT_EQ(AppLog::fileURL(), dir / "db" / "app.log");
    AppLog::write("batch done");
    AppLog::write("next");
    AppLog::flush();
    const auto text = slurp(dir / "db" / "app.log");
    // The log checks its own format; std::regex is fine in a test.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  batch done\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  next\n)")))
        << text;
    struct stat st {};
    ::stat((dir / "db" / "app.log").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat((dir / "db").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Whoever writes, a message is one line, and what would break it, forge a
// line of the program's own or turn it around in a viewer shows as an escape.
TEST(AppLog, everyEntryIsOneLineWithControlAndDirectionCharactersEscaped) {
    struct Case { std::string message; std::string line; };
    const Case cases[] = {
        {"파일 제안: a.pdf\n2026-12-18 13:40:00  앱 종료", R"(파일 제안: a.pdf\n2026-12-18 13:40:00  앱 종료)"},
        {std::string("잘린\0이름", 13), R"(잘린\u0000이름)"},
        {"보고\u202Efdp.exe", R"(보고\u202Efdp.exe)"},
        {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
         R"(\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C)"},
        {"a\tb\rc\x7F\x1B", R"(a\tb\rc\u007F\u001B)"},
        {"\u0085\u009F\u2028\u2029", R"(\u0085\u009F\u2028\u2029)"},
        {"깨진 \xFF\xFE 글자 \xE3\x81", "깨진 \uFFFD\uFFFD 글자 \uFFFD"},
        {"C:\\경로 שלום.txt (정상)", "C:\\경로 שלום.txt (정상)"},
    };
    TempDir dir;
    LiveLog live(dir);
    for (const Case& c : cases) AppLog::write(c.message);
    AppLog::flush();
    std::istringstream text(slurp(dir / "db" / "app.log"));
    std::string line;
    for (const Case& c : cases) {
        ASSERT_TRUE(std::getline(text, line)) << c.line;
        ASSERT_GT(line.size(), 21u);
        EXPECT_TRUE(std::regex_match(line.substr(0, 21), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )"))) << line;
        EXPECT_EQ(line.substr(21), c.line);
    }
    EXPECT_FALSE(std::getline(text, line)) << "a line of its own: " << line;
}

// After an erase the log keeps no line naming what went, in the form it was
// given or as an entry shows it, and every other line as it was.
TEST(AppLog, forgettingTakesOutTheLinesThatNameAWordAndNoOthers) {
    TempDir dir;
    LiveLog live(dir);
    const auto file = dir / "db" / "app.log";
    std::filesystem::create_directories(file.parent_path());
    // A line of an older program, which wrote names as they were.
    { std::ofstream(file) << "2026-12-01 09:12:00  다시 열기: 예산\u202E안 검토 — 2개\n"; }
    AppLog::write("파일 제안: 예산\u202E안 검토.xlsx → ~/문서 (model, 80%)");
    AppLog::write("앱을 찾지 못함: com.example.chat");
    AppLog::write("정리 성공: 세션 12, 새 업무 1, 자료 3");
    AppLog::write("녹음 12 지움");
    AppLog::forget({"예산\u202E안 검토", "com.example.chat", "", "12:"});
    AppLog::write("다시 열기: 예산\u202E안 검토 — 1개");
    AppLog::flush();

    std::istringstream text(slurp(file));
    std::vector<std::string> messages;
    for (std::string line; std::getline(text, line);) messages.push_back(line.substr(21));
    EXPECT_EQ(messages, (std::vector<std::string>{"정리 성공: 세션 12, 새 업무 1, 자료 3", "녹음 12 지움",
                                                  R"(다시 열기: 예산\u202E안 검토 — 1개)"}))
        << "a word found only in an entry's time takes nothing; an entry after the erase stays";
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nothing named: the file stays as it is; no log: none is made.
    const auto before = slurp(file);
    AppLog::forget({"없는 이름"});
    AppLog::forget({});
    AppLog::flush();
    EXPECT_EQ(slurp(file), before);
    std::filesystem::remove(file);
    AppLog::forget({"정리"});
    AppLog::flush();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(AppLog, startsAnewOnlyOncePastTheLimit) {
    struct Case { std::uintmax_t size; bool kept; };
    for (const Case c : {Case{AppLog::kMaxBytes, true}, Case{AppLog::kMaxBytes + 1, false}}) {
        TempDir dir;
        LiveLog live(dir);
        std::filesystem::create_directories(dir / "db");
        { std::ofstream(dir / "db" / "app.log") << std::string(c.size, 'x'); }
        AppLog::write("next");
        AppLog::flush();
        const auto size = std::filesystem::file_size(dir / "db" / "app.log");
        const std::uintmax_t entry = std::string("2026-01-01 00:00:00  next\n").size();
        EXPECT_EQ(size, c.kept ? c.size + entry : entry) << c.size;
    }
}

TEST(InstanceLock, excludesASecondHolderUntilReleased) {
    TempDir dir;
    auto first = InstanceLock::forDatabase((dir / "tessaloom.sqlite").string());
    EXPECT_EQ(first.path(), (dir / "tessaloom.sqlite.instance.lock").string());
    EXPECT_EQ(first.acquire(), InstanceLock::Result::acquired);
    EXPECT_EQ(first.acquire(), InstanceLock::Result::acquired);

    InstanceLock second(first.path());
    EXPECT_EQ(second.acquire(), InstanceLock::Result::heldElsewhere);
    EXPECT_FALSE(second.isHeld());
    first.release();
    EXPECT_EQ(second.acquire(), InstanceLock::Result::acquired);
    EXPECT_TRUE(std::filesystem::exists(first.path()));

    struct stat st {};
    ::stat(first.path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, anUnopenableFileIsNeverReportedAsHeld) {
    TempDir dir;
    { std::ofstream(dir / "plain") << "x"; }
    // The lock's folder would have to be a regular file: nothing can be opened.
    InstanceLock lock((dir / "plain" / "x.lock").string());
    EXPECT_EQ(lock.acquire(), InstanceLock::Result::unavailable);
    EXPECT_FALSE(lock.isHeld());
}
