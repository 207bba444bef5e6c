#pragma once
#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/Recording/IncrementalTranscription.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaloom {

class AudioRecording;
struct AppSettings;
struct CollectorStatus;
struct PermissionGrants;
class LiveTranscriptions;
class LLMClient;
class SuggestionNotifier;
class TLDatabase;
class Transcribing;

// The recording being captured.
struct ActiveRecording {
    std::int64_t id = 0;
    double startedAt = 0;  // seconds since 1970, as the row's
    bool operator==(const ActiveRecording&) const = default;
};

// What the recording lifecycle asks of features that come with their own
// screens and services; each may be left empty.
struct RecordingHooks {
    // Files a transcript: the id of the filing suggestion made, or none. Runs
    // on the processing thread and may block.
    std::function<std::optional<std::int64_t>(const Recording&, const std::string& excerpt)> suggestFolder;
    // Posts the pending filing suggestion of a transcript as its notification.
    std::function<void(const FileSuggestion&)> notifySuggestion;
    // Delivers a plain notification: title, body, identifier.
    std::function<void(const std::string&, const std::string&, const std::string&)> notify;
};

// What voice recordings take from the program: its database (none in a
// preview without one or when the start failed), the owner's worker pool,
// the quick client that names transcripts, whether filing suggestions are
// on, whether the services run (the audio expiry runs only then), the
// notifier that announces a finished transcript (none: the `notify` hook
// does), who checks the sign-in after a model failed, and who is told that
// the graph changed (a recording was deleted). What the collectors last
// reported of the desktop, what the first-run page read of it before they
// run, and the user's settings, from which what is kept of the user's
// windows is told.
//
// Then the recorder and its permission check (the desktop's sound server
// when absent), the engines of the live transcription and the whole-file
// transcriber behind it (the shared Whisper engine, then the speech
// recogniser, when absent), the folder of transcript files ("Documents/OMBRIK
// 녹음" of the home folder when absent) and the period of the audio expiry.
struct RecordingStateOptions {
    std::function<TLDatabase*()> database;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    std::function<std::shared_ptr<LLMClient>()> makeQuickClient;
    std::function<bool()> suggestFolders;
    std::function<bool()> servicesRunning;
    std::function<SuggestionNotifier*()> notifier;
    std::function<void()> checkSignIn;
    std::function<void()> graphChanged;
    std::function<const CollectorStatus&()> collectorStatus;
    std::function<const PermissionGrants&()> permissionGrants;
    std::function<const AppSettings&()> settings;

    std::shared_ptr<AudioRecording> recorder;
    std::shared_ptr<RecordingPermissions> recordingPermissions;
    std::function<void()> livePrewarm;
    IncrementalTranscription::ChunkTranscriber liveChunk;
    std::shared_ptr<Transcribing> fileTranscriber;
    std::optional<std::filesystem::path> recordingTextFolder;
    double recordingExpiryInterval = 86400;
    // Whether the speech model is in place, and what fetches it when the
    // user asks (the desktop's one download of the model when absent).
    std::function<bool()> speechModelPresent;
    std::function<void()> fetchSpeechModel;
};

// The life of voice recordings: capture, the serial processing queue, what a
// previous run left unfinished, the daily audio expiry and the transcript
// files; and what the activity's recording keeps of the user's windows. Lives on the GUI thread beside the app state; every change of a
// published value announces `changed()`. None of the operations fails towards
// the caller: failures are published as `recordingProblem` (a delete's as
// `recordingDeleteFailures`) or logged.
class RecordingState : public QObject {
    Q_OBJECT
public:
    explicit RecordingState(RecordingStateOptions options, QObject* parent = nullptr);
    // A run in flight stops and is waited for.
    ~RecordingState() override;

    // Published values.
    std::optional<ActiveRecording> activeRecording;
    std::optional<RecordingPipeline::Step> recordingWork;
    std::optional<RecordingProblem> recordingProblem;
    std::vector<Recording> recordings;  // newest first
    // The recordings whose delete is under way, and the Korean reason the
    // last delete of each failed (until it is tried again).
    std::set<std::int64_t> deletingRecordings;
    std::map<std::int64_t, QString> recordingDeleteFailures;
    // After a delete that went but left its audio to go later, what the
    // screen says of it (until the next delete).
    std::optional<QString> recordingFilesLeft;
    RecordingHooks recordingHooks;

    // Each returns at once; `done` runs on this thread when its work has
    // ended (never once this state is gone).
    void startRecording(std::function<void()> done = {});
    void stopRecording();
    // Stops the recorder and closes the row of the recording being captured;
    // its id, none when nothing was captured.
    std::optional<std::int64_t> closeActiveRecording();
    // Queues a recording for processing; recordings are processed one at a
    // time in the order queued, and one already queued is not queued again.
    void enqueueRecording(std::int64_t id, std::function<void()> done = {});
    // Picks up what a previous run left unfinished.
    void resumeRecordings(std::function<void()> done = {});
    // A recording that waits for the speech model fetches it first (the
    // user's press is the yes the download needs) and is transcribed when
    // it is in.
    void retranscribe(const Recording& recording, std::function<void()> done = {});
    // A ready or failed recording that is neither captured nor queued goes
    // with its graph node and its audio; until it has, it is not queued or
    // transcribed again.
    void deleteRecording(const Recording& recording, std::function<void()> done = {});
    // "recording:<id>" → the transcript file when it exists.
    std::optional<std::filesystem::path> recordingTextURL(const std::string& key) const;
    void openRecordingText(const std::string& key);
    void recordingTextMoved(const std::optional<std::string>& from, const std::string& to);
    void refreshRecordings();
    // Opens the desktop's settings where the problem shown is cured; where
    // none can be opened, the problem says so.
    void openProblemSettings();
    bool recordingQueued(std::int64_t id) const { return queuedRecordingIds_.contains(id); }

    // What the collectors keep on this desktop with the user's switches, as
    // the permissions tiles and the activity log say it.
    RecordingReach::Facts recordingFacts() const;
    // The same from what the first-run page read of the desktop, which
    // speaks before the collectors run.
    RecordingReach::Facts grantedFacts() const;

    // A recording kept without its transcript because the speech model was
    // not there; it waits for the model.
    static bool waitsForSpeechModel(const Recording& recording);
    bool speechModelPresent() const;
    // The model's size as the user reads it, said before they fetch it.
    static QString speechModelSize();
    // The model's download ended: with the model in, the recordings that
    // waited for it are transcribed; a download asked for from a recording
    // that failed is that recording's problem, in the user's words.
    void speechModelChanged(bool present, const std::optional<std::string>& failure);

    // The owner's side. The pipeline is built anew with the settings (a
    // recording being captured keeps its live session); the loop picks up
    // what a previous run left and then expires old audio daily while the
    // services run; quitting closes the recording being captured and stops
    // a run in flight, leaving its row for the next launch.
    void makeRecordingPipeline();
    void startRecordingLoop();
    void stopRecordingLoop();
    void closeRecordingsForQuit();
    // Waits for the run in flight, which quitting has stopped.
    void waitForRun();
    // Stopped as the program quits: hooks that wait check it.
    std::stop_token quitToken() const { return recordingStop_.get_token(); }

signals:
    void changed();

private:
    void expireRecordingAudio();
    void beginRecording(const std::optional<RecordingProblem>& problem);
    void processNextRecording();
    void finishRecordingRun(std::int64_t id);
    void publishRecordingStep(std::uint64_t token, const RecordingPipeline::Step& step);
    void discardLiveSession(const std::string& audioPath);
    void notifyRecordingReady(const Recording& r);
    void publish() { emit changed(); }

    RecordingStateOptions options_;
    std::shared_ptr<AudioRecording> recorder_;
    std::shared_ptr<RecordingPermissions> recordingPermissions_;
    std::shared_ptr<LiveTranscriptions> liveTranscriptions_;
    std::shared_ptr<RecordingPipeline> recordingPipeline_;
    std::deque<std::pair<std::int64_t, std::function<void()>>> recordingQueue_;
    std::set<std::int64_t> queuedRecordingIds_;
    bool recordingRunning_ = false;
    bool speechModelAsked_ = false;  // a recording asked for the model's download
    std::uint64_t recordingStepToken_ = 0;
    std::uint64_t recordingLoopGeneration_ = 0;
    QTimer recordingExpiryTimer_;
    std::stop_source recordingStop_;  // stops a run in flight when the program quits
    // Declared last so that it is joined before anything it uses goes.
    std::jthread recordingWorker_;
};

}  // namespace tessaloom
