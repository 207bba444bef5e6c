// The app state's recordings on a real database: real audio files written by
// the capture writer, the real pipeline, titles from a model server on
// loopback. Only the microphone is stood in for (the sound-server tests hear
// the real one).
#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomApp/Recording/VoiceRecorder.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::LoopbackServer;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::settle;
using testing::TempDir;

constexpr const char* kStoppedWithoutSound = "녹음이 중간에 멈춰 녹음된 소리를 찾지 못했어요";
constexpr const char* kQuitWhileRecording = "녹음 중 앱이 꺼져 녹음 파일을 읽을 수 없어요";

// Writes `seconds` of a tone into a real AAC file, as if the microphone had
// heard it; the samples go to the live session like the recorder's.
void writeTone(const fs::path& file, double seconds, const CaptureWriter::SampleSink& samples = {}) {
    CaptureWriter writer(file, AudioFormat{16000, 1}, samples);
    std::vector<float> frames(1600);
    for (int block = 0; block < static_cast<int>(seconds * 10); ++block) {
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = 0.2f * std::sin(static_cast<float>(block * 1600 + i) * 0.07f);
        writer.write(frames.data(), static_cast<int>(frames.size()));
    }
    writer.close();
}

// The microphone: `seconds` of tone per recording, or a start that fails.
class ToneRecorder : public AudioRecording {
public:
    double seconds = 2;
    bool fails = false;
    void start(const fs::path& to, CaptureWriter::SampleSink samples) override {
        if (fails) throw CaptureError(CaptureError::Case::noInputDevice);
        fs::create_directories(to.parent_path());
        writeTone(to, seconds, samples);
        written_ = seconds;
    }
    double stop() override { return std::exchange(written_, 0); }

private:
    double written_ = 0;
};

class ScriptedPermissions : public RecordingPermissions {
public:
    std::optional<RecordingProblem> problem;
    std::optional<RecordingProblem> check() override { return problem; }
};

// The whole-file transcriber: says which file it heard and can be held
// until the test lets it go.
class HeldTranscriber : public Transcribing {
public:
    // Off, it fails as the real one does without its speech model.
    std::atomic<bool> modelThere{true};

    Transcription transcribe(const fs::path& audio, double, const TranscriptionProgress& progress,
                             std::stop_token stop) override {
        if (!modelThere) throw TranscriptionError::unavailable(WhisperModelStore::kMissing);
        std::unique_lock lock(mutex_);
        heard.push_back(audio.filename().string());
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held || stop.stop_requested(); });
        if (progress) progress(1);
        return {{"파일 전체에서 " + audio.stem().string() + "번 녹음을 받아씀"}, false};
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        held = on;
        changed_.notify_all();
    }
    std::vector<std::string> heardFiles() {
        std::lock_guard lock(mutex_);
        return heard;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool held = false;
    std::vector<std::string> heard;
};

LoopResponse nameRecording(const LoopRequest& request) {
    const json body = json::parse(request.body);
    if (body["tools"][0]["function"]["name"] != "name_recording") return {400, R"({"error":"unexpected tool"})"};
    const json args = {{"title", "주간 회의"}, {"summary", "다음 주 일정을 정했다."}};
    return {200, json{{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                      {"model", "local-model"}}
                     .dump()};
}

// Files transcripts into "Documents/주간 회의" of the home folder, the folder
// named like the meeting.
LoopResponse suggestMeetings(const fs::path& home) {
    const json args = {{"folder", (home / "Documents/주간 회의").string()}, {"confidence", 0.9}, {"reason", "회의 기록"}};
    return {200, json{{"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                      {"model", "local-model"}}
                     .dump()};
}

struct Fixture {
    TempDir dir;
    testing::ScopedEnv home{"HOME", dir.path().c_str()};
    UserDefaults defaults{dir / "defaults.json"};
    LoopbackServer server;
    std::shared_ptr<ToneRecorder> recorder = std::make_shared<ToneRecorder>();
    std::shared_ptr<ScriptedPermissions> permissions = std::make_shared<ScriptedPermissions>();
    std::shared_ptr<HeldTranscriber> wholeFile = std::make_shared<HeldTranscriber>();
    // The live engine: on by default; off, it fails like a missing model.
    std::shared_ptr<std::atomic<bool>> liveWorks = std::make_shared<std::atomic<bool>>(true);
    std::vector<std::tuple<std::string, std::string, std::string>> notified;
    // While set, the model takes its time to name a recording.
    std::atomic<bool> slowNaming{false}, namingAsked{false};
    // How often the speech model was asked for.
    int speechModelFetches = 0;
    std::unique_ptr<AppState> state;

    explicit Fixture(bool fileTranscripts = false) {
        server.on("/v1/chat/completions", [this](const LoopRequest& request) {
            const json body = json::parse(request.body);
            if (body["tools"][0]["function"]["name"] == "suggest_folder") return suggestMeetings(dir.path());
            if (slowNaming) {
                namingAsked = true;
                for (int i = 0; i < 1000 && slowNaming; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return LoopResponse{500, "too late"};
            }
            return nameRecording(request);
        });
        defaults.setBool("tessaloom.onboardingCompleted", true);
        defaults.setJSON("tessaloom.settings.v1", json{{"llmProvider", "openai"},
                                                       {"llmBaseURL", server.url() + "/v1"},
                                                       {"llmModel", "local-model"},
                                                       {"suggestFolders", fileTranscripts}}
                                                      .dump());
        open();
    }
    fs::path databasePath() const { return dir / "data/tessaloom.sqlite"; }
    fs::path textFolder() const { return dir / "Documents/OMBRIK 녹음"; }
    void open() {
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.collectorEnvironment.displayName = "";
        options.batchInterval = 3600;
        options.recorder = recorder;
        options.recordingPermissions = permissions;
        options.livePrewarm = [] {};
        options.liveChunk = [works = liveWorks](const std::vector<float>& samples, std::stop_token) -> Transcription {
            if (!*works) throw TranscriptionError::unavailable("모델 없음");
            return {{"실시간으로 " + std::to_string(samples.size() / 16000) + "초 받아씀"}, false};
        };
        options.fileTranscriber = wholeFile;
        options.speechModelPresent = [this] { return wholeFile->modelThere.load(); };
        options.fetchSpeechModel = [this] { ++speechModelFetches; };
        options.recordingTextFolder = textFolder();
        state = std::make_unique<AppState>(std::move(options));
        state->recording().recordingHooks.notify = [this](const std::string& title, const std::string& body, const std::string& id) {
            notified.emplace_back(title, body, id);
        };
    }
    void ready() {
        state->bootstrap();
        ASSERT_TRUE(settle([&] { return state->bootstrapped; }));
        ASSERT_TRUE(state->servicesRunning());
    }
    RecordingStore store() { return RecordingStore(*state->database()); }
    Recording row(std::int64_t id) { return *store().find(id); }
    std::int64_t record() {
        bool started = false;
        state->recording().startRecording([&] { started = true; });
        EXPECT_TRUE(settle([&] { return started; }));
        EXPECT_TRUE(state->recording().activeRecording);
        return state->recording().activeRecording ? state->recording().activeRecording->id : 0;
    }
    // Quits the program once `reached` holds (or after 30 s), without letting
    // this thread's events run meanwhile, and opens it again.
    void relaunchWhen(const std::function<bool()>& reached) {
        QElapsedTimer waited;
        waited.start();
        while (!reached() && waited.elapsed() < 30000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state.reset();
        open();
    }
    bool processed(std::int64_t id) {
        return settle([&] { return !state->recording().recordingQueued(id) && row(id).status != Recording::Status::transcribing; });
    }
};

TEST(RecordingLifecycle, aRecordingIsCapturedTranscribedLiveNamedFiledAndAnnounced) {
    Fixture f;
    const auto id = f.record();
    const Recording capturing = f.row(id);
    EXPECT_EQ(capturing.status, Recording::Status::recording);
    EXPECT_EQ(fs::path(capturing.audioPath), f.state->database()->recordingsDirectory() / (std::to_string(id) + ".m4a"));
    EXPECT_EQ(f.state->recording().activeRecording->startedAt, capturing.startedAt);
    ASSERT_EQ(f.state->recording().recordings.size(), 1u);

    f.state->recording().stopRecording();
    EXPECT_FALSE(f.state->recording().activeRecording);
    EXPECT_EQ(f.state->recording().recordingWork, RecordingPipeline::Step::transcribing(0));
    ASSERT_TRUE(f.processed(id));
    const Recording done = f.row(id);
    EXPECT_EQ(done.status, Recording::Status::ready) << done.error.value_or("");
    // The live session's text is used; the whole file is never read again.
    EXPECT_EQ(done.transcript, "실시간으로 2초 받아씀");
    EXPECT_TRUE(f.wholeFile->heardFiles().empty());
    EXPECT_NEAR(done.duration, 2, 0.1);
    EXPECT_EQ(done.title, "주간 회의");
    ASSERT_TRUE(done.textPath);
    EXPECT_EQ(fs::path(*done.textPath).parent_path(), f.textFolder());
    EXPECT_TRUE(settle([&] { return !f.state->recording().recordingWork; }));
    EXPECT_EQ(f.state->recording().recordings.front(), done);
    EXPECT_FALSE(f.state->recording().recordingProblem);

    ASSERT_EQ(f.notified.size(), 1u);
    const auto& [title, body, identifier] = f.notified.front();
    EXPECT_EQ(title, "녹음을 받아썼어요");
    EXPECT_NE(body.find(fs::path(*done.textPath).filename().string()), std::string::npos) << body;
    EXPECT_TRUE(identifier.starts_with("recording-")) << identifier;
    const std::string uuid = identifier.substr(std::string("recording-").size());
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(QString::fromStdString(uuid).toUpper().toStdString(), uuid);

    // Its transcript opens by its key; a moved file is followed.
    EXPECT_EQ(f.state->recording().recordingTextURL("recording:" + std::to_string(id)), fs::path(*done.textPath));
    const auto moved = (f.dir / "moved.md").string();
    fs::rename(*done.textPath, moved);
    f.state->recording().recordingTextMoved(done.textPath, moved);
    EXPECT_EQ(f.row(id).textPath, moved);
    EXPECT_EQ(f.state->recording().recordings.front().textPath, moved);
    f.state->recording().recordingTextMoved(std::nullopt, "/elsewhere.md");
    f.state->recording().recordingTextMoved(moved, moved);
    EXPECT_EQ(f.row(id).textPath, moved);
}

TEST(RecordingLifecycle, aTranscriptIsFiledAndItsRecordingFollowsTheMoveAndTheUndo) {
    Fixture f(true);
    fs::create_directories(f.dir / "Documents/주간 회의");
    const auto id = f.record();
    f.state->recording().stopRecording();
    ASSERT_TRUE(f.processed(id));
    const Recording done = f.row(id);
    ASSERT_EQ(done.status, Recording::Status::ready) << done.error.value_or("");
    ASSERT_TRUE(done.textPath && done.suggestionId);

    ASSERT_TRUE(testing::settle([&] { return f.state->files().pendingFileSuggestions() == 1; }));
    const FileSuggestion suggestion = f.state->files().fileSuggestions.front();
    EXPECT_EQ(suggestion.id, done.suggestionId);
    EXPECT_EQ(suggestion.path, *done.textPath);
    EXPECT_EQ(suggestion.suggestedFolder, (f.dir / "Documents/주간 회의").string());
    // The model was shown what was said; the pending suggestion is the
    // transcript's announcement, so no plain one follows.
    const auto asked = f.server.requests("/v1/chat/completions");
    ASSERT_TRUE(std::ranges::any_of(asked, [](const LoopRequest& r) {
        return r.body.find("suggest_folder") != std::string::npos &&
               r.body.find("다음 주 일정을 정했다.") != std::string::npos;
    }));
    EXPECT_TRUE(f.notified.empty());

    f.state->files().acceptSuggestion(suggestion);
    const fs::path filed = f.dir / "Documents/주간 회의" / fs::path(*done.textPath).filename();
    EXPECT_TRUE(fs::exists(filed));
    EXPECT_EQ(f.row(id).textPath, filed.string());
    EXPECT_EQ(f.state->recording().recordings.front().textPath, filed.string());
    EXPECT_EQ(f.state->recording().recordingTextURL("recording:" + std::to_string(id)), filed);

    f.state->files().undoSuggestion(f.state->files().fileSuggestions.front());
    EXPECT_FALSE(f.state->files().fileError);
    EXPECT_TRUE(fs::exists(*done.textPath));
    EXPECT_EQ(f.row(id).textPath, done.textPath);
    EXPECT_EQ(f.state->recording().recordings.front().textPath, done.textPath);
}

TEST(RecordingLifecycle, quittingWhileATranscriptWaitsToBeFiledLeavesItForTheNextLaunch) {
    Fixture f(true);
    fs::create_directories(f.dir / "Documents/주간 회의");
    const auto id = f.record();
    f.state->recording().stopRecording();
    // Without this thread's events the filing cannot gather what it asks:
    // the run waits for it when the program quits.
    f.relaunchWhen([&] { return f.row(id).textPath.has_value(); });
    EXPECT_FALSE(std::ranges::any_of(f.server.requests("/v1/chat/completions"), [](const LoopRequest& r) {
        return r.body.find("suggest_folder") != std::string::npos;
    }));

    const Recording left = f.row(id);
    EXPECT_EQ(left.status, Recording::Status::transcribing);
    ASSERT_TRUE(left.textPath);
    EXPECT_FALSE(left.suggestionId);
    f.ready();
    ASSERT_TRUE(f.processed(id));
    const Recording filed = f.row(id);
    EXPECT_EQ(filed.status, Recording::Status::ready);
    EXPECT_EQ(filed.textPath, left.textPath);
    EXPECT_TRUE(filed.suggestionId);
}

// Quitting while the model names the recording keeps no stand-in title: the
// next launch asks the model again.
TEST(RecordingLifecycle, quittingWhileTheModelNamesARecordingLeavesTheNamingForTheNextLaunch) {
    Fixture f;
    f.slowNaming = true;
    const auto id = f.record();
    f.state->recording().stopRecording();
    f.relaunchWhen([&] { return f.namingAsked.load(); });
    ASSERT_TRUE(f.namingAsked);
    f.slowNaming = false;

    const Recording left = f.row(id);
    EXPECT_EQ(left.status, Recording::Status::transcribing);
    EXPECT_FALSE(left.title);
    EXPECT_FALSE(left.textPath);
    f.ready();
    ASSERT_TRUE(f.processed(id));
    EXPECT_EQ(f.row(id).title, "주간 회의");
    EXPECT_EQ(std::distance(fs::directory_iterator(f.textFolder()), {}), 1);
}

TEST(RecordingLifecycle, aStartThatCannotGoAheadLeavesNoRowBehind) {
    struct Case {
        const char* name;
        std::optional<RecordingProblem> refusal;
        bool recorderFails;
        RecordingProblem shown;
    };
    const std::vector<Case> cases{
        {"microphone refused", RecordingProblem::microphone(), false, RecordingProblem::microphone()},
        {"recorder fails", std::nullopt, true,
         RecordingProblem::failed("녹음을 시작하지 못했어요. " + CaptureError(CaptureError::Case::noInputDevice).description())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.permissions->problem = c.refusal;
        f.recorder->fails = c.recorderFails;
        bool returned = false;
        f.state->recording().startRecording([&] { returned = true; });
        ASSERT_TRUE(settle([&] { return returned; }));
        EXPECT_FALSE(f.state->recording().activeRecording);
        EXPECT_EQ(f.state->recording().recordingProblem, c.shown);
        EXPECT_TRUE(f.store().all().empty());
        EXPECT_TRUE(f.state->recording().recordings.empty());
        if (c.refusal) {
            // No settings program on this desktop to cure it: pressing the
            // problem says so where the user pressed.
            testing::TempDir noPrograms;
            testing::ScopedEnv path("PATH", noPrograms.path().c_str());
            f.state->recording().openProblemSettings();
            EXPECT_EQ(f.state->recording().recordingProblem,
                      RecordingProblem::failed("데스크톱 설정을 열지 못했어요. " + c.shown.message()));
        }
        // A start that passes the check clears the problem.
        f.permissions->problem.reset();
        f.recorder->fails = false;
        f.record();
        EXPECT_FALSE(f.state->recording().recordingProblem);
    }
    EXPECT_EQ(RecordingProblem::microphone().message(), "마이크를 찾지 못했어요. 마이크를 연결하고 소리 설정에서 입력 장치를 확인해 주세요");
}

TEST(RecordingLifecycle, twoQuickStartsMakeOneRecording) {
    Fixture f;
    int returned = 0;
    f.state->recording().startRecording([&] { ++returned; });
    f.state->recording().startRecording([&] { ++returned; });
    ASSERT_TRUE(settle([&] { return returned == 2; }));
    EXPECT_TRUE(f.state->recording().activeRecording);
    EXPECT_EQ(f.store().all().size(), 1u);
}

TEST(RecordingLifecycle, aRecordingThatCapturedNothingFailsAndSaysWhy) {
    Fixture f;
    f.recorder->seconds = 0;
    const auto id = f.record();
    f.state->recording().stopRecording();
    // Failed already, but still waiting for its run: not deleted meanwhile.
    f.state->recording().deleteRecording(f.row(id));
    ASSERT_TRUE(f.processed(id));
    const Recording r = f.row(id);
    EXPECT_EQ(r.status, Recording::Status::failed);
    EXPECT_EQ(r.error, kStoppedWithoutSound);
    EXPECT_EQ(f.state->recording().recordingProblem, RecordingProblem::failed(kStoppedWithoutSound));
    EXPECT_TRUE(f.notified.empty());
}

// Processing is serial and in the order of stopping; the step shown belongs
// to the run in flight.
TEST(RecordingLifecycle, recordingsAreProcessedOneAtATimeInTheOrderStopped) {
    Fixture f;
    *f.liveWorks = false;  // every recording goes to the held whole-file transcriber
    f.wholeFile->hold(true);
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> finished;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(f.record());
        const auto id = f.state->recording().closeActiveRecording();
        ASSERT_EQ(id, ids.back());
        f.state->recording().enqueueRecording(*id, [&finished, id] { finished.push_back(*id); });
    }
    // Queueing one already queued changes nothing.
    bool again = false;
    f.state->recording().enqueueRecording(ids[1], [&] { again = true; });
    EXPECT_TRUE(again);
    ASSERT_TRUE(settle([&] { return f.wholeFile->heardFiles().size() == 1; }));
    EXPECT_EQ(f.state->recording().recordingWork, RecordingPipeline::Step::transcribing(0));
    EXPECT_EQ(f.row(ids[1]).status, Recording::Status::transcribing);
    f.wholeFile->hold(false);
    ASSERT_TRUE(settle([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, ids);
    std::vector<std::string> files;
    for (auto id : ids) files.push_back(std::to_string(id) + ".m4a");
    EXPECT_EQ(f.wholeFile->heardFiles(), files);
    for (auto id : ids) EXPECT_EQ(f.row(id).status, Recording::Status::ready);
    EXPECT_FALSE(f.state->recording().recordingWork);
}

// What a previous run left: a capture cut off by the end of the program, one
// whose file is gone, one stopped but not processed, and old audio.
TEST(RecordingLifecycle, aLaunchFinishesWhatThePreviousRunLeftAndExpiresOldAudio) {
    Fixture f;
    *f.liveWorks = false;
    RecordingStore store = f.store();
    const fs::path folder = f.state->database()->recordingsDirectory();
    fs::create_directories(folder);
    auto insert = [&](Recording::Status status, double startedAt, const std::string& file) {
        Recording r;
        r.startedAt = startedAt;
        r.status = status;
        r = store.insert(r);
        r.audioPath = (folder / file).string();
        store.update(r);
        return r;
    };
    Recording cut = insert(Recording::Status::recording, 1714541400, "cut.m4a");
    // 90,000 frames at 44,100 per second.
    writeTone(cut.audioPath, 90000.0 / 44100);
    Recording gone = insert(Recording::Status::recording, 1714541500, "gone.m4a");
    Recording stopped = insert(Recording::Status::transcribing, 1714541600, "stopped.m4a");
    writeTone(stopped.audioPath, 1.5);
    stopped.duration = 1.5;
    stopped.endedAt = stopped.startedAt + 1.5;
    store.update(stopped);
    Recording old = insert(Recording::Status::ready, 1714541700, "old.m4a");
    writeTone(old.audioPath, 1);
    old.transcript = "지난 주 이야기";
    old.readyAt = systemNow() - 8 * 86400;
    store.update(old);

    f.ready();
    ASSERT_TRUE(settle([&] { return f.wholeFile->heardFiles().size() == 2 && !f.state->recording().recordingWork; }));
    EXPECT_EQ(f.wholeFile->heardFiles(), (std::vector<std::string>{"cut.m4a", "stopped.m4a"}));
    const Recording resumed = f.row(*cut.id);
    EXPECT_EQ(resumed.status, Recording::Status::ready);
    EXPECT_NEAR(resumed.duration, 90000.0 / 44100, 1024.0 / 44100);
    EXPECT_DOUBLE_EQ(*resumed.endedAt, resumed.startedAt + resumed.duration);
    EXPECT_EQ(f.row(*gone.id).status, Recording::Status::failed);
    EXPECT_EQ(f.row(*gone.id).error, kQuitWhileRecording);
    EXPECT_EQ(f.row(*stopped.id).status, Recording::Status::ready);
    // The expiry runs once the resumed recordings are done.
    ASSERT_TRUE(settle([&] { return f.row(*old.id).audioDeletedAt.has_value() && !fs::exists(old.audioPath); }));
    EXPECT_TRUE(fs::exists(resumed.audioPath));
}

TEST(RecordingLifecycle, retryingAndDeletingTouchOnlyFinishedRecordings) {
    Fixture f;
    *f.liveWorks = false;
    RecordingStore store = f.store();
    const fs::path folder = f.state->database()->recordingsDirectory();
    fs::create_directories(folder);
    auto insert = [&](Recording::Status status, const std::string& file, double duration) {
        Recording r;
        r.startedAt = 1714541400;
        r.status = status;
        r.duration = duration;
        r.transcript = status == Recording::Status::ready ? "끝난 녹음" : "";
        if (status == Recording::Status::failed) r.error = "받아쓰지 못했어요";
        r = store.insert(r);
        r.audioPath = (folder / file).string();
        store.update(r);
        return r;
    };
    const Recording ready = insert(Recording::Status::ready, "ready.m4a", 3);
    const Recording lost = insert(Recording::Status::failed, "lost.m4a", 0.5);
    Recording retry = insert(Recording::Status::failed, "retry.m4a", 0);
    writeTone(retry.audioPath, 1.5);
    const Recording busy = insert(Recording::Status::transcribing, "busy.m4a", 2);

    f.state->recording().retranscribe(ready);
    EXPECT_FALSE(f.state->recording().recordingQueued(*ready.id));
    EXPECT_EQ(f.row(*ready.id), ready);

    f.state->recording().retranscribe(lost);
    EXPECT_FALSE(f.state->recording().recordingQueued(*lost.id));
    EXPECT_EQ(f.state->recording().recordingProblem, RecordingProblem::failed(kQuitWhileRecording));

    bool done = false;
    f.state->recording().retranscribe(retry, [&] { done = true; });
    EXPECT_FALSE(f.state->recording().recordingProblem);
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_EQ(f.row(*retry.id).status, Recording::Status::ready);
    EXPECT_NEAR(f.row(*retry.id).duration, 1.5, 0.1);

    const auto version = f.state->graphVersion;
    f.state->recording().deleteRecording(busy);
    EXPECT_TRUE(f.store().find(*busy.id));
    bool deleted = false;
    f.state->recording().deleteRecording(retry, [&] { deleted = true; });
    ASSERT_TRUE(settle([&] { return deleted; }));
    EXPECT_FALSE(f.store().find(*retry.id));
    EXPECT_FALSE(fs::exists(retry.audioPath));
    EXPECT_EQ(f.state->graphVersion, version + 1);

    // The recording being captured is never deleted.
    const auto id = f.record();
    Recording active = f.row(id);
    f.state->recording().deleteRecording(active);
    EXPECT_TRUE(f.store().find(id));
}

// Without the speech model a recording is kept and says it waits for the
// model; nothing fetches the model (hundreds of megabytes) until the user
// asks from the recording, and once it is in, the recording is transcribed
// and its problem goes. A download asked for that fails says so there.
TEST(RecordingLifecycle, aRecordingWithoutTheSpeechModelWaitsForTheUsersYes) {
    Fixture f;
    f.ready();
    *f.liveWorks = false;
    f.wholeFile->modelThere = false;
    const auto id = f.record();
    f.state->recording().stopRecording();
    ASSERT_TRUE(f.processed(id));
    Recording waiting = f.row(id);
    EXPECT_EQ(waiting.status, Recording::Status::failed);
    EXPECT_EQ(waiting.error, WhisperModelStore::kMissing);
    EXPECT_TRUE(fs::exists(waiting.audioPath));
    EXPECT_TRUE(RecordingState::waitsForSpeechModel(waiting));
    EXPECT_EQ(f.state->recording().recordingProblem, RecordingProblem::failed(WhisperModelStore::kMissing));
    EXPECT_EQ(f.speechModelFetches, 0);

    // The user asks from the recording, whose sheet says the model's size
    // before the press: the model is fetched, the recording waits on, and
    // the note goes.
    {
        RecordingDetailSheet sheet(f.state->recording(), f.state->files(), waiting, "");
        QAbstractButton* fetch = nullptr;
        for (auto* b : sheet.findChildren<QAbstractButton*>())
            if (b->accessibleName() == QStringLiteral("모델 내려받고 받아쓰기") && b->isVisibleTo(&sheet)) fetch = b;
        ASSERT_TRUE(fetch);
        QStringList texts;
        for (auto* l : sheet.findChildren<QLabel*>()) texts << l->text();
        EXPECT_TRUE(texts.join('|').contains(QStringLiteral("받아쓰기 모델은 약 488MB예요."))) << texts.join('|').toStdString();
        EXPECT_EQ(f.speechModelFetches, 0);
        fetch->click();
    }
    EXPECT_EQ(f.speechModelFetches, 1);
    EXPECT_FALSE(f.state->recording().recordingQueued(id));
    EXPECT_FALSE(f.state->recording().recordingProblem);
    EXPECT_EQ(f.row(id).status, Recording::Status::failed);

    // The download fails: the recording's controls say so.
    f.state->recording().speechModelChanged(false, std::string("모델을 받지 못했어요."));
    EXPECT_EQ(f.state->recording().recordingProblem, RecordingProblem::failed("모델을 받지 못했어요."));
    // A failure nobody here asked for (the first-run sheet's) is not the
    // recording's to show.
    f.state->recording().recordingProblem.reset();
    f.state->recording().speechModelChanged(false, std::string("모델을 받지 못했어요."));
    EXPECT_FALSE(f.state->recording().recordingProblem);

    // Asked again, the model comes in: the recording is transcribed.
    f.state->recording().retranscribe(f.row(id));
    EXPECT_EQ(f.speechModelFetches, 2);
    f.wholeFile->modelThere = true;
    f.state->recording().speechModelChanged(true, std::nullopt);
    ASSERT_TRUE(f.processed(id));
    EXPECT_EQ(f.row(id).status, Recording::Status::ready) << f.row(id).error.value_or("");
    EXPECT_FALSE(f.state->recording().recordingProblem);
    EXPECT_EQ(f.speechModelFetches, 2);
}

TEST(RecordingLifecycle, transcriptKeysNameOnlyExistingTranscripts) {
    Fixture f;
    RecordingStore store = f.store();
    Recording r;
    r.status = Recording::Status::ready;
    r.transcript = "글";
    r = store.insert(r);
    const auto text = f.dir / "글.md";
    std::ofstream(text) << "# 글\n";
    r.textPath = text.string();
    store.update(r);
    const std::string good = "recording:" + std::to_string(*r.id);
    EXPECT_EQ(f.state->recording().recordingTextURL(good), text);
    for (const std::string& key : std::vector<std::string>{"recording:", "recording:abc", "recording:1x", "task:" + std::to_string(*r.id),
                                  "recording:99999999999999999999", "recording:" + std::to_string(*r.id + 1)})
        EXPECT_FALSE(f.state->recording().recordingTextURL(key)) << key;
    fs::remove(text);
    EXPECT_FALSE(f.state->recording().recordingTextURL(good));
}

// Quitting while capturing closes the recording; the next launch processes
// it without the user doing anything.
TEST(RecordingLifecycle, quittingDuringCaptureLeavesTheRecordingForTheNextLaunch) {
    Fixture f;
    *f.liveWorks = false;
    const auto id = f.record();
    f.state->shutdown();
    EXPECT_FALSE(f.state->recording().activeRecording);
    const Recording closed = f.row(id);
    EXPECT_EQ(closed.status, Recording::Status::transcribing);
    EXPECT_NEAR(closed.duration, 2, 0.1);
    EXPECT_TRUE(f.wholeFile->heardFiles().empty());

    f.state.reset();
    f.open();
    f.ready();
    ASSERT_TRUE(f.processed(id));
    EXPECT_EQ(f.row(id).status, Recording::Status::ready);
    EXPECT_EQ(f.wholeFile->heardFiles(), (std::vector<std::string>{std::to_string(id) + ".m4a"}));
}

}  // namespace
}  // namespace tessaloom
