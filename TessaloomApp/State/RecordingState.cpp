// The life of voice recordings: capture, the serial processing queue, what a
// previous run left unfinished, and the daily audio expiry.
#include "TessaloomApp/State/RecordingState.hpp"

#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomApp/Desktop/SpeechModelDownload.hpp"
#include "TessaloomApp/Recording/SpeechTranscriber.hpp"
#include "TessaloomApp/Recording/VoiceRecorder.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomApp/Desktop/SuggestionNotifier.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/Files/FileSuggestionCopy.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Recording/LiveTranscription.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/SecretText.hpp"

#include <QDesktopServices>
#include <QUrl>
#include <QUuid>
#include <charconv>
#include <fmt/format.h>

namespace tessaloom {
namespace {

constexpr const char* kStoppedWithoutSound = "녹음이 중간에 멈춰 녹음된 소리를 찾지 못했어요";
constexpr const char* kQuitWhileRecording = "녹음 중 앱이 꺼져 녹음 파일을 읽을 수 없어요";
constexpr std::string_view kTextKeyPrefix = "recording:";

std::string firstCharacters(const std::string& text, qsizetype characters) {
    return QString::fromStdString(text).left(characters).toStdString();
}

void call(const std::function<void()>& f) {
    if (f) f();
}

}  // namespace

RecordingState::RecordingState(RecordingStateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (!options_.speechModelPresent) options_.speechModelPresent = [] { return SpeechModelDownload::modelPresent(); };
    if (!options_.fetchSpeechModel) options_.fetchSpeechModel = [] { SpeechModelDownload::shared().start(); };
    recorder_ = options_.recorder ? options_.recorder : std::make_shared<VoiceRecorder>();
    recordingPermissions_ = options_.recordingPermissions ? options_.recordingPermissions
                                                          : std::make_shared<SystemRecordingPermissions>();
    recordingExpiryTimer_.setSingleShot(true);
    connect(&recordingExpiryTimer_, &QTimer::timeout, this, [this] { expireRecordingAudio(); });
}

RecordingState::~RecordingState() {
    recordingStop_.request_stop();
    waitForRun();
}

void RecordingState::makeRecordingPipeline() {
    TLDatabase* db = options_.database();
    if (!db) return;
    // One set of live sessions for the life of the state: a recording being
    // captured keeps its session across a rebuilt pipeline.
    if (!liveTranscriptions_) {
        auto prewarm = options_.livePrewarm ? options_.livePrewarm : [] { WhisperEngine::shared().prewarm(); };
        auto chunk = options_.liveChunk ? options_.liveChunk
                                        : [](const std::vector<float>& samples, std::stop_token stop) {
                                              return WhisperEngine::shared().transcribe(samples, stop);
                                          };
        liveTranscriptions_ = std::make_shared<LiveTranscriptions>(std::move(prewarm), std::move(chunk));
    }
    std::shared_ptr<Transcribing> wholeFile =
        options_.fileTranscriber ? options_.fileTranscriber
                                 : std::make_shared<WhisperTranscriber>(std::make_shared<SpeechTranscriber>());
    recordingPipeline_ = std::make_shared<RecordingPipeline>(
        *db, std::make_shared<LiveFirstTranscriber>(liveTranscriptions_, std::move(wholeFile)),
        options_.makeQuickClient(),
        options_.recordingTextFolder.value_or(RecordingPipeline::defaultTextFolder(Paths::home())),
        DateText::currentTimeZoneId());
}

// MARK: capture

void RecordingState::startRecording(std::function<void()> done) {
    if (activeRecording || !options_.database()) return call(done);
    // The check asks the sound server, which may be slow to answer: it runs
    // off this thread, and a second press meanwhile finds the first
    // recording active when its own check returns.
    auto permissions = recordingPermissions_;
    options_.startWorker([this, permissions, done = std::move(done)](std::stop_token) {
        std::optional<RecordingProblem> problem;
        try {
            problem = permissions->check();
        } catch (const std::exception& e) {
            problem = RecordingProblem::failed("녹음을 시작하지 못했어요. " + shownFailure(e, "녹음 권한 확인 실패"));
        }
        QMetaObject::invokeMethod(this, [this, problem, done] {
            beginRecording(problem);
            call(done);
        }, Qt::QueuedConnection);
    });
}

void RecordingState::beginRecording(const std::optional<RecordingProblem>& problem) {
    if (problem) {
        recordingProblem = problem;
        AppLog::write("녹음 시작 안 함: " + problem->message());
        publish();
        return;
    }
    TLDatabase* db = options_.database();
    if (activeRecording || !db || recordingStop_.stop_requested()) return;
    recordingProblem.reset();

    const double now = systemNow();
    RecordingStore store(*db);
    try {
        Recording row;
        row.startedAt = now;
        row.status = Recording::Status::recording;
        row = store.insert(row);
        if (!row.id) {
            publish();
            return;
        }
        const auto audio = db->recordingsDirectory() / (std::to_string(*row.id) + ".m4a");
        row.audioPath = audio.string();
        store.update(row);

        CaptureWriter::SampleSink samples;
        if (liveTranscriptions_) {
            auto session = liveTranscriptions_->begin(row.audioPath);
            samples = [session](std::vector<float> batch) { session->feed(std::move(batch)); };
        }
        try {
            recorder_->start(audio, std::move(samples));
        } catch (...) {
            // Nothing was captured: no row and no session stay behind.
            discardLiveSession(row.audioPath);
            try {
                store.deleteRow(*row.id);
            } catch (const std::exception&) {
            }
            throw;
        }
        activeRecording = ActiveRecording{*row.id, now};
        AppLog::write("녹음 시작: " + audio.filename().string());
    } catch (const std::exception& e) {
        recordingProblem = RecordingProblem::failed("녹음을 시작하지 못했어요. " + shownFailure(e, "녹음 시작 실패"));
    }
    refreshRecordings();
    publish();
}

void RecordingState::stopRecording() {
    if (const auto id = closeActiveRecording()) enqueueRecording(*id);
}

std::optional<std::int64_t> RecordingState::closeActiveRecording() {
    TLDatabase* db = options_.database();
    if (!activeRecording || !db) return std::nullopt;
    const double seconds = recorder_->stop();
    const std::int64_t id = activeRecording->id;
    activeRecording.reset();
    RecordingStore store(*db);
    try {
        if (auto row = store.find(id)) {
            Recording r = *row;
            r.endedAt = systemNow();
            r.duration = std::max(seconds, AudioFileInfo::duration(r.audioPath).value_or(0));
            if (r.duration <= 0) {
                r.status = Recording::Status::failed;
                r.error = kStoppedWithoutSound;
                discardLiveSession(r.audioPath);
            } else {
                r.status = Recording::Status::transcribing;
            }
            store.update(r);
        }
    } catch (const std::exception&) {
        // The row stays as it was; the next launch picks it up.
    }
    AppLog::write(fmt::format("녹음 끝: {}초", static_cast<long long>(seconds)));
    refreshRecordings();
    publish();
    return id;
}

void RecordingState::discardLiveSession(const std::string& audioPath) {
    if (liveTranscriptions_) liveTranscriptions_->discard(audioPath);
}

// MARK: processing

void RecordingState::enqueueRecording(std::int64_t id, std::function<void()> done) {
    if (deletingRecordings.contains(id) || !queuedRecordingIds_.insert(id).second) return call(done);
    recordingQueue_.emplace_back(id, std::move(done));
    processNextRecording();
}

void RecordingState::processNextRecording() {
    // The front of the queue is the run in flight; one at a time, since the
    // pipeline's steps rely on it.
    if (recordingRunning_ || recordingQueue_.empty() || recordingStop_.stop_requested()) return;
    const std::int64_t id = recordingQueue_.front().first;
    if (!recordingPipeline_) {
        finishRecordingRun(id);
        return;
    }
    recordingRunning_ = true;
    const std::uint64_t token = ++recordingStepToken_;
    recordingWork = RecordingPipeline::Step::transcribing(0);
    refreshRecordings();
    publish();

    auto pipeline = recordingPipeline_;
    RecordingPipeline::Suggest suggest;
    if (options_.suggestFolders() && recordingHooks.suggestFolder) {
        suggest = [this, hook = recordingHooks.suggestFolder](const Recording& r,
                                                               const std::string& excerpt) -> std::optional<std::int64_t> {
            if (!r.textPath) return std::nullopt;
            try {
                return hook(r, excerpt);
            } catch (const CancellationError&) {
                throw;  // quitting: the whole run stops
            } catch (const std::exception& e) {
                // A model's error body can echo the key it was sent.
                AppLog::write("녹음 폴더 제안 실패: " + firstCharacters(SecretText::masked(std::string(e.what())), 200));
                QMetaObject::invokeMethod(this, [this] { options_.checkSignIn(); }, Qt::QueuedConnection);
                return std::nullopt;
            }
        };
    }
    if (recordingWorker_.joinable()) recordingWorker_.join();  // the last run, already ended
    recordingWorker_ = std::jthread([this, pipeline, suggest, id, token, stop = recordingStop_.get_token()] {
        std::optional<RecordingPipeline::Outcome> outcome;
        std::optional<std::string> failure;
        try {
            outcome = pipeline->process(
                id,
                [this, token](const RecordingPipeline::Step& step) {
                    QMetaObject::invokeMethod(this, [this, token, step] { publishRecordingStep(token, step); },
                                              Qt::QueuedConnection);
                },
                suggest, stop);
        } catch (const CancellationError&) {
            // The program is quitting: the row stays transcribing and the
            // next launch finishes it.
        } catch (const std::exception& e) {
            failure = shownFailure(e, fmt::format("녹음 {} 정리 실패", id));
        }
        QMetaObject::invokeMethod(this, [this, id, outcome, failure] {
            if (outcome) {
                switch (outcome->kind) {
                case RecordingPipeline::Outcome::Kind::ready:
                    AppLog::write("녹음 정리 끝: " + outcome->recording.textPath.value_or(""));
                    notifyRecordingReady(outcome->recording);
                    break;
                case RecordingPipeline::Outcome::Kind::empty:
                    AppLog::write(fmt::format("녹음 {}: 받아쓴 글 없음 (짧거나 소리가 없음)", id));
                    break;
                case RecordingPipeline::Outcome::Kind::failed: {
                    const auto error = outcome->error.value_or(TranscriptionError::failed({}));
                    AppLog::write(fmt::format("녹음 {} 받아쓰기 실패: {}", id, error.message()));
                    recordingProblem = RecordingProblem::from(error);
                    break;
                }
                }
            } else if (failure) {
                recordingProblem = RecordingProblem::failed("녹음을 정리하지 못했어요. " + *failure);
            }
            finishRecordingRun(id);
        }, Qt::QueuedConnection);
    });
}

void RecordingState::publishRecordingStep(std::uint64_t token, const RecordingPipeline::Step& step) {
    // Reports of a run that has ended are stale, and progress never takes
    // the naming step back.
    if (token != recordingStepToken_) return;
    if (step.kind == RecordingPipeline::Step::Kind::transcribing && recordingWork &&
        recordingWork->kind != RecordingPipeline::Step::Kind::transcribing)
        return;
    if (recordingWork == step) return;
    recordingWork = step;
    publish();
}

void RecordingState::finishRecordingRun(std::int64_t id) {
    ++recordingStepToken_;
    recordingWork.reset();
    if (TLDatabase* db = options_.database()) {
        try {
            // Normally the transcriber has taken the session already.
            if (auto row = RecordingStore(*db).find(id)) discardLiveSession(row->audioPath);
        } catch (const std::exception&) {
        }
    }
    refreshRecordings();
    auto done = std::move(recordingQueue_.front().second);
    recordingQueue_.pop_front();
    queuedRecordingIds_.erase(id);
    recordingRunning_ = false;
    publish();
    call(done);
    processNextRecording();
}

void RecordingState::notifyRecordingReady(const Recording& r) {
    TLDatabase* db = options_.database();
    if (!db || !r.textPath) return;
    if (r.suggestionId) {
        std::optional<FileSuggestion> suggestion;
        try {
            suggestion = FileSuggestionStore(*db).suggestion(*r.suggestionId);
        } catch (const std::exception&) {
        }
        // The filing notification names the transcript already.
        if (suggestion && suggestion->status == "pending") {
            if (recordingHooks.notifySuggestion) recordingHooks.notifySuggestion(*suggestion);
            return;
        }
    }
    if (SuggestionNotifier* notifier = options_.notifier()) {
        notifier->notifyTranscript(*r.textPath, Paths::home().string());
        return;
    }
    if (!recordingHooks.notify) return;
    const std::filesystem::path text(*r.textPath);
    recordingHooks.notify(std::string(FileSuggestionCopy::transcribedTitle),
                          FileSuggestionCopy::transcribedBody(text.filename().string(), text.parent_path().string(),
                                                              Paths::home().string()),
                          "recording-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
}

// MARK: launch, retry, deletion

void RecordingState::resumeRecordings(std::function<void()> done) {
    TLDatabase* db = options_.database();
    if (!db) return call(done);
    RecordingStore store(*db);
    std::vector<Recording> rows;
    try {
        rows = store.unfinished();
    } catch (const std::exception&) {
    }
    std::vector<std::int64_t> queue;
    for (Recording r : rows) {
        if (!r.id || (activeRecording && activeRecording->id == *r.id)) continue;
        if (r.status == Recording::Status::recording) {
            // The program ended while capturing: what reached the file is kept.
            const auto length = AudioFileInfo::duration(r.audioPath);
            if (length) {
                r.duration = *length;
                r.endedAt = r.startedAt + *length;
                r.status = Recording::Status::transcribing;
            } else {
                r.status = Recording::Status::failed;
                r.error = kQuitWhileRecording;
            }
            try {
                store.update(r);
            } catch (const std::exception&) {
            }
            if (!length) {
                AppLog::write(fmt::format("녹음 {}: {}", *r.id, kQuitWhileRecording));
                continue;
            }
        }
        queue.push_back(*r.id);
    }
    refreshRecordings();
    if (queue.empty()) return call(done);
    auto remaining = std::make_shared<std::size_t>(queue.size());
    for (const auto id : queue)
        enqueueRecording(id, [remaining, done] {
            if (--*remaining == 0) call(done);
        });
}

void RecordingState::retranscribe(const Recording& recording, std::function<void()> done) {
    TLDatabase* db = options_.database();
    if (!recording.id || !db || !recordingPipeline_ || deletingRecordings.contains(*recording.id)) return call(done);
    std::optional<Recording> row;
    try {
        row = RecordingStore(*db).find(*recording.id);
    } catch (const std::exception&) {
    }
    if (!row || row->status != Recording::Status::failed) return call(done);
    if (waitsForSpeechModel(*row) && !speechModelPresent()) {
        // The recording stays as it is until the model is in.
        speechModelAsked_ = true;
        recordingProblem.reset();
        AppLog::write(fmt::format("녹음 {}: 받아쓰기 모델을 내려받음", *row->id));
        options_.fetchSpeechModel();
        publish();
        return call(done);
    }
    const auto measured = AudioFileInfo::duration(row->audioPath);
    if (!measured && row->duration < 1) {
        recordingProblem = RecordingProblem::failed(kQuitWhileRecording);
        AppLog::write(fmt::format("녹음 {}: {}", *row->id, kQuitWhileRecording));
        publish();
        return call(done);
    }
    try {
        recordingPipeline_->prepareRetry(*row->id, measured);
    } catch (const std::exception& e) {
        recordingProblem = RecordingProblem::failed("다시 받아쓰지 못했어요. " + shownFailure(e, "다시 받아쓰기 준비 실패"));
        publish();
        return call(done);
    }
    recordingProblem.reset();
    refreshRecordings();
    publish();
    enqueueRecording(*row->id, std::move(done));
}

bool RecordingState::waitsForSpeechModel(const Recording& recording) {
    return recording.status == Recording::Status::failed && recording.error == WhisperModelStore::kMissing;
}

bool RecordingState::speechModelPresent() const { return options_.speechModelPresent(); }

QString RecordingState::speechModelSize() { return SpeechModelDownload::sizeText(); }

void RecordingState::speechModelChanged(bool present, const std::optional<std::string>& failure) {
    const bool asked = std::exchange(speechModelAsked_, false);
    if (present) {
        refreshRecordings();
        std::vector<Recording> waiting;
        for (const auto& r : recordings)
            if (waitsForSpeechModel(r)) waiting.push_back(r);
        for (const auto& r : waiting) retranscribe(r);
        return;
    }
    if (asked && failure) {
        recordingProblem = RecordingProblem::failed(*failure);
        publish();
    }
}

void RecordingState::deleteRecording(const Recording& recording, std::function<void()> done) {
    TLDatabase* db = options_.database();
    if (!recording.id || !db || (activeRecording && activeRecording->id == *recording.id)) return call(done);
    const std::int64_t id = *recording.id;
    // A recording that captured nothing waits in the queue as failed; its
    // run must find its row.
    if (queuedRecordingIds_.contains(id) || deletingRecordings.contains(id)) return call(done);
    try {
        const auto row = RecordingStore(*db).find(id);
        if (!row || (row->status != Recording::Status::ready && row->status != Recording::Status::failed))
            return call(done);
    } catch (const std::exception& e) {
        recordingDeleteFailures[id] = QString::fromStdString(shownFailure(e, "녹음 삭제 실패"));
        publish();
        return call(done);
    }
    // Its words leave the search indexes with it, which rewrites them: on a
    // year's store about a second, so it runs off this thread. Meanwhile it
    // is not queued for processing again.
    deletingRecordings.insert(id);
    recordingDeleteFailures.erase(id);
    recordingFilesLeft.reset();
    publish();
    options_.startWorker([this, db, id, done = std::move(done)](std::stop_token) {
        // Not stopped halfway: the deletion is one write, and going away
        // waits for it.
        std::optional<QString> failure;
        std::size_t filesLeft = 0;
        try {
            filesLeft = RecordingStore(*db).remove(id).size();
        } catch (const std::exception& e) {
            failure = QString::fromStdString(shownFailure(e, "녹음 삭제 실패"));
        }
        QMetaObject::invokeMethod(this, [this, id, failure, filesLeft, done] {
            deletingRecordings.erase(id);
            if (failure) {
                recordingDeleteFailures[id] = *failure;
            } else {
                if (filesLeft)
                    recordingFilesLeft = QString::fromStdString(filesLeftNotice("녹음을 지웠어요.", filesLeft));
                AppLog::write(fmt::format("녹음 {} 지움", id));
                refreshRecordings();
                options_.graphChanged();
            }
            publish();
            call(done);
        }, Qt::QueuedConnection);
    });
}

// MARK: transcript files

std::optional<std::filesystem::path> RecordingState::recordingTextURL(const std::string& key) const {
    if (!key.starts_with(kTextKeyPrefix)) return std::nullopt;
    const std::string_view rest = std::string_view(key).substr(kTextKeyPrefix.size());
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    TLDatabase* db = options_.database();
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || !db) return std::nullopt;
    try {
        const auto row = RecordingStore(*db).find(id);
        if (!row || !row->textPath) return std::nullopt;
        std::error_code ec;
        if (!std::filesystem::exists(*row->textPath, ec)) return std::nullopt;
        return std::filesystem::path(*row->textPath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void RecordingState::openRecordingText(const std::string& key) {
    const auto file = recordingTextURL(key);
    if (!file) {
        AppLog::write("녹음 글을 찾지 못함: " + key);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->string()))))
        AppLog::write("열기 실패: " + file->string());
}

void RecordingState::openProblemSettings() {
    const auto pane = recordingProblem ? recordingProblem->settingsPane() : std::nullopt;
    if (!pane || CollectorAccess::openSettings(*pane)) return;
    recordingProblem =
        RecordingProblem::failed("데스크톱 설정을 열지 못했어요. " + recordingProblem->message());
    publish();
}

void RecordingState::recordingTextMoved(const std::optional<std::string>& from, const std::string& to) {
    TLDatabase* db = options_.database();
    if (!db || !from || *from == to) return;
    try {
        if (RecordingStore(*db).moveText(*from, to)) {
            AppLog::write("녹음 글 경로 바뀜: " + to);
            refreshRecordings();
        }
    } catch (const std::exception&) {
    }
}

void RecordingState::refreshRecordings() {
    TLDatabase* db = options_.database();
    if (!db) return;
    std::vector<Recording> list;
    try {
        list = RecordingStore(*db).all();
    } catch (const std::exception&) {
    }
    // The list drives several screens: an unchanged one publishes nothing.
    if (list == recordings) return;
    recordings = std::move(list);
    publish();
}

// MARK: loop and quitting

void RecordingState::startRecordingLoop() {
    const auto generation = ++recordingLoopGeneration_;
    resumeRecordings([this, generation] {
        if (generation == recordingLoopGeneration_ && options_.servicesRunning()) expireRecordingAudio();
    });
}

void RecordingState::stopRecordingLoop() {
    ++recordingLoopGeneration_;
    recordingExpiryTimer_.stop();
}

void RecordingState::expireRecordingAudio() {
    if (TLDatabase* db = options_.database()) {
        // Before it removes a file it looks through every path the rows
        // name, which on a year's store takes a while: off this thread.
        options_.startWorker([this, db](std::stop_token) {
            int deleted = 0;
            try {
                deleted = RecordingStore(*db).deleteExpiredAudio(systemNow());
            } catch (const std::exception&) {
            }
            if (deleted < 1) return;
            AppLog::write(fmt::format("녹음 파일 {}개를 지움 (받아쓰기 끝나고 7일)", deleted));
            QMetaObject::invokeMethod(this, [this] { refreshRecordings(); }, Qt::QueuedConnection);
        });
    }
    if (options_.servicesRunning()) recordingExpiryTimer_.start(static_cast<int>(options_.recordingExpiryInterval * 1000));
}

void RecordingState::closeRecordingsForQuit() {
    // No processing starts any more; a run in flight stops and leaves its row
    // for the next launch.
    recordingStop_.request_stop();
    const auto id = closeActiveRecording();
    if (!id) return;
    AppLog::write(fmt::format("앱 종료: 녹음 {} 을 닫고 다음 실행 때 받아씀", *id));
    // Its live text dies with this process: stop decoding it now rather than
    // make the exit wait for the chunk in flight.
    try {
        if (auto row = RecordingStore(*options_.database()).find(*id)) discardLiveSession(row->audioPath);
    } catch (const std::exception&) {
    }
}

void RecordingState::waitForRun() {
    if (recordingWorker_.joinable()) recordingWorker_.join();
}

}  // namespace tessaloom
