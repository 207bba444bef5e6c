// The app state records from a real sound server: spoken English goes in at
// the microphone and comes out as a stored, transcribed, named recording.
#include "TessaloomApp/Recording/SpeechTranscriber.hpp"
#include "TessaloomApp/Recording/VoiceRecorder.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "support/LoopbackServer.hpp"
#include "support/SoundServer.hpp"
#include "support/EmptyVault.hpp"
#include "support/TestSupport.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace tessaloom::testing;

// Widgets: the recording's sheet is drawn offscreen.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "audio_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: threads the shell leaves running would otherwise end
    // after the application's thread storage in the exit handlers.
    static auto* app = new QApplication(argc, argv);
    static const bool checked = (tessaloom::testing::failWaitsOnTheScreenThread(), true);
    (void)checked;
    return *app;
}

QAbstractButton* button(const QWidget& sheet, const QString& name) {
    for (auto* b : sheet.findChildren<QAbstractButton*>())
        if (b->accessibleName() == name && b->isVisibleTo(&sheet)) return b;
    return nullptr;
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

TEST(AppStateRecording, spokenWordsBecomeAStoredTranscribedRecording) {
    application();
    TempDir scratch;
    const auto fifo = makeFifo(scratch, "mic");
    SoundServer sound({"module-pipe-source source_name=mic format=s16le rate=22050 channels=1 file=" + fifo,
                       "module-null-sink sink_name=speaker"});
    ASSERT_TRUE(sound.pactl("set-default-source mic"));
    const auto english = speechPCM("en-us -s 120 -a 180", "three two one", scratch);
    ASSERT_FALSE(english.empty());

    LoopbackServer model;
    model.on("/v1/chat/completions", [](const LoopRequest&) {
        const json args = {{"title", "숫자 세기"}, {"summary", "셋, 둘, 하나를 셌다."}};
        return LoopResponse(200, json{{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                                      {"model", "local-model"}}
                                     .dump());
    });
    UserDefaults defaults(scratch / "defaults.json");
    defaults.setJSON("tessaloom.settings.v1",
                     json{{"llmProvider", "openai"}, {"llmBaseURL", model.url() + "/v1"}, {"llmModel", "local-model"}}.dump());

    AppStateOptions options;
    options.databasePath = (scratch / "data/tessaloom.sqlite").string();
    options.defaults = &defaults;
    options.vault = std::make_shared<testing::EmptyVault>();
    options.collectorEnvironment.displayName = "";
    options.recorder = std::make_shared<VoiceRecorder>(sound.address());
    options.recordingPermissions = std::make_shared<SystemRecordingPermissions>(sound.address());
    // No Whisper model on this machine: the live session fails, and the
    // whole file goes to the recogniser, which knows English.
    options.livePrewarm = [] {};
    options.liveChunk = [](const std::vector<float>&, std::stop_token) -> Transcription {
        throw TranscriptionError::unavailable("모델 없음");
    };
    SpeechTranscriber::Options english_;
    english_.expectedLanguage = "en";
    options.fileTranscriber = std::make_shared<SpeechTranscriber>(english_);
    options.recordingTextFolder = scratch / "Documents/OMBRIK 녹음";
    AppState state(std::move(options));
    ASSERT_TRUE(state.database());

    bool started = false;
    state.recording().startRecording([&] { started = true; });
    ASSERT_TRUE(waitFor([&] { return started; }, 10000));
    ASSERT_TRUE(state.recording().activeRecording) << (state.recording().recordingProblem ? state.recording().recordingProblem->message() : "");
    const auto id = state.recording().activeRecording->id;
    const double spoken = static_cast<double>(english.size()) / 2 / 22050;
    {
        Feeder feeder(fifo, english, 2205 * 2);
        waitFor([] { return false; }, static_cast<int>((spoken + 1.0) * 1000));
        state.recording().stopRecording();
    }
    EXPECT_FALSE(state.recording().activeRecording);
    RecordingStore store(*state.database());
    ASSERT_TRUE(waitFor([&] { return !state.recording().recordingQueued(id); }, 60000));
    const Recording r = *store.find(id);
    ASSERT_EQ(r.status, Recording::Status::ready) << r.error.value_or("");
    EXPECT_GE(r.duration, spoken);
    EXPECT_NEAR(*AudioFileInfo::duration(r.audioPath), r.duration, 0.1);
    EXPECT_TRUE(r.transcript.find("three") != std::string::npos || r.transcript.find("two") != std::string::npos)
        << r.transcript;
    EXPECT_EQ(r.title, "숫자 세기");
    ASSERT_TRUE(r.textPath);
    EXPECT_TRUE(fs::exists(*r.textPath));
    EXPECT_EQ(state.recording().recordings.front().id, id);
    EXPECT_FALSE(state.recording().recordingProblem);

    // Its sheet shows the transcript and plays the audio through the sound
    // server: stopped, a second start begins again from the top, and the
    // end of the file turns the button back.
    RecordingDetailSheet sheet(state.recording(), state.files(), r, sound.address());
    auto* text = sheet.findChild<ReadOnlyTextView*>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text().toStdString(), r.utterances().front());
    EXPECT_TRUE(button(sheet, "녹음 삭제"));
    EXPECT_FALSE(button(sheet, "다시 받아쓰기"));
    ASSERT_TRUE(button(sheet, "듣기"));
    button(sheet, "듣기")->click();
    ASSERT_TRUE(sheet.playback().playing());
    ASSERT_TRUE(waitFor([&] { return sheet.playback().position() > 0.5; }, 30000));
    button(sheet, "멈추기")->click();
    EXPECT_FALSE(sheet.playback().playing());
    button(sheet, "듣기")->click();
    EXPECT_LT(sheet.playback().position(), 0.5);
    EXPECT_TRUE(waitFor([&] { return button(sheet, "듣기") != nullptr; }, static_cast<int>((r.duration + 5) * 1000)));
    EXPECT_NEAR(sheet.playback().position(), r.duration, 0.1);
}

}  // namespace
}  // namespace tessaloom
