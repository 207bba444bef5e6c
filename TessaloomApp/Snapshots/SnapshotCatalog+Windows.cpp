#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/GnomeExtensionAccess.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Shell/OnboardingSheet.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomCore/Platform/Paths.hpp"

namespace tessaloom::SnapshotCatalog {
namespace {

namespace Extension = Wayland::GnomeExtension;
using Namer = RecordingReach::Namer;

// GNOME with accessibility on and no extension answering, as the first-run
// page reads it.
constexpr PermissionGrants kGnomeWithoutTheExtension{true, false, Namer::accessibility, true, true};

// The first-run sheet on one of its pages: ChatGPT's, where the user went
// for the code, or the judge model's.
Snapshot onboardingPage(const QString& name, OnboardingSheet::Method method, std::function<void(AppState&)> setup) {
    return entry(name, kWindowSize, std::move(setup), [method](AppState& state) {
        auto* window = new MainWindow(state);
        window->findChild<OnboardingSheet*>()->setMethod(method);
        return window;
    });
}

// The first-run permissions page on an X display whose session has no
// accessibility bus, before a press on accessibility and after it.
Snapshot withoutAccessibilityBus(const QString& name, bool pressed) {
    const auto setup = [](AppState& s) { permissionStep(s, {false, true, Namer::desktop, false, true, false}); };
    return entry(name, kWindowSize, setup, [pressed](AppState& state) {
        auto* window = new MainWindow(state);
        if (pressed)
            window->findChild<OnboardingSheet*>()->permissions().setAccessibilityAnswer(CollectorAccess::Enabled::noBus);
        return window;
    });
}

// The main window on a GNOME Wayland session, the program's Shell extension
// in the given state, as the permissions page and the settings show it.
Snapshot gnomeWindow(const QString& name, std::function<void(AppState&)> setup, Extension::Status extension) {
    return entry(name, kWindowSize, std::move(setup), [extension](AppState& state) {
        auto* window = new MainWindow(state);
        window->findChild<OnboardingSheet*>()->gnomeExtension().setFixed(true, extension);
        window->findChild<SettingsView*>()->gnomeExtension().setFixed(true, extension);
        return window;
    });
}

// The main window on a sway session, which pictures no window alone, as
// the settings show it.
Snapshot swayWindow(const QString& name, std::function<void(AppState&)> setup, QSize size) {
    return entry(name, size, std::move(setup), [](AppState& state) {
        auto* window = new MainWindow(state);
        window->findChild<SettingsView*>()->setSession(CollectorAccess::Session::wlroots);
        return window;
    });
}

// The settings tab at a section, ready and recording.
void settingsAt(AppState& s, SettingsSection section) {
    s.phase = AppPhase::ready;
    s.selectedTab = MainTab::settings;
    s.settingsSection = section;
}

// The general settings, with or without screen capture.
void generalSettings(AppState& s, bool screenRecording) {
    settingsAt(s, SettingsSection::general);
    s.status = readyStatus();
    s.status.screenRecording = screenRecording;
}

// The AI section, organizing and chatting through a server of the user's
// own.
void onAServer(AppState& s) {
    settingsAt(s, SettingsSection::ai);
    s.status = readyStatus();
    s.settings.llmProvider = "openai";
    s.settings.chatProvider = "openai";
}

// Signed in, with the organizing check done and the chat check's outcome.
void checked(AppState& s, const char* chat) {
    settingsAt(s, SettingsSection::ai);
    s.connection().codexStatus = sampleSignIn();
    s.connection().llmTestResult = QStringLiteral("연결됨 · 정리 모델 응답 확인");
    s.connection().chatTestResult = QString::fromUtf8(chat);
}

}  // namespace

// The main window: the first-run sheet's steps, the start-up screens and the
// workspace.
std::vector<Snapshot> windows() {
    return {
        window("OUT-01", [](AppState& s) { loginStep(s); }),
        onboardingPage("OUT-02", OnboardingSheet::Method::chatgpt,
                       [](AppState& s) {
                           loginStep(s);
                           s.connection().deviceCode = sampleCode();
                       }),
        onboardingPage("OUT-JUDGE", OnboardingSheet::Method::judge, [](AppState& s) { loginStep(s); }),
        window("OUT-02-signed-in",
               [](AppState& s) {
                   loginStep(s);
                   s.phase = AppPhase::permissions;
                   s.connection().codexStatus = {true, kSampleEmail, std::nullopt, std::nullopt};
               }),
        // On X: without a display nothing names the windows; with one the
        // X server does.
        window("OUT-03", [](AppState& s) { permissionStep(s, {false, false}); }),
        window("OUT-04", [](AppState& s) { permissionStep(s, {true, false}); }),
        window("OUT-05", [](AppState& s) { permissionStep(s, {true, true, Namer::desktop, false, true}); }),
        // Accessibility off, as most users have it: what is kept all the
        // same and what is not.
        window("OUT-ACCESSIBILITY-OFF",
               [](AppState& s) { permissionStep(s, {false, true, Namer::desktop, false, true}); }),
        // No accessibility bus: the page says what the user does instead of
        // a press, and after a press says that it did not take.
        withoutAccessibilityBus("OUT-NO-ACCESSIBILITY-BUS", false),
        withoutAccessibilityBus("OUT-NO-ACCESSIBILITY-BUS-PRESSED", true),
        // GNOME under Wayland: the screen-recording tile asks for the
        // extension, then waits for the next login; a user who switched
        // their extensions off is told so. Meanwhile accessibility names the
        // windows and the Shell tells idle time.
        gnomeWindow("OUT-GNOME", [](AppState& s) { permissionStep(s, kGnomeWithoutTheExtension); },
                    {Extension::State::absent, Extension::Loaded::notLoaded}),
        gnomeWindow("OUT-GNOME-WAIT", [](AppState& s) { permissionStep(s, kGnomeWithoutTheExtension); },
                    {Extension::State::enabled, Extension::Loaded::notLoaded}),
        gnomeWindow("OUT-GNOME-OFF", [](AppState& s) { permissionStep(s, kGnomeWithoutTheExtension); },
                    {Extension::State::absent, Extension::Loaded::notLoaded, true}),
        gnomeWindow("OUT-GNOME-ON", [](AppState& s) { permissionStep(s, {true, true, Namer::desktop, true, true}); },
                    {Extension::State::enabled, Extension::Loaded::running}),
        window("OUT-W1",
               [](AppState& s) {
                   s.phase = AppPhase::login;
                   s.connection().loginBlocked = true;
               }),
        window("OUT-W3",
               [](AppState& s) {
                   s.startupError = QStringLiteral("OMBRIK이 이미 실행 중이에요. 메뉴 막대의 아이콘을 확인해 주세요.");
               }),
        window("OUT-W4", [](AppState& s) { s.bootstrapped = false; }),
        window("TK-01",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::records;
                   s.tasks().taskList = themedTasks();
               }),
        // No task yet: when records are organised, and how many wait.
        window("TK-EMPTY",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::graph;
                   s.pendingCount = 12;
               }),
        graphWindow(QStringLiteral("TK-02"), true),
        graphWindow(QStringLiteral("TK-02-WIDE"), true, QSize(1500, 900)),
        window("OUT-W5",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.batchRunning = true;
                   s.pendingCount = 6;
                   s.files().fileSuggestions = pendingFiles(2);
                   s.tasks().taskList = filedTasks();
                   s.selectedTab = MainTab::records;
               }),
        // Downloads waiting to go to folders of the home folder, each shown
        // where it is; of the watched folders only those that exist.
        window("FL-FILES",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::records;
                   s.tasks().taskList = filedTasks();
                   const std::string home = Paths::home().string();
                   auto files = pendingFiles(3);
                   const char* places[] = {"/Documents/자료", "/Documents/자료", "/Documents/수업/통계학"};
                   for (std::size_t i = 0; i < files.size(); ++i) {
                       files[i].path = home + "/Downloads/" + files[i].fileName;
                       files[i].suggestedFolder = home + places[i];
                   }
                   s.files().fileSuggestions = files;
                   s.settings.folderRoots = {"~/바탕화면", "~", "/tmp"};
               }),
        // The records tab on its history, on the second of three pages.
        window("FL-PAGES",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::records;
                   s.recordsSection = RecordsSection::history;
                   s.files().fileSuggestions = decidedFiles(3);
                   s.tasks().taskList = filedTasks();
                   s.files().fileHistoryTotal = 45;
                   s.files().fileHistoryPage = 1;
               }),
        window("ST-GENERAL", [](AppState& s) { generalSettings(s, false); }),
        // The extension's switch: installed, waiting for the next login, and
        // running.
        gnomeWindow("ST-GNOME-WAIT", [](AppState& s) { generalSettings(s, false); },
                    {Extension::State::enabled, Extension::Loaded::notLoaded}),
        gnomeWindow("ST-GNOME-ABSENT", [](AppState& s) { generalSettings(s, false); },
                    {Extension::State::absent, Extension::Loaded::notLoaded}),
        gnomeWindow("ST-GNOME-ON", [](AppState& s) { generalSettings(s, true); },
                    {Extension::State::enabled, Extension::Loaded::running}),
        // Switched off in GNOME's Extensions: said so, and not offered again.
        gnomeWindow("ST-GNOME-OFF", [](AppState& s) { generalSettings(s, false); },
                    {Extension::State::disabled, Extension::Loaded::off, false, true}),
        // Run by the Shell, and the collectors have not been answered for
        // longer than a restart takes.
        gnomeWindow("ST-GNOME-SILENT",
                    [](AppState& s) {
                        generalSettings(s, false);
                        s.status.helperAway = true;
                    },
                    {Extension::State::enabled, Extension::Loaded::running, false, true}),
        // sway: the screenshot and screen memory switches show off, and why
        // stands between them; tall enough to show them under the tiles.
        swayWindow("ST-SWAY", [](AppState& s) { generalSettings(s, false); }, QSize(1180, 900)),
        // Accessibility off, as most users have it: what is kept all the
        // same and what is not, on X and on sway.
        window("ST-ACCESSIBILITY-OFF",
               [](AppState& s) {
                   generalSettings(s, true);
                   s.status.accessibility = false;
               }),
        // No accessibility bus in the session: the tile says, before any
        // press, what the user does instead, in the first-run page's words.
        window("ST-NO-ACCESSIBILITY-BUS",
               [](AppState& s) {
                   generalSettings(s, true);
                   s.status.accessibility = false;
                   s.permissionGrants.accessibilityBus = false;
               }),
        swayWindow("ST-SWAY-ACCESSIBILITY-OFF",
                   [](AppState& s) {
                       generalSettings(s, false);
                       s.status.accessibility = false;
                       s.status.accessibilityStandsIn = true;
                   },
                   kWindowSize),
        window("ST-AI",
               [](AppState& s) {
                   settingsAt(s, SettingsSection::ai);
                   s.status = readyStatus();
               }),
        window("ST-AI-usage",
               [](AppState& s) {
                   settingsAt(s, SettingsSection::ai);
                   s.status = readyStatus();
                   s.connection().codexStatus = sampleSignIn();
                   s.connection().codexUsage = sampleUsage();
                   s.connection().codexModels = s.connection().chatCodexModels = demoModels();
                   s.settings.judgeCodexModel = "demo-judge";
                   s.settings.codexModel = "demo-organize";
                   s.settings.chatSameAsOrganize = false;
                   s.settings.chatCodexModel = "demo-chat";
               }),
        window("ST-AI-CHECK-SUCCESS", [](AppState& s) { checked(s, "연결됨 · 응답과 도구 호출 확인"); }),
        window("ST-AI-CHECK-FAILURE", [](AppState& s) { checked(s, "채팅 모델 연결 확인 시간이 초과되었습니다."); }),
        window("ST-AI-CHECK-RUNNING",
               [](AppState& s) {
                   settingsAt(s, SettingsSection::ai);
                   s.connection().codexStatus = sampleSignIn();
                   s.connection().llmTestResult = QStringLiteral("확인 중…");
               }),
        // A server of the user's own that answered the check: the outcome
        // on one line beside its button.
        window("ST-AI-SERVER-CHECKED",
               [](AppState& s) {
                   onAServer(s);
                   s.settings.llmModel = "qwen2.5-7b-instruct-q4_k_m.gguf";
                   s.connection().llmTestResult =
                       QStringLiteral("연결됨. qwen2.5-7b-instruct-q4_k_m.gguf 응답 정상 (입력 31 / 출력 12 토큰)");
                   s.connection().chatTestResult = QStringLiteral("연결됨 · 응답과 도구 호출 확인");
               }),
        window("ST-AI-FAIL",
               [](AppState& s) {
                   onAServer(s);
                   s.connection().llmTestResult =
                       QStringLiteral("서버에 연결할 수 없습니다. 서버가 켜져 있는지 확인하세요.");
               }),
        // The judge asked through a server of the user's own: its address,
        // key and model in the settings' fields.
        window("ST-AI-JUDGE-SERVER",
               [](AppState& s) {
                   settingsAt(s, SettingsSection::ai);
                   s.status = readyStatus();
                   s.connection().codexStatus = sampleSignIn();
                   s.settings.judgeGPTProvider = "openai";
                   s.settings.judgeBaseURL = "http://127.0.0.1:8080/v1";
               }),
        // A keyring that did not answer when a key was typed: the settings
        // say once, in one sentence, that the key lasts for this run.
        window("ST-AI-KEYRING",
               [](AppState& s) {
                   onAServer(s);
                   s.keyStorageProblem = "키링이 응답하지 않아 이번 실행 동안만 API 키를 씁니다.";
               }),
        window("LG-01",
               [](AppState& s) {
                   settingsAt(s, SettingsSection::activity);
                   s.status = readyStatus();
               }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
