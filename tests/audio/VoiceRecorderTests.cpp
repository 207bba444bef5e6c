#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomApp/Recording/SpeechTranscriber.hpp"
#include "TessaloomApp/Recording/VoiceRecorder.hpp"
#include "TessaloomCore/Recording/LiveTranscription.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "core/JudgeTestSupport.hpp"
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

// A pipe source that is unloaded closes its FIFO under the feeder's feet.
const bool ignoresBrokenPipes = (std::signal(SIGPIPE, SIG_IGN), true);

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private PulseAudio server of this test: its own runtime folder and
// socket, the modules named, nothing of the machine's own sound touched.
class SoundServer {
public:
    explicit SoundServer(std::vector<std::string> modules) {
        const std::string socket = (dir_ / "native").string();
        server_ = "unix:" + socket;
        pid_ = fork();
        if (pid_ == 0) {
            for (auto var : {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME"})
                ::setenv(var, dir_.path().c_str(), 1);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            std::vector<std::string> args{TESSALOOM_PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                          "--disable-shm=yes", "--use-pid-file=no", "-L",
                                          "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
            for (auto& m : modules) args.insert(args.end(), {"-L", m});
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(100ms);
    }
    ~SoundServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& address() const { return server_; }
    std::filesystem::path fifo(const std::string& name) const { return dir_ / name; }
    const TempDir& dir() const { return dir_; }
    void pactl(const std::string& args) const {
        const auto command = "PULSE_SERVER=" + server_ + " pactl " + args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Loads a module and returns its index.
    std::string load(const std::string& module) const {
        const auto out = dir_ / "index";
        const auto command = "PULSE_SERVER=" + server_ + " pactl load-module " + module + " > '" + out.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        std::ifstream in(out);
        std::string index;
        in >> index;
        return index;
    }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string server_;
};

// The pipe source makes its FIFO itself, and refuses one that exists.
std::string makeFifo(const TempDir& dir, const std::string& name) { return (dir / name).string(); }

// Feeds a pipe source: the given bytes at once, then silence in small
// pieces until stopped, so that the source never runs dry while recording.
class Feeder {
public:
    Feeder(std::string fifo, std::string bytes, std::size_t silenceChunk)
        : thread_([fifo, bytes, silenceChunk](std::stop_token stop) {
              const int fd = ::open(fifo.c_str(), O_WRONLY);
              if (fd < 0) return;
              // A source nobody records from stops reading: never block on it.
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
              writeAll(fd, bytes, stop);
              const std::string silence(silenceChunk, '\0');
              while (!stop.stop_requested()) {
                  writeAll(fd, silence, stop);
                  std::this_thread::sleep_for(50ms);
              }
              ::close(fd);
          }) {}

private:
    static void writeAll(int fd, const std::string& bytes, const std::stop_token& stop) {
        for (std::size_t done = 0; done < bytes.size() && !stop.stop_requested();) {
            const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                std::this_thread::sleep_for(5ms);
            } else {
                return;
            }
        }
    }
    std::jthread thread_;
};

std::string floatBytes(const std::vector<float>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

// The PCM payload of espeak-ng's WAV (22,050 Hz, mono, 16-bit).
std::string speechPCM(const std::string& voice, const std::string& text, const TempDir& dir) {
    const auto wav = dir / (voice.substr(0, 2) + ".wav");
    const auto command = std::string(TESSALOOM_ESPEAK) + " -v " + voice + " -w '" + wav.string() + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) return {};
    const auto bytes = read(wav);
    return bytes.size() > 44 ? bytes.substr(44) : std::string();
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
    server.pactl("set-default-source mic");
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
    server.pactl("load-module module-pipe-source source_name=mic format=s16le rate=16000 channels=1 file=" + fifo);
    server.pactl("set-default-source mic");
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
    server.pactl("set-default-source first");
    std::atomic<std::size_t> samples{0};
    VoiceRecorder recorder(server.address());
    const auto file = scratch / "r" / "1.m4a";
    {
        Feeder a(first, std::string(32000, '\0'), 1600);
        recorder.start(file, [&](std::vector<float> s) { samples += s.size(); });
        ASSERT_TRUE(waitFor([&] { return samples >= 16000; }));
        server.pactl("set-default-source second");
        server.pactl("unload-module " + index);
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
    server.pactl("set-default-source mic");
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
