#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Shell/OnboardingSheet.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"

namespace tessaloom::SnapshotCatalog {
namespace {

// The first-run sheet on its ChatGPT page, where the user went for the code.
Snapshot chatGPTPage(const QString& name, std::function<void(AppState&)> setup) {
    return entry(name, kWindowSize, std::move(setup), [](AppState& state) {
        auto* window = new MainWindow(state);
        window->findChild<OnboardingSheet*>()->setMethod(OnboardingSheet::Method::chatgpt);
        return window;
    });
}

}  // namespace

// The main window: the first-run sheet's steps, the start-up screens and the
// workspace.
std::vector<Snapshot> windows() {
    return {
        window("OUT-01", [](AppState& s) { loginStep(s); }),
        chatGPTPage("OUT-02",
                    [](AppState& s) {
                        loginStep(s);
                        s.deviceCode = sampleCode();
                    }),
        window("OUT-02-signed-in",
               [](AppState& s) {
                   loginStep(s);
                   s.phase = AppPhase::permissions;
                   s.codexStatus = {true, kSampleEmail, std::nullopt, std::nullopt};
               }),
        window("OUT-03", [](AppState& s) { permissionStep(s, {false, false}); }),
        window("OUT-04", [](AppState& s) { permissionStep(s, {true, false}); }),
        window("OUT-05", [](AppState& s) { permissionStep(s, {true, true}); }),
        window("OUT-W1",
               [](AppState& s) {
                   s.phase = AppPhase::login;
                   s.loginBlocked = true;
               }),
        window("OUT-W3",
               [](AppState& s) {
                   s.startupError = QStringLiteral("OMBRIK이 이미 실행 중이에요. 메뉴 막대의 아이콘을 확인해 주세요.");
               }),
        window("OUT-W4", [](AppState& s) { s.bootstrapped = false; }),
        window("OUT-W5",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.batchRunning = true;
                   s.pendingCount = 6;
                   s.fileSuggestions = pendingFiles(2);
                   s.selectedTab = MainTab::records;
               }),
        // The records tab on its history, on the second of three pages.
        window("FL-PAGES",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::records;
                   s.recordsSection = RecordsSection::history;
                   s.fileSuggestions = decidedFiles(3);
                   s.fileHistoryTotal = 45;
                   s.fileHistoryPage = 1;
               }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
