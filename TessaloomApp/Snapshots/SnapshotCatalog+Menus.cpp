#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"

namespace tessaloom::SnapshotCatalog {

// The tray panel in the situations its status line tells apart.
std::vector<Snapshot> menus() {
    return {
        trayPanel("OUT-W2", [](AppState& s) { s.phase = AppPhase::login; }),
        trayPanel("OUT-W7", [](AppState& s) { pausedDay(s); }),
        trayPanel("OUT-W6",
                  [](AppState& s) {
                      s.phase = AppPhase::ready;
                      s.status = readyStatus();
                      s.status.accessibility = false;
                      s.todayCount = 8;
                      s.pendingCount = 2;
                      s.lastBatchText = QStringLiteral("14:05 정리 완료(새 업무 1개, 자료 3개)");
                  }),
        trayPanel("OUT-06",
                  [](AppState& s) {
                      busyDay(s);
                      s.notificationsDenied = true;
                      s.files().fileSuggestions = pendingFiles(2);
                      s.connection().codexStatus = sampleSignIn();
                      s.connection().codexUsage = sampleUsage();
                      s.tasks().taskList = sampleTasks();
                  }),
        // The stored key not read yet from a keyring that does not answer.
        trayPanel("OUT-06-keyring",
                  [](AppState& s) {
                      s.phase = AppPhase::ready;
                      s.status = readyStatus();
                      s.todayCount = 8;
                      s.keyStorageProblem = "키링이 응답하지 않아 저장해 둔 API 키를 아직 읽지 못했습니다.";
                  }),
        trayPanel("OUT-06-long",
                  [](AppState& s) {
                      s.phase = AppPhase::ready;
                      s.status = readyStatus();
                      s.todayCount = 1234;
                      s.pendingCount = 0;
                      // A title far wider than the panel, which must stay on one line.
                      s.tasks().taskList = {{9, "long", "아주 긴 업무 이름이 메뉴 폭을 넘어가면 한 줄로 잘려야 하는지 보는 업무",
                                     std::nullopt, 60, todayAt(9, 5), 1, std::nullopt, std::nullopt}};
                  }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
