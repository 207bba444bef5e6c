#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/RecordingDetailSheet.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QDateTime>
#include <QDir>

#include <filesystem>
#include <fstream>

namespace tessaloom::SnapshotCatalog {
namespace {

namespace fs = std::filesystem;

// A recording captured for the last 751 seconds.
ActiveRecording inProgress() {
    return {1, static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 751};
}

// A ready recording's sheet over two small files of its own: audio that is
// not playable, and the transcript.
Snapshot recordingDetail() {
    const fs::path folder = fs::temp_directory_path() / "ombrik-snapshot-recording";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path audio = folder / "7.m4a";
    const fs::path text = folder / "2026-10-10 자료구조 3주차 강의.md";
    std::ofstream(audio, std::ios::binary | std::ios::trunc) << "a";
    std::ofstream(text, std::ios::binary | std::ios::trunc) << "# 자료구조 3주차 강의";
    const Recording recording = sampleRecording(audio.string(), text.string());
    return entry(QStringLiteral("REC-04"), QSize(640, 520), [](AppState& s) { s.phase = AppPhase::ready; },
                 [recording](AppState& state) { return new RecordingDetailSheet(state, recording); });
}

// The chat tab opened on its results, over a database with one recording
// and two saved results; none when no database opens.
std::optional<Snapshot> recordingLibrary() {
    std::unique_ptr<TLDatabase> probe;
    try {
        probe = TLDatabase::inMemory();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!probe) return std::nullopt;
    return Snapshot{QStringLiteral("REC-05"), kWindowSize, [] () -> std::shared_ptr<QWidget> {
        std::shared_ptr<TLDatabase> db;
        try {
            db = TLDatabase::inMemory();
        } catch (const std::exception&) {
            return std::shared_ptr<QWidget>(new QWidget);
        }
        Recording recording = sampleRecording(
            "/tmp/7.m4a", QDir::homePath().toStdString() + "/Documents/학교/자료구조/2026-10-10 자료구조 3주차 강의.md");
        recording.id = std::nullopt;
        try {
            RecordingStore(*db).insert(recording);
        } catch (const std::exception&) {
        }
        // The controller reads the database: it goes first.
        auto client = std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
        auto chat = std::make_shared<ChatState>(*db, [client] { return ChatBackend::ofModel(client); },
                                                [client] { return std::shared_ptr<LLMClient>(client); });
        const LibraryStore& library = chat->library().store();
        try {
            library.saveArtifact(ChatArtifact("회의 요약", "html", "<h1>회의 요약</h1><p>확인한 내용과 다음 할 일</p>"));
        } catch (const std::exception&) {
        }
        try {
            library.saveResponse(ConversationMessage("preview", "assistant", "검토한 변경 사항입니다.", "complete"),
                                 "검토 답변");
        } catch (const std::exception&) {
        }
        chat->library().reload();
        TLDatabase* database = db.get();
        auto state = previewState(nullptr, [database, chat](AppState& s) {
            s.phase = AppPhase::ready;
            s.status = readyStatus();
            s.selectedTab = MainTab::chat;
            s.showsChatResultsOnOpen = true;
            try {
                s.recordings = RecordingStore(*database).all();
            } catch (const std::exception&) {
                s.recordings.clear();
            }
            s.setPreviewChat(chat);
        });
        struct Held {
            std::shared_ptr<TLDatabase> db;
            std::shared_ptr<ChatState> chat;
            std::shared_ptr<AppState> state;
        };
        auto held = std::make_shared<Held>(Held{db, chat, state});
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
                      s.activeRecording = inProgress();
                  }),
        trayPanel("REC-02",
                  [](AppState& s) {
                      busyDay(s);
                      s.recordingWork = RecordingPipeline::Step::transcribing(0.37);
                  }),
        trayPanel("REC-03",
                  [](AppState& s) {
                      busyDay(s);
                      s.recordingProblem = RecordingProblem::microphone();
                  }),
        trayPanel("REC-06",
                  [](AppState& s) {
                      pausedDay(s);
                      s.activeRecording = inProgress();
                  }),
        trayPanel("REC-07",
                  [](AppState& s) {
                      s.phase = AppPhase::login;
                      s.activeRecording = inProgress();
                  }),
        recordingDetail(),
    };
    if (auto library = recordingLibrary()) entries.push_back(std::move(*library));
    return entries;
}

}  // namespace tessaloom::SnapshotCatalog
