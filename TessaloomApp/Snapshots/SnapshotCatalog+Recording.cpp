#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"

#include <QDateTime>

namespace tessaloom::SnapshotCatalog {
namespace {

// A recording captured for the last 751 seconds.
ActiveRecording inProgress() {
    return {1, static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 751};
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
    };
}

}  // namespace tessaloom::SnapshotCatalog
