#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomApp/Recording/SpeechTranscriber.hpp"
#include "TessaloomApp/Recording/TranscribeTrace.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "recording/RecordingTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {
std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

// The one accuracy test available offline: English that espeak-ng speaks.
TEST(SpeechTranscriber, hearsEnglishSpeech) {
    TempDir dir;
    const auto wav = dir / "speech.wav";
    speak("en-us -s 120 -a 180", "three two one", wav);
    SpeechTranscriber::Options options;
    options.expectedLanguage = "en";
    std::vector<std::string> trace;
    options.trace = [&](const std::string& line) { trace.push_back(line); };
    std::vector<double> progress;
    const auto heard = SpeechTranscriber(options).transcribe(wav, 3, [&](double f) { progress.push_back(f); }, {});
    const auto text = Text::joined(heard.lines, " ");
    int known = 0;
    for (const char* word : {"three", "two", "one"}) known += text.find(word) != std::string::npos;
    EXPECT_GE(known, 2) << text;
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().rfind("gain x", 0), 0u);
    for (double p : progress) EXPECT_LE(p, 1.0);
}

TEST(SpeechTranscriber, koreanNeedsWhisperAndShortFilesHaveNoPass) {
    TempDir dir;
    const auto wav = dir / "short.wav";
    speak("en", "hi", wav);
    try {
        SpeechTranscriber().transcribe(wav, 3, {}, {});
        ADD_FAILURE();
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, TranscriptionError::unavailable(SpeechTranscriber::kKoreanNeedsWhisper));
    }
    SpeechTranscriber::Options options;
    options.expectedLanguage = "en";
    std::vector<std::string> trace;
    options.trace = [&](const std::string& line) { trace.push_back(line); };
    options.gainOverride = 2;
    EXPECT_TRUE(SpeechTranscriber(options).transcribe(wav, 0.8, {}, {}).lines.empty());
    EXPECT_EQ(trace, (std::vector<std::string>{"gain x2.00"}));
}

TEST(SpeechTranscriber, gainOfQuietRecordings) {
    EXPECT_NEAR(SpeechTranscriber::gain(sine(16000, 1, 16000, 0.08f * std::sqrt(2.0f))), 2.0f, 0.01f);
    EXPECT_FLOAT_EQ(SpeechTranscriber::gain(std::vector<float>(16000, 0.0f)), 1.0f);
}

TEST(RecordingProblem, textsPanelsAndEquality) {
    EXPECT_EQ(RecordingProblem::failed("a"), RecordingProblem::failed("a"));
    EXPECT_NE(RecordingProblem::failed("a"), RecordingProblem::failed("b"));
    EXPECT_NE(RecordingProblem::failed("받아쓰기가 꺼져 있어요"), RecordingProblem::dictation());
    EXPECT_EQ(RecordingProblem::failed("x").settingsPane(), std::nullopt);
    EXPECT_EQ(RecordingProblem::notBundled().settingsPane(), std::nullopt);
    EXPECT_EQ(RecordingProblem::microphone().settingsPane(), Permissions::Pane::microphone);
    EXPECT_EQ(RecordingProblem::from(TranscriptionError::speechDenied()), RecordingProblem::speech());
    EXPECT_EQ(RecordingProblem::from(TranscriptionError::failed("x")), RecordingProblem::failed("받아쓰지 못했어요: x"));
    // No sound server at this address: recording cannot start.
    SystemRecordingPermissions nowhere("unix:/nonexistent/pulse/native");
    EXPECT_EQ(nowhere.check(), RecordingProblem::microphone());
}

TEST(TranscribeTrace, argumentsNumbersAndResults) {
    struct Case { const char* argument; const char* audio; const char* output; };
    const Case cases[] = {
        {"/a/b.m4a", "/a/b.m4a", "/a/b.m4a.trace.txt"},
        {"/a/b.m4a|/t/out.txt", "/a/b.m4a", "/t/out.txt"},
        {"/a/b.m4a|/t/out.txt|rest|more", "/a/b.m4a", "/t/out.txt"},
    };
    for (const auto& c : cases) {
        const auto t = TranscribeTrace::target(c.argument);
        EXPECT_EQ(t.audio, c.audio);
        EXPECT_EQ(t.output, c.output);
    }
    EXPECT_EQ(TranscribeTrace::number("4"), 4.0);
    EXPECT_EQ(TranscribeTrace::number("0.5"), 0.5);
    EXPECT_EQ(TranscribeTrace::number(" 4"), std::nullopt);
    EXPECT_EQ(TranscribeTrace::number("4 "), std::nullopt);
    EXPECT_EQ(TranscribeTrace::number("x"), std::nullopt);
    EXPECT_EQ(TranscribeTrace::result({"안녕.", "안녕", "안녕!", "다음"}), "== utterances 2 (raw 4)\n- 안녕.\n- 다음");
    EXPECT_EQ(TranscribeTrace::result({}), "== utterances 0 (raw 0)\n");
}

TEST(TranscribeTrace, writesTheTraceOfTheRecogniser) {
    TempDir dir;
    const auto wav = dir / "speech.wav";
    speak("en", "open the window", wav);
    ScopedEnv engine("TESSALOOM_TRANSCRIBE_ENGINE", "apple");
    ScopedEnv gain("TESSALOOM_TRANSCRIBE_GAIN", "1");
    TranscribeTrace::execute(wav.string() + "|" + (dir / "trace.txt").string());
    const auto trace = read(dir / "trace.txt");
    EXPECT_EQ(trace.rfind("audio speech.wav ", 0), 0u) << trace;
    EXPECT_NE(trace.find("\ngain x1.00\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nelapsed "), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n== utterances "), std::string::npos) << trace;
}

TEST(TranscribeTrace, aFailingEngineEndsWithOneFailedLine) {
    TempDir dir;
    ScopedEnv engine("TESSALOOM_TRANSCRIBE_ENGINE", "apple");
    TranscribeTrace::execute((dir / "missing.m4a").string(), 30);
    const auto trace = read(dir / "missing.m4a.trace.txt");
    EXPECT_EQ(trace.rfind("audio missing.m4a 0.0s\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("\n== failed "), std::string::npos) << trace;
    EXPECT_EQ(trace.find("elapsed"), std::string::npos) << trace;
}
