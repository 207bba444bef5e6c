#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomApp/Recording/SpeechTranscriber.hpp"
#include "TessaloomApp/Recording/VoiceRecorder.hpp"
#include "TessaloomCore/Recording/LiveTranscription.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "core/JudgeTestSupport.hpp"
#include "support/SoundServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessaloom;
using namespace tessaloom::testing;
using namespace std::chrono_literals;

namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST(VoiceRecorder, recordsAStereo48kInputAsMonoAacWithSpeechSamples) {
    TempDir scratch;
    const auto fifo = makeFifo(scratch, "mic");
    SoundServer server({"module-pipe-source source_name=mic format=float32le rate=48000 channels=2 file=" + fifo,
                        "module-null-sink"});
    ASSERT_TRUE(server.pactl("set-default-source mic"));
    EXPECT_EQ(VoiceRecorder::defaultInputFormat(server.address()), (AudioFormat{48000, 2}));

    std::vector<float> sound(48000 * 2 * 3);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = 0.2f * std::sin(static_cast<float>(i / 2) * 0.05f);
    std::atomic<std::size_t> samples{0};
    VoiceRecorder recorder(server.address());
    const auto file = scratch / "recordings" / "1.m4a";
    recorder.start(file, [&](std::vector<float> s) { samples += s.size(); });
    EXPECT_TRUE(recorder.isRecording());
    Feeder feeder(fifo, floatBytes(sound), 48000 * 2 * sizeof(float) / 20);
    ASSERT_TRUE(waitFor([&] { return samples >= 16000 * 3; }));
    const double seconds = recorder.stop();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.stop(), 0);
    EXPECT_GE(seconds, 2.9);
    EXPECT_NEAR(*AudioFileInfo::duration(file), seconds, 1024.0 / 44100);
    EXPECT_NEAR(static_cast<double>(samples.load()), seconds * 16000, 1200);
}

TEST(VoiceRecorder, withoutAnInputNothingStartsAndALaterStartWorks) {
    TempDir scratch;
    SoundServer server({});
    VoiceRecorder recorder(server.address());
    SystemRecordingPermissions permissions(server.address());
    EXPECT_EQ(permissions.check(), RecordingProblem::microphone());
    try {
        recorder.start(scratch / "r" / "1.m4a", nullptr);
        ADD_FAILURE();
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kase(), CaptureError::Case::noInputDevice);
    }
    EXPECT_FALSE(recorder.isRecording());

    const auto fifo = makeFifo(scratch, "mic");
    ASSERT_TRUE(server.pactl("load-module module-pipe-source source_name=mic format=s16le rate=16000 channels=1 file=" + fifo));
    ASSERT_TRUE(server.pactl("set-default-source mic"));
    EXPECT_EQ(permissions.check(), std::nullopt);
    Feeder feeder(fifo, std::string(32000, '\0'), 1600);
    recorder.start(scratch / "r" / "2.m4a", nullptr);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(scratch / "r" / "2.m4a") > 2000; }));
    EXPECT_GT(recorder.stop(), 0.5);
}

// The input in use goes away mid-recording: capture goes on from the new
// default input into the same file.
TEST(VoiceRecorder, followsTheInputWhenTheDeviceGoesAway) {
    TempDir scratch;
    const auto first = makeFifo(scratch, "first"), second = makeFifo(scratch, "second");
    SoundServer server({"module-pipe-source source_name=second format=s16le rate=16000 channels=1 file=" + second});
    const auto index = server.load("module-pipe-source source_name=first format=s16le rate=16000 channels=1 file=" + first);
    ASSERT_FALSE(index.empty());
    ASSERT_TRUE(server.pactl("set-default-source first"));
    std::atomic<std::size_t> samples{0};
    VoiceRecorder recorder(server.address());
    const auto file = scratch / "r" / "1.m4a";
    {
        Feeder a(first, std::string(32000, '\0'), 1600);
        recorder.start(file, [&](std::vector<float> s) { samples += s.size(); });
        ASSERT_TRUE(waitFor([&] { return samples >= 16000; }));
        ASSERT_TRUE(server.pactl("set-default-source second"));
        ASSERT_TRUE(server.pactl("unload-module " + index));
    }
    const std::size_t before = samples;
    Feeder b(second, std::string(32000, '\0'), 1600);
    ASSERT_TRUE(waitFor([&] { return samples >= before + 16000; }));
    const double seconds = recorder.stop();
    EXPECT_GE(seconds, 2.0);
    EXPECT_NEAR(*AudioFileInfo::duration(file), seconds, 1024.0 / 44100);
}

// Spoken English is recorded from the sound server, transcribed while it is
// captured and again from the file by the recogniser, and becomes a ready
// recording with its transcript file; spoken Korean is captured the same way.
TEST(VoiceRecorder, aRecordingBecomesAReadyRecording) {
    TempDir scratch;
    const auto fifo = makeFifo(scratch, "mic");
    SoundServer server({"module-pipe-source source_name=mic format=s16le rate=22050 channels=1 file=" + fifo});
    ASSERT_TRUE(server.pactl("set-default-source mic"));
    const auto korean = speechPCM("ko", "안녕하세요. 오늘 회의를 시작하겠습니다.", scratch);
    const auto english = speechPCM("en-us -s 120 -a 180", "three two one", scratch);
    ASSERT_FALSE(korean.empty());
    ASSERT_FALSE(english.empty());

    TempDatabase db;
    RecordingStore store(db.get());
    Recording row;
    row.startedAt = 1714541400;
    row.status = Recording::Status::recording;
    row = store.insert(row);
    const auto audio = db.get().recordingsDirectory() / (std::to_string(*row.id) + ".m4a");
    row.audioPath = audio.string();
    store.update(row);

    // The live session fails (its engine stands for a model that could not
    // be downloaded), so the whole file goes to the recogniser.
    auto live = std::make_shared<LiveTranscriptions>(nullptr, [](const std::vector<float>&, std::stop_token) -> Transcription {
        throw TranscriptionError::unavailable("모델 없음");
    });
    SpeechTranscriber::Options english_;
    english_.expectedLanguage = "en";
    auto transcriber = std::make_shared<LiveFirstTranscriber>(live, std::make_shared<SpeechTranscriber>(english_));
    auto session = live->begin(audio.string());
    std::atomic<std::size_t> samples{0};
    VoiceRecorder recorder(server.address());
    recorder.start(audio, [&](std::vector<float> s) {
        samples += s.size();
        session->feed(std::move(s));
    });
    const auto spoken = static_cast<double>(english.size()) / 2 / 22050;
    {
        Feeder feeder(fifo, english, 2205 * 2);
        ASSERT_TRUE(waitFor([&] { return samples >= static_cast<std::size_t>((spoken + 0.5) * 16000); }));
        row.duration = recorder.stop();
    }
    row.endedAt = row.startedAt + row.duration;
    row.status = Recording::Status::transcribing;
    store.update(row);

    auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        std::string(R"({"title":"날씨 이야기","summary":"창문을 열어 달라고 했다."})")});
    RecordingPipeline pipeline(db.get(), transcriber, llm, scratch / "Documents" / "OMBRIK 녹음", "Asia/Seoul");
    const auto outcome = pipeline.process(*row.id, {}, nullptr);
    ASSERT_EQ(outcome.kind, RecordingPipeline::Outcome::Kind::ready) << outcome.recording.transcript;
    const auto& heard = outcome.recording.transcript;
    EXPECT_TRUE(heard.find("three") != std::string::npos || heard.find("two") != std::string::npos) << heard;
    EXPECT_EQ(outcome.recording.title, "날씨 이야기");
    EXPECT_NE(read(*outcome.recording.textPath).find("## 받아쓴 글"), std::string::npos);

    // Korean speech is captured just the same.
    const auto second = scratch / "ko.m4a";
    samples = 0;
    recorder.start(second, [&](std::vector<float> s) { samples += s.size(); });
    {
        Feeder koFeeder(fifo, korean, 2205 * 2);
        ASSERT_TRUE(waitFor([&] { return samples >= static_cast<std::size_t>(korean.size() / 2 / 22050.0 * 16000); }));
        EXPECT_GT(recorder.stop(), 1.0);
    }
    EXPECT_TRUE(AudioFileInfo::duration(second));
}
