#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QDateTime>

namespace tessaloom::SnapshotCatalog {
namespace {

// A recording captured for the last 751 seconds.
ActiveRecording inProgress() {
    return {1, static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 751};
}

// A recording's sheet over two small files in a folder of its own, removed
// with the view: audio that is not playable, and the transcript. `shape`
// makes the ready sample recording the one to show.
Snapshot recordingDetail(const QString& name, std::function<void(Recording&)> shape = {}) {
    return {name, QSize(640, 520), [shape] {
                const RecordingFiles files = recordingDetailFiles();
                std::shared_ptr<void> folder = files.folder.empty() ? nullptr : removedWhenReleased(files.folder);
                Recording recording = sampleRecording(files.audio.string(), files.text.string());
                if (shape) shape(recording);
                auto state = previewState(nullptr, [](AppState& s) { s.phase = AppPhase::ready; });
                struct Held {
                    std::shared_ptr<void> folder;
                    std::shared_ptr<AppState> state;
                };
                return hold(new RecordingDetailSheet(state->recording(), state->files(), recording),
                            std::make_shared<Held>(Held{std::move(folder), state}));
            }};
}

// A recording kept without its transcript, waiting for the speech model: its
// sheet offers to fetch the model and says its size first.
void waitingForTheModel(Recording& recording) {
    recording.status = Recording::Status::failed;
    recording.error = WhisperModelStore::kMissing;
    recording.transcript.clear();
    recording.summary.reset();
    recording.title.reset();
    recording.textPath.reset();
    recording.readyAt.reset();
}

// The chat tab opened on its results, over a database with one recording
// and the saved results of the library scene; none when no database opens.
// The library's folder goes with the view.
std::optional<Snapshot> recordingLibrary() {
    std::unique_ptr<TLDatabase> probe;
    try {
        probe = TLDatabase::inMemory();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!probe) return std::nullopt;
    return Snapshot{QStringLiteral("REC-05"), kWindowSize, [] () -> std::shared_ptr<QWidget> {
        std::shared_ptr<TLDatabase> db = recordingLibraryScene();
        if (!db) return std::shared_ptr<QWidget>(new QWidget);
        auto folder = removedWhenReleased(db->libraryDirectory());
        // The controller reads the database: it goes first.
        auto client = std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
        auto chat = std::make_shared<ChatState>(*db, [client] { return ChatBackend::ofModel(client); },
                                                [client] { return std::shared_ptr<LLMClient>(client); });
        saveLibrarySamples(chat->library().store());
        chat->library().reload();
        TLDatabase* database = db.get();
        auto state = previewState(nullptr, [database, chat](AppState& s) {
            s.phase = AppPhase::ready;
            s.status = readyStatus();
            s.selectedTab = MainTab::chat;
            s.showsChatResultsOnOpen = true;
            try {
                s.recording().recordings = RecordingStore(*database).all();
            } catch (const std::exception&) {
                s.recording().recordings.clear();
            }
            s.setPreviewChat(chat);
        });
        struct Held {
            std::shared_ptr<void> folder;
            std::shared_ptr<TLDatabase> db;
            std::shared_ptr<ChatState> chat;
            std::shared_ptr<AppState> state;
        };
        auto held = std::make_shared<Held>(Held{std::move(folder), db, chat, state});
        return hold(new MainWindow(*state), held);
    }};
}

}  // namespace

// The tray panel around a voice recording.
std::vector<Snapshot> recording() {
    std::vector<Snapshot> entries{
        trayPanel("REC-01",
                  [](AppState& s) {
                      busyDay(s);
                      s.tasks().taskList = sampleTasks();
                      s.recording().activeRecording = inProgress();
                  }),
        trayPanel("REC-02",
                  [](AppState& s) {
                      busyDay(s);
                      s.tasks().taskList = sampleTasks();
                      s.recording().recordingWork = RecordingPipeline::Step::transcribing(0.37);
                  }),
        trayPanel("REC-03",
                  [](AppState& s) {
                      busyDay(s);
                      s.recording().recordingProblem = RecordingProblem::microphone();
                  }),
        trayPanel("REC-06",
                  [](AppState& s) {
                      pausedDay(s);
                      s.recording().activeRecording = inProgress();
                  }),
        trayPanel("REC-07",
                  [](AppState& s) {
                      s.phase = AppPhase::login;
                      s.recording().activeRecording = inProgress();
                  }),
        // A recording kept without the speech model: the note fits the panel.
        trayPanel("REC-03-MODEL",
                  [](AppState& s) {
                      busyDay(s);
                      s.recording().recordingProblem = RecordingProblem::failed(WhisperModelStore::kMissing);
                  }),
        recordingDetail(QStringLiteral("REC-04")),
        recordingDetail(QStringLiteral("REC-04-MODEL"), waitingForTheModel),
    };
    if (auto library = recordingLibrary()) entries.push_back(std::move(*library));
    return entries;
}

}  // namespace tessaloom::SnapshotCatalog
