#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Recording/RecordingTitler.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "JudgeTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {
const std::string kTitlerZone = "Asia/Seoul";
const double kTitledAt = 1714541400;  // 2024-05-01 14:30 in Seoul
const double kMay1At0905 = 1714521900;  // 2024-05-01 09:05 in Seoul

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}
}  // namespace

TEST(RecordingText, lengthsAndClocks) {
    struct Case { double seconds; const char* length; const char* clock; };
    const Case cases[] = {
        {0.4, "0초", "0:00"},       {59.5, "1분", "0:59"},        {61, "1분 1초", "1:01"},
        {75.9, "1분 16초", "1:15"}, {3659, "1시간", "1:00:59"},   {3660, "1시간 1분", "1:01:00"},
        {3725, "1시간 2분", "1:02:05"}, {-5, "0초", "0:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingText::duration(c.seconds), c.length) << c.seconds;
        EXPECT_EQ(RecordingText::clock(c.seconds), c.clock) << c.seconds;
    }
}

TEST(RecordingTitler, parseTrimsQuotesAndCutsLongTitles) {
    struct Case { std::string args; std::optional<std::string> title; std::optional<std::string> summary; };
    const Case cases[] = {
        {R"({"title":"「주간 회의」","summary":"  배포 일정을 정했다. "})", "주간 회의", "배포 일정을 정했다."},
        {R"({"title":" “‘' \"  ","summary":"x"})", std::nullopt, std::nullopt},
        {R"({"title":"회의","summary":"   "})", "회의", std::nullopt},
        {R"({"title":"회의","summary":3})", "회의", std::nullopt},
        {R"({"title":")" + repeat("가", 40) + R"("})", repeat("가", 40), std::nullopt},
        {R"({"title":")" + repeat("가", 41) + R"("})", repeat("가", 40), std::nullopt},
        {R"(["title"])", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto naming = RecordingTitler::parse(c.args);
        ASSERT_EQ(naming.has_value(), c.title.has_value()) << c.args;
        if (!naming) continue;
        EXPECT_EQ(naming->title, *c.title) << c.args;
        EXPECT_EQ(naming->summary, c.summary) << c.args;
    }
}

TEST(RecordingTitler, namingPromptAndFallbacks) {
    EXPECT_EQ(RecordingTitler::systemPrompt().size(), 503u);
    EXPECT_TRUE(RecordingTitler::systemPrompt().starts_with("You name a voice recording the user made on their computer,"));
    auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        std::string(R"({"title":"배포 회의","summary":"배포를 정했다."})"), LLMError::transport("끊김"),
        std::string(R"({"title":""})")});
    RecordingTitler titler(llm);
    const auto named = titler.name(repeat("가", 4000), kTitledAt, 65, kTitlerZone);
    EXPECT_EQ(named, (RecordingTitler::Naming{"배포 회의", "배포를 정했다."}));
    ASSERT_EQ(llm->calls.size(), 1u);
    EXPECT_EQ(llm->calls[0].tool, "name_recording");
    EXPECT_EQ(llm->calls[0].user, "RECORDED: 2024-05-01 14:30 (1분 5초)\nTRANSCRIPT:\n" + repeat("가", 4000));
    EXPECT_EQ(RecordingTitler::userPrompt(repeat("가", 4001), kTitledAt, 65, kTitlerZone),
              "RECORDED: 2024-05-01 14:30 (1분 5초)\nTRANSCRIPT (first 4000 characters):\n" + repeat("가", 4000));

    const RecordingTitler::Naming fallback{"녹음 2024-05-01 14-30", std::nullopt};
    EXPECT_EQ(titler.name("말", kTitledAt, 5, kTitlerZone), fallback);    // the model failed
    EXPECT_EQ(titler.name("말", kTitledAt, 5, kTitlerZone), fallback);    // an empty title
    EXPECT_EQ(titler.name(" \n ", kTitledAt, 5, kTitlerZone), fallback);  // nothing to name: no call
    EXPECT_EQ(llm->calls.size(), 3u);
}

// A provider's error body that echoes the request once put the transcript
// (and any key it quoted) into app.log.
TEST(RecordingTitler, aFailureIsLoggedWithoutWhatTheProviderEchoed) {
    TempDir dir;
    ScopedEnv db("TESSALOOM_DB", (dir / "tessaloom.sqlite").c_str());
    AppLog::setTesting(false);
    const std::string transcript = "분기 매출 목표는 비공개로 합니다";
    auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        LLMError::http(400, R"({"error":{"message":"bad input: )" + transcript + R"("}})"),
        LLMError::auth("refresh failed for refresh_token=rt-secret-1")});
    RecordingTitler titler(llm);
    titler.name(transcript, kTitledAt, 5, kTitlerZone);
    titler.name(transcript, kTitledAt, 5, kTitlerZone);
    AppLog::flush();
    AppLog::setTesting(true);
    const std::string log = read(dir / "app.log");
    EXPECT_NE(log.find("녹음 제목 짓기 실패: HTTP 400\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("비공개"), std::string::npos) << log;
    EXPECT_NE(log.find("refresh_token=***"), std::string::npos) << log;
    EXPECT_EQ(log.find("rt-secret-1"), std::string::npos) << log;
}

TEST(RecordingTitler, fileNames) {
    struct Case { std::string title; double at; std::string name; };
    const Case cases[] = {
        {"회의", kTitledAt, "2024-05-01 회의.md"},
        {"회의: 배포/일정\n둘째 줄", kTitledAt, "2024-05-01 회의 배포 일정 둘째 줄.md"},
        {"녹음 2024-05-01 09-05", kMay1At0905, "녹음 2024-05-01 09-05.md"},
        {"...", kMay1At0905, "녹음 2024-05-01 09-05.md"},
        {" .a\tb. ", kMay1At0905, "2024-05-01 a b.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordingTitler::fileName(c.title, c.at, kTitlerZone), c.name) << c.title;
    EXPECT_EQ(RecordingTitler::sanitize(repeat("가", 70)), repeat("가", 60));
    // Sixty syllables each carrying a run of combining marks: far past 255
    // bytes even after sanitizing; the name stays a usable file name.
    const auto heavy = RecordingTitler::fileName(repeat("가\u0301\u0301\u0301\u0301", 60), kTitledAt, kTitlerZone);
    EXPECT_LE(heavy.size(), RecordingTitler::maxNameBytes + 3);
    EXPECT_EQ(heavy.substr(heavy.size() - 3), ".md");
}

TEST(RecordingTitler, writesNewFilesAndNeverReplacesOne) {
    TempDir dir;
    const auto folder = dir / "문서" / "OMBRIK 녹음";
    Recording r;
    r.startedAt = kTitledAt;
    r.duration = 125;
    r.title = "회의";
    r.summary = "배포를 정했다.";
    r.transcript = "첫 말\n\n  둘째 말 ";
    const auto first = RecordingTitler::write(r, folder, kTitlerZone);
    const auto second = RecordingTitler::write(r, folder, kTitlerZone);
    EXPECT_EQ(first, folder / "2024-05-01 회의.md");
    EXPECT_EQ(second, folder / "2024-05-01 회의 (2).md");
    EXPECT_EQ(read(first),
              "# 회의\n\n- 녹음: 2024년 5월 1일 14:30, 2분 5초\n- 요약: 배포를 정했다.\n\n## 받아쓴 글\n\n첫 말\n\n둘째 말\n");

    r.title.reset();
    r.summary.reset();
    r.transcript.clear();
    const auto empty = RecordingTitler::write(r, folder, kTitlerZone);
    EXPECT_EQ(empty.filename(), "녹음 2024-05-01 14-30.md");
    EXPECT_EQ(read(empty), "# 녹음 2024-05-01 14-30\n\n- 녹음: 2024년 5월 1일 14:30, 2분 5초\n\n## 받아쓴 글\n\n\n");
    // Nothing but the three files: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
}

TEST(RecordingTitler, excerptJoinsSummaryAndFlattenedTranscript) {
    EXPECT_EQ(RecordingTitler::excerpt("요약", "a\nb"), "요약\na b");
    EXPECT_EQ(RecordingTitler::excerpt(std::string(), "a\nb"), "a b");
    EXPECT_EQ(RecordingTitler::excerpt(std::nullopt, repeat("가", 900)), repeat("가", 800));
}
