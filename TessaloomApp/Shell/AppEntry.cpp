#include "TessaloomApp/Shell/AppEntry.hpp"

#include "TessaloomApp/Model/AppFeatures.hpp"
#include "TessaloomApp/Recording/TranscribeTrace.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Desktop/ConnectorDesktop.hpp"
#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/Desktop/DesktopNotifier.hpp"
#include "TessaloomApp/Desktop/DesktopIntegration.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Desktop/SignalWatcher.hpp"
#include "TessaloomApp/Shell/SingleInstance.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/Snapshots/SnapshotRunner.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Storage/ShortWordIndexFill.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/URLParts.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>
#include <cstdlib>
#include <execinfo.h>
#include <set>
#include <malloc.h>
#include <fmt/format.h>

namespace tessaloom::AppEntry {
namespace {

bool nonEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// An ombrik: address among the arguments (the desktop's scheme handler).
QString addressArgument(const QStringList& arguments) {
    for (const QString& a : arguments.mid(1))
        if (a.startsWith(QStringLiteral("ombrik:"))) return a;
    return {};
}

// Automated runs of the whole program may bring the first batch forward
// ("TESSALOOM_FIRST_BATCH_SECONDS", 0 to 60), so that they need not wait a
// minute; everything else runs on the program's own timers.
// They may also sign in against a ChatGPT stand-in on this machine
// ("TESSALOOM_CHATGPT_LOOPBACK", an http address on 127.0.0.1), which then
// serves the sign-in, the model list and the account's model calls. Any other
// address is ignored, so the variable can never send a sign-in or a token off
// the machine.
AppStateOptions stateOptions() {
    AppStateOptions options;
    options.notifier = std::make_shared<DesktopNotifier>();
    // Started by the window's first frame, or at once in the tray alone.
    options.firstReadsWait = true;
    if (const char* v = std::getenv("TESSALOOM_FIRST_BATCH_SECONDS"); v && *v) {
        char* end = nullptr;
        const double seconds = std::strtod(v, &end);
        if (end && *end == '\0' && seconds >= 0 && seconds <= 60) options.firstBatchDelay = seconds;
    }
    if (const char* v = std::getenv("TESSALOOM_CHATGPT_LOOPBACK"); v && *v) {
        const auto url = URLParts::parse(v);
        if (url && url->scheme == "http" && url->host == "127.0.0.1" && url->port) {
            options.codexAuth = std::make_shared<CodexAuthManager>(CodexAuthStore(CodexAuthStore::defaultURL()),
                                                                   CodexOAuthClient(v));
            options.codexHost = v;
        }
    }
    return options;
}

// Qt's platform plugins end the program themselves when the display server
// goes away (the X server, the Wayland compositor), telling only standard
// error: the log says it first.
QtMessageHandler qtMessages = nullptr;

void noteLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && (text.startsWith(QLatin1String("The X11 connection broke")) ||
                                 text.startsWith(QLatin1String("The Wayland connection")))) {
        AppLog::write("디스플레이 서버와의 연결이 끊겨 앱 종료 (" + text.toStdString() + ")");
        AppLog::flush();
    }
    if (qtMessages) qtMessages(type, context, text);
}

// A wait on the screen thread holds the window while something outside the
// program takes its time. The program notes each kind once in its log; under
// test (TESSALOOM_WAIT_CHECK=fail) it also writes the call's stack to
// standard error, where the test reads it.
void checkWaitsOnTheScreenThread() {
    WaitCheck::markScreenThread();
    static const bool failing = qEnvironmentVariable("TESSALOOM_WAIT_CHECK") == "fail";
    WaitCheck::setHandler([](const char* what) {
        static std::set<std::string> noted;
        if (failing) {
            std::fprintf(stderr, "ombrik: the screen thread waited on %s\n", what);
            void* frames[48];
            ::backtrace_symbols_fd(frames, ::backtrace(frames, 48), 2);
        }
        if (noted.insert(what).second) AppLog::write(fmt::format("화면 스레드가 바깥을 기다림: {}", what));
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Developer modes that replace the program. The snapshot mode comes
    // before anything reads the environment it redirects.
    if (nonEmpty("TESSALOOM_SNAPSHOT")) return SnapshotRunner::run(std::getenv("TESSALOOM_SNAPSHOT"), argc, argv);
    if (nonEmpty("TESSALOOM_TRANSCRIBE_TRACE")) TranscribeTrace::run(std::getenv("TESSALOOM_TRANSCRIBE_TRACE"));

    // Large blocks always get pages of their own, given back when freed. The
    // allocator otherwise raises this bound each time such a block is freed,
    // and then the text recogniser's tens of megabytes of picture buffers
    // land in the heap between long-lived pieces and stay with the program
    // after every reading (about 20 MB of a working session in the tray).
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    const QStringList fonts = BrandFonts::registerAll();
    DesktopDialogs::preferPortal();
    qtMessages = qInstallMessageHandler(noteLostDisplay);
    QApplication app(argc, argv);
    checkWaitsOnTheScreenThread();
    app.setApplicationName("OMBRIK");
    app.setDesktopFileName("ombrik");
    app.setQuitOnLastWindowClosed(false);
    Brand::applyLightLook(app);
    DesktopDialogs::installKorean(app);
    if (fonts.size() < 6) {
        QStringList sorted = fonts;
        sorted.sort();
        QStringList quoted;
        for (const QString& f : sorted) quoted << '"' + f + '"';
        AppLog::write(fmt::format("글꼴 {}/6개만 등록됨: [{}]", fonts.size(), quoted.join(", ").toStdString()));
    }

    const QString address = addressArgument(app.arguments());
    AppState state(stateOptions());
    if (state.lockHeldElsewhere()) {
        // Another copy runs: hand it the request and leave. Only when it
        // does not answer does this copy show why it cannot start.
        if (SingleInstance::handOver(address.isEmpty() ? QStringLiteral("show") : "open " + address)) return 0;
    }

    SingleInstance instance;
    if (!state.lockHeldElsewhere() && !instance.listen())
        AppLog::write("다른 실행에서 창을 열 수 있는 소켓을 만들지 못함: " + SingleInstance::socketPath().toStdString());
    // This is the one running copy: a model download cut off by an earlier
    // crash or kill is nobody's any more.
    if (!state.lockHeldElsewhere())
        if (const int stale = WhisperModelStore::removeStaleDownloads(TLDatabase::defaultDirectory() / "models"))
            AppLog::write(fmt::format("끊긴 받아쓰기 모델 내려받기 {}개를 지움", stale));

    if (!state.startupError) {
        const auto icon = BundledResources::url("icon", "png", "Brand");
        DesktopIntegration::install(QCoreApplication::applicationFilePath().toStdString(), icon.value_or(""));
    }

    MainWindow window(state);
    WindowOpener::shared().open = [&window] { window.bringForward(); };
    // The first reads of a large store would take the cores the window
    // needs to come up: they start once its first frame is on screen.
    QObject::connect(&window, &MainWindow::firstFrameDone, &state, [&state] { state.firstReads().start(); });

    std::unique_ptr<TrayItem> tray;
    if (TrayItem::available()) {
        tray = std::make_unique<TrayItem>(state);
        QObject::connect(tray.get(), &TrayItem::openRequested, &window, &MainWindow::bringForward);
        QObject::connect(tray.get(), &TrayItem::quitRequested, &app, &QCoreApplication::quit);
        tray->show();
    }
    // Without a tray the title bar opens the same panel.
    std::unique_ptr<TrayPanel> titlePanel;
    if (!tray) {
        titlePanel = std::make_unique<TrayPanel>(state);
        window.titleBar()->offerPanel(titlePanel.get());
        QObject::connect(titlePanel.get(), &TrayPanel::openRequested, &window, &MainWindow::bringForward);
        QObject::connect(titlePanel.get(), &TrayPanel::quitRequested, &app, &QCoreApplication::quit);
    }
    QObject::connect(&instance, &SingleInstance::showRequested, &window, &MainWindow::bringForward);
    // The one ombrik: callback is the Slack sign-in's redirect; the window
    // comes up only when it ended the waiting sign-in.
    QObject::connect(&instance, &SingleInstance::urlReceived, &window, [&state, &window](const QString& url) {
        if (ConnectorDesktop::handleAddress(state.connectors().slack(), url)) window.bringForward();
    });

    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [](int) { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &state, [&state] {
        state.shutdown();
        AppLog::write("앱 종료");
        AppLog::flush();
    });

    // Without a tray (plain GNOME) the window is the only way in, so it is
    // always shown; with one, a login-item start in the ready phase stays in
    // the tray.
    const bool hasTray = tray != nullptr;
    // Search indexes that an update left to fill are filled on a thread of
    // their own once the window has drawn its first frame (with the first
    // reads); stopped before the database closes.
    std::unique_ptr<ShortWordIndexFill> indexFill;
    QObject::connect(&state, &AppState::changed, &window, [&state, &window, &indexFill, hasTray, shown = false]() mutable {
        if (shown || !state.bootstrapped) return;
        shown = true;
        const bool quiet = hasTray && state.phase == AppPhase::ready && !Launch::isFirst() && Launch::asLoginItem();
        // In the tray alone nothing competes with the reads.
        if (quiet) {
            state.firstReads().start();
        } else {
            window.bringForward();
            // A window the desktop never exposes (left minimised, say)
            // would hold them for good.
            QTimer::singleShot(10000, &state, [&state] { state.firstReads().start(); });
        }
        if (auto* db = state.database(); db && !state.lockHeldElsewhere()) {
            indexFill = std::make_unique<ShortWordIndexFill>(*db);
            FirstReads::run(&state.firstReads(), "short-word indexes", [&indexFill] {
                if (indexFill) indexFill->start();
            });
        }
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &state, [&indexFill] { indexFill.reset(); });
    if (state.startupError) window.bringForward();
    else state.bootstrap();

    return app.exec();
}

}  // namespace tessaloom::AppEntry
