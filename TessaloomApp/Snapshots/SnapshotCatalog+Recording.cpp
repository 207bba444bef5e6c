#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/RecordingDetailSheet.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"

#include <QDateTime>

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

}  // namespace

// The tray panel around a voice recording.
std::vector<Snapshot> recording() {
    return {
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
}

}  // namespace tessaloom::SnapshotCatalog
