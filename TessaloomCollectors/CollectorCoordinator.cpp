#include "TessaloomCollectors/CollectorCoordinator.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/ChatLogWatcher.hpp"
#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/DisplayLook.hpp"
#include "TessaloomCollectors/DownloadsWatcher.hpp"
#include "TessaloomCollectors/OCRWorker.hpp"
#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCollectors/SerialExecutor.hpp"
#include "TessaloomCollectors/SessionSignals.hpp"
#include "TessaloomCollectors/Wayland/GNOME/GnomeExtension.hpp"
#include "TessaloomCollectors/Wayland/WaylandDesktop.hpp"
#include "TessaloomCollectors/X11/ActiveWindowWatch.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Models/FileEvent.hpp"
#include "TessaloomCore/Models/AppCatalog.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/UserDirs.hpp"
#include "TessaloomCore/Storage/ScreenText.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace tessaloom {
namespace {

constexpr int kMaxCaptureWidth = 1600;
constexpr double kScreenshotQuality = 0.6;
constexpr int kChangedScreenBits = 4;        // more differing bits than this is a changed screen
constexpr double kContextChangeScreenshotInterval = 2.0;
constexpr double kCleanupInterval = 21600;   // six hours
// Window events ask for ticks far faster than sampling is worth: a terminal
// printing its progress into its title, focus flicking between windows. A
// tick an event asks for waits until this long after the tick before it
// began, so that a storm of events costs a few samples a second.
constexpr double kEventTickGap = 0.25;

double secondsSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

std::tm localTime(double seconds) {
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Local midnight of a "yyyy-MM-dd" folder name; absent for any other name.
std::optional<double> dayStart(const std::string& name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(name.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(name.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(name.substr(8, 2));
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31) return std::nullopt;
    const int month = tm.tm_mon, day = tm.tm_mday;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) || tm.tm_mon != month || tm.tm_mday != day) return std::nullopt;
    return static_cast<double>(t);
}

// What a Wayland session without a window adapter still records, and what not.
constexpr const char* kNotSeen = "앱, 창 제목, 주소, 문서 경로, 스크린샷과 화면 글자를";
constexpr const char* kStillSeen = "다운로드와 코딩 도구 대화 기록은 계속 기록합니다.";
// Where the accessibility bus names the windows in place of the compositor.
constexpr const char* kNotSeenWithAccessibility = "스크린샷과 화면 글자, 자리 비움을";
constexpr const char* kSeenWithAccessibility = "앱, 창 제목, 창의 글자와 문서 경로는 접근성으로 기록하고, ";
// GNOME Shell tells idle time without the program's extension.
constexpr const char* kNotSeenWithShell = "스크린샷과 화면 글자를";
constexpr const char* kSeenWithShell = "앱, 창 제목, 창의 글자와 문서 경로는 접근성으로, 자리 비움은 GNOME Shell에서 기록하고, ";

// What is not recorded and what still is, after the reason. `idleFromShell`:
// idle time still comes from the desktop's shell.
std::string shortfall(bool throughAccessibility, bool ongoing, bool idleFromShell = false) {
    const std::string cannot = ongoing ? " 기록하지 못하고 있습니다. " : " 기록하지 못합니다. ";
    if (!throughAccessibility) return kNotSeen + cannot + kStillSeen;
    if (idleFromShell) return kNotSeenWithShell + cannot + kSeenWithShell + kStillSeen;
    return kNotSeenWithAccessibility + cannot + kSeenWithAccessibility + kStillSeen;
}

// GNOME Shell shows windows to the collectors only through the program's own
// extension. While it does not answer, the notice says what the Shell and
// its settings say of it now, and which step is missing: what the
// collectors heard of it before counts for nothing then. `away`: the
// extension answered the collectors and does not now, outside a lock;
// `awayLong`: it has not answered for longer than a restart takes while the
// Shell said the same of it.
struct GnomeNotice {
    std::optional<std::string> text;
    bool helperAway = false;  // away for long, with nothing the Shell says to explain it
    bool waits = false;       // only how long it lasts tells more of it
};

GnomeNotice gnomeNotice(const Wayland::GnomeExtension::Status& status, bool throughAccessibility, bool away,
                        bool awayLong) {
    namespace Extension = Wayland::GnomeExtension;
    // Stopped and not back: what is not recorded meanwhile, and what brings
    // it back.
    const auto stopped = [&](const std::string& why, const std::string& remedy) {
        return GnomeNotice{why + shortfall(throughAccessibility, true, throughAccessibility) + remedy, true, true};
    };
    if (away && status.loaded == Extension::Loaded::unknown) {
        // The Shell says nothing of its extensions: an absence as long as a
        // restart is waited out in silence.
        if (!awayLong) return {std::nullopt, false, true};
        return stopped("OMBRIK의 GNOME Shell 확장이 멈춘 뒤 다시 답하지 않아 ",
                       " 확장 앱에서 OMBRIK 확장이 켜져 있는지 확인해 주세요. 확장이 다시 켜지면 바로 이어서 기록합니다.");
    }
    std::string why;
    bool offerInstall = false;
    if (status.userExtensionsDisabled) {
        why = "GNOME에서 사용자 확장이 모두 꺼져 있어(disable-user-extensions) OMBRIK의 GNOME Shell 확장이 불러와지지 "
              "않습니다. 확장 앱에서 사용자 확장을 켜면 다음 로그인부터 기록합니다. 그때까지 ";
    } else if (status.loaded == Extension::Loaded::failed) {
        why = "GNOME Shell이 OMBRIK의 확장을 불러오지 못했습니다. 설정의 권한에서 확장을 지웠다가 다시 설치하면 다음 "
              "로그인부터 다시 시도합니다. 그때까지 ";
    } else if (status.state == Extension::State::disabled || status.loaded == Extension::Loaded::off) {
        // Switched off in GNOME's Extensions: it is installed, and switched
        // on again where it was switched off, with no new login.
        why = "OMBRIK의 GNOME Shell 확장이 GNOME의 확장 앱에서 꺼져 있습니다. 그곳에서 다시 켜면 이어서 기록합니다. "
              "그때까지 ";
    } else if (status.state == Extension::State::absent || status.state == Extension::State::unavailable) {
        // Never installed, or removed in GNOME's Extensions, which also
        // unloads it: it is installed again from the settings.
        why = "GNOME은 맨 앞의 창을 다른 프로그램에 알려 주지 않아, OMBRIK의 GNOME Shell 확장 없이는 ";
        offerInstall = true;
    } else if (status.loaded == Extension::Loaded::running && status.allowsThisProgram) {
        // The Shell runs it for this program, and it does not answer: just
        // switched on again (the adapter reaches it at its next try), or
        // its watch did not start.
        if (awayLong)
            return stopped("OMBRIK의 GNOME Shell 확장이 켜져 있지만 답하지 않아 ",
                           " 확장 앱에서 OMBRIK 확장을 껐다가 다시 켜거나 다시 로그인해 주세요. 확장이 답하면 바로 "
                           "이어서 기록합니다.");
        return {"OMBRIK의 GNOME Shell 확장이 다시 켜졌습니다. 곧 이어서 기록합니다. 그때까지 " +
                    shortfall(throughAccessibility, false, true),
                false, true};
    } else if (status.loaded == Extension::Loaded::running) {
        why = "OMBRIK의 GNOME Shell 확장이 켜져 있지만 이 OMBRIK에는 답하지 않습니다(다른 위치의 OMBRIK이 설치한 "
              "확장입니다). 설정의 권한에서 확장을 다시 설치하면 다음 로그인부터 기록합니다. 그때까지 ";
    } else {
        why = "OMBRIK의 GNOME Shell 확장은 설치되었지만 아직 켜지지 않았습니다. GNOME은 다음 로그인부터 확장을 "
              "불러옵니다. 그때까지 ";
    }
    // On the accessibility fallback the Shell's own idle monitor still tells
    // how long the user has been away.
    std::string text = why + shortfall(throughAccessibility, false, true);
    if (offerInstall) text += " 확장은 설정의 권한에서 설치할 수 있고, 다음 로그인부터 켜집니다.";
    return {text, false, false};
}

std::optional<std::string> problemText(X11Display::Problem problem) {
    switch (problem) {
        case X11Display::Problem::none: return std::nullopt;
        case X11Display::Problem::wayland:
        case X11Display::Problem::accessibilityOnly: {
            const bool throughAccessibility = problem == X11Display::Problem::accessibilityOnly;
            const Wayland::Session session = Wayland::detectSession();
            const std::string name = session.desktopName.empty() ? std::string() : " (" + session.desktopName + ")";
            switch (session.compositor) {
                case Wayland::Compositor::gnome:
                    return gnomeNotice(Wayland::GnomeExtension::status(), throughAccessibility, false, false).text;
                case Wayland::Compositor::kwin:
                    return "KWin이 OMBRIK의 창 스크립트를 받지 않거나 그 스크립트가 답하지 않아 " +
                           shortfall(throughAccessibility, true) +
                           " KDE Plasma에서는 KWin이 D-Bus로 스크립트를 불러와 실행해야 창이 보입니다.";
                case Wayland::Compositor::wlroots:
                    return "이 데스크톱" + name + "이 창 목록 프로토콜(wlr-foreign-toplevel-management)을 제공하지 않아 " +
                           shortfall(throughAccessibility, true);
                case Wayland::Compositor::unknown:
                case Wayland::Compositor::none:
                    break;
            }
            return "이 Wayland 데스크톱" + name + "은 맨 앞의 창을 다른 프로그램에 알려 주지 않아 " +
                   shortfall(throughAccessibility, true) +
                   " X11 세션, KDE Plasma, OMBRIK 확장을 설치한 GNOME에서는 모두 기록합니다.";
        }
        case X11Display::Problem::noDisplay:
            return "X 디스플레이에 연결할 수 없어 활동을 기록하지 못하고 있습니다.";
        case X11Display::Problem::lost:
            return "X 디스플레이 연결이 끊겼습니다. 다시 연결되면 기록을 이어갑니다.";
    }
    return std::nullopt;
}

// A desktop whose compositor pictures only regions of the screen: its
// windows are observed, never pictured.
std::string picturesProblemText() {
    const Wayland::Session session = Wayland::detectSession();
    const std::string name = session.desktopName.empty() ? std::string() : " (" + session.desktopName + ")";
    return "이 데스크톱" + name +
           "은 창 하나만 찍는 방법을 제공하지 않아 스크린샷과 화면 글자를 기록하지 않습니다. 화면의 한 영역을 찍으면 창 위에 "
           "뜬 알림이나 메뉴까지 남기 때문입니다. 앱, 창 제목, 문서 경로와 자리 비움은 계속 기록하고, 창의 글자와 주소는 "
           "접근성이 켜져 있으면 기록합니다.";
}

// The lines of the recognised text that the accessible text does not
// already hold: a sentence both readers give is kept once. White space is
// left out of the comparison, for recognition spaces Korean words its own
// way.
std::string recognisedOnly(const std::string& recognised, const std::string& axText) {
    auto bare = [](std::string_view text) {
        std::string out;
        for (const char c : text)
            if (!std::isspace(static_cast<unsigned char>(c))) out += c;
        return out;
    };
    const std::string known = bare(axText);
    std::string out;
    std::size_t start = 0;
    while (start <= recognised.size()) {
        const std::size_t end = std::min(recognised.find('\n', start), recognised.size());
        const std::string_view line(recognised.data() + start, end - start);
        if (known.find(bare(line)) == std::string::npos) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        start = end + 1;
    }
    return out;
}

// Where documents are sought: the given home stands for the user's own. The
// database's folder (which holds the captures) is the program's own data
// wherever it lies.
DocumentLocator::Places documentPlaces(const CollectorEnvironment& environment,
                                       const std::filesystem::path& capturesDir) {
    auto places = DocumentLocator::userPlaces();
    if (environment.home) {
        places.home = *environment.home;
        places.recentlyUsed = *environment.home / ".local/share/recently-used.xbel";
    }
    places.ownData.push_back(capturesDir.parent_path());
    return places;
}

}  // namespace

struct CollectorCoordinator::State {
    EventStore store;
    std::filesystem::path capturesDir;
    CollectorSettings settings;
    Environment environment;

    X11Display display;
    ContextSampler sampler;
    ScreenCapturer capturer;

    bool loopRunning = false;
    std::uint64_t loopTicket = 0;
    std::uint64_t settleTicket = 0;
    std::uint64_t settleGeneration = 0;  // a settle runs only while its generation is current
    std::unique_ptr<SessionSignals> signals;
    std::unique_ptr<ActiveWindowWatch> activation;
    std::atomic<bool> tickWaiting{false};  // a tick asked for by an event is in the queue
    std::uint64_t eventTicket = 0;         // that tick, once it has its time
    std::uint64_t titleTicket = 0;         // the tick that writes a title change held back
    std::chrono::steady_clock::time_point lastTickStart{};
    std::optional<CollectorStatus> told;   // what onChange was last given
    std::unique_ptr<DownloadsWatcher> watcher;
    std::unique_ptr<ChatLogWatcher> chatWatcher;

    std::optional<ContextSnapshot> last;
    std::optional<std::int64_t> lastObservationId;
    bool lastRedacted = false;  // the window in front is private or excluded
    double lastObservationAt = 0;
    double lastScreenshotAt = 0;
    std::optional<std::uint64_t> lastScreenshotHash;
    double lastCleanupAt = 0;
    bool cleanupHeld = false;
    bool isIdle = false;
    bool inSelf = false;  // one of this program's own windows is in front; an idle span covers it
    bool locked = false;
    CollectorStatus status;
    int problemAttempt = -1;  // the connection attempt the notice was made after
    // When a tick first found GNOME's extension away while the Shell said
    // what it says now.
    std::optional<double> helperAwaySince;
    X11Display::Problem shownProblem = X11Display::Problem::none;
    OnChange onChange;
    OnFileAppeared onFileAppeared;

    // The capture folders' age limit, a pass at a time: a year of screenshot
    // rows takes seconds to look through and each old folder's removal more,
    // which no tick waits for. A pass is not begun while one runs.
    SerialExecutor cleanupThread;
    std::atomic<bool> cleanupRunning{false};
    std::atomic<bool> closing{false};  // a pass under way stops at its next folder
    // Declared last: destroyed first, after the executor has stopped.
    SerialExecutor executor;
    std::unique_ptr<OCRWorker> ocr = std::make_unique<OCRWorker>();

    State(EventStore s, std::filesystem::path captures, CollectorSettings initial, Environment env)
        : store(s),
          capturesDir(std::move(captures)),
          settings(std::move(initial)),
          environment(std::move(env)),
          display(environment.displayName),
          sampler(display, {}, documentPlaces(environment, capturesDir)),
          capturer(display) {}

    double now() const { return environment.clock(); }
    PrivacyFilter filter() const { return PrivacyFilter(settings.excludedBundles); }

    // The screens redraw on every report: a tick that changed nothing (a
    // title change held back, the same window sampled again) tells nothing.
    void notify() {
        if (!onChange || told == status) return;
        told = status;
        onChange(status);
    }

    // --- starting and stopping

    void start() {
        if (loopRunning) return;
        try {
            store.closeIdle(now());
        } catch (const std::exception&) {
        }
        status.running = true;
        registerObservers();
        configureDownloadsWatcher();
        configureChatWatcher();
        loopRunning = true;
        loopTicket = executor.postAfter(0, [this] { loopStep(); });
    }

    void loopStep() {
        if (!loopRunning) return;
        tick();
        if (!loopRunning) return;
        const double interval = std::isfinite(settings.sampleInterval) ? std::max(settings.sampleInterval, 1.0) : 1.0;
        loopTicket = executor.postAfter(interval, [this] { loopStep(); });
    }

    void stop() {
        loopRunning = false;
        executor.cancel(loopTicket);
        loopTicket = 0;
        executor.cancel(eventTicket);
        eventTicket = 0;
        tickWaiting = false;
        executor.cancel(titleTicket);
        titleTicket = 0;
        cancelSettle();
        leaveSelf(now());
        signals.reset();
        activation.reset();
        if (watcher) watcher->stop();
        watcher.reset();
        if (chatWatcher) chatWatcher->stop();
        chatWatcher.reset();
        status.running = false;
        notify();
    }

    void setPaused(bool paused) {
        status.paused = paused;
        if (paused) {
            cancelSettle();
            last.reset();
        }
        notify();
    }

    void update(const CollectorSettings& next) {
        const CollectorSettings old = settings;
        settings = next;
        if (loopRunning) {
            if (old.watchDownloads != next.watchDownloads) configureDownloadsWatcher();
            if (old.readChatLogs != next.readChatLogs) configureChatWatcher();
        }
    }

    void registerObservers() {
        // Handlers run on other threads and only queue work here.
        signals = std::make_unique<SessionSignals>([this](SessionSignals::Event event) {
            executor.post([this, event] {
                locked = event == SessionSignals::Event::sleep || event == SessionSignals::Event::lock;
                // A signal queued just before stop() must not write anything.
                if (loopRunning) tick();
            });
        });
        startActivationWatch();
    }

    void startActivationWatch() {
        if (!environment.watchWindows) return;
        activation = std::make_unique<ActiveWindowWatch>(environment.displayName, [this] { requestTick(); });
    }

    // Called from the watches' threads. All the requests made while one tick
    // waits are answered by that one, which runs no sooner than
    // kEventTickGap after the tick before it began: at most one runs and one
    // waits whatever the rate. The mark is cleared as the tick begins, before
    // it samples, so an event that comes while it runs (a switch it may have
    // sampled too early to see) asks for the next tick rather than being
    // left to the timed sample.
    void requestTick() {
        if (tickWaiting.exchange(true)) return;
        executor.post([this] {
            if (!loopRunning) {
                tickWaiting = false;
                return;
            }
            const double wait = std::max(0.0, kEventTickGap - secondsSince(lastTickStart));
            eventTicket = executor.postAfter(wait, [this] {
                eventTicket = 0;
                tickWaiting = false;
                if (loopRunning) tick();
            });
        });
    }

    // A title change held back waits for its interval to pass; the tick
    // that writes it is asked for then, so the last title a window shows
    // after a storm is stored as soon as the interval allows, whatever the
    // timed sample's pace. A clock set back waits no longer than the interval.
    void requestTitleTick(double delay) {
        if (titleTicket) return;
        if (!std::isfinite(delay) || delay > settings.titleChangeMinInterval) delay = settings.titleChangeMinInterval;
        if (!std::isfinite(delay)) return;
        titleTicket = executor.postAfter(std::max(delay, kEventTickGap), [this] {
            titleTicket = 0;
            if (loopRunning) tick();
        });
    }

    void configureDownloadsWatcher() {
        if (watcher) watcher->stop();
        watcher.reset();
        if (!settings.watchDownloads) return;
        const std::filesystem::path folder = environment.downloadsFolder.value_or(UserDirs::downloads());
        watcher = std::make_unique<DownloadsWatcher>(
            std::vector<std::string>{folder.string()},
            [this](const std::string& path, const std::optional<std::string>& origin) {
                executor.post([this, path, origin] { fileAppeared(path, origin); });
            });
        watcher->start();
    }

    void fileAppeared(const std::string& path, const std::optional<std::string>& origin) {
        if (status.paused) return;
        FileEvent event;
        event.ts = now();
        // The stored name is text; the callback below keeps the path's own
        // bytes, since that is what opens the file.
        event.path = Text::sanitizedUTF8(path);
        event.kind = "created";
        // A download that finishes in front of a private window or an
        // excluded application says nothing of where it came from or of
        // that moment.
        // The suggester is told no more than the row keeps.
        if (!lastRedacted) {
            if (origin) event.originUrl = URLCredentials::stripped(Text::sanitizedUTF8(*origin));
            event.observationId = lastObservationId;
        }
        try {
            store.insertFileEvent(event);
        } catch (const std::exception&) {
        }
        if (onFileAppeared) onFileAppeared(path, event.originUrl);
    }

    void configureChatWatcher() {
        if (chatWatcher) chatWatcher->stop();
        chatWatcher.reset();
        if (!settings.readChatLogs) return;
        const std::filesystem::path home = environment.home.value_or(Paths::home());
        chatWatcher = std::make_unique<ChatLogWatcher>(store, home.string());
        chatWatcher->start();
    }

    // --- one tick

    void tick() {
        lastTickStart = std::chrono::steady_clock::now();
        // The compositor is asked once a tick whether it is there.
        struct HeldCheck {
            X11Display& display;
            explicit HeldCheck(X11Display& d) : display(d) { display.holdConnectionCheck(true); }
            ~HeldCheck() { display.holdConnectionCheck(false); }
        } heldCheck(display);
        const double t = now();
        // Old screenshots go on their own schedule, whatever this tick goes
        // on to do: paused, idle, locked or without a display.
        if (!cleanupHeld && !cleanupRunning && t - lastCleanupAt > kCleanupInterval) {
            lastCleanupAt = t;
            cleanupRunning = true;
            cleanupThread.post([this, t, days = settings.retentionDays] {
                cleanupOldCaptures(t, days);
                cleanupRunning = false;
            });
        }
        const DisplayLook look = DisplayLook::of(display);
        const bool displayReady = look.connected;
        status.accessibility = Atspi::isTrusted();
        // Screen recording is pictures of windows: a session whose windows
        // are named through accessibility alone has none.
        status.screenRecording = look.pictured;
        const bool helperAway = look.helperAway;
        status.helperAway = false;
        const X11Display::Problem problem = look.problem;
        status.windowsNamedBy = look.namer;
        status.accessibilityStandsIn = look.accessibilityStandsIn;
        const std::optional<double> idleReading = look.idleSeconds;
        status.idleTold = idleReading.has_value();
        if (!status.screenRecording && Wayland::detectSession().compositor == Wayland::Compositor::gnome &&
            (problem == X11Display::Problem::none || problem == X11Display::Problem::wayland ||
             problem == X11Display::Problem::accessibilityOnly)) {
            // The Shell is asked at every tick while its extension does not
            // answer, so that the notice follows the extension's switch in
            // GNOME's Extensions and its removal there.
            problemAttempt = -1;
            shownProblem = X11Display::Problem::none;
            const bool throughAccessibility = displayReady && problem == X11Display::Problem::accessibilityOnly;
            const auto shellSays = Wayland::GnomeExtension::status();
            GnomeNotice notice = gnomeNotice(shellSays, throughAccessibility, helperAway, false);
            // An absence is timed from when the Shell began to say what it
            // says now: one switched on again after a long time off has had
            // a restart's time to answer only from then. One that has not
            // answered since the program started counts as well.
            if (!(helperAway || !displayReady) || !notice.waits) helperAwaySince.reset();
            else if (!helperAwaySince) helperAwaySince = t;
            if (helperAwaySince && t - *helperAwaySince > environment.helperAwayNotice)
                notice = gnomeNotice(shellSays, throughAccessibility, helperAway, true);
            status.displayProblem = std::move(notice.text);
            status.helperAway = notice.helperAway;
        } else if (displayReady && problem != X11Display::Problem::accessibilityOnly) {
            // The reason is looked up again only after a new attempt to
            // connect (which waits longer after each failure).
            helperAwaySince.reset();
            problemAttempt = -1;
            shownProblem = X11Display::Problem::none;
            status.displayProblem.reset();
            if (!status.screenRecording) status.displayProblem = picturesProblemText();
        } else if (display.connectAttempts() != problemAttempt || display.problem() != shownProblem) {
            problemAttempt = display.connectAttempts();
            shownProblem = display.problem();
            status.displayProblem = problemText(shownProblem);
        }
        if (displayReady && loopRunning && (!activation || !activation->alive())) startActivationWatch();
        if (status.paused) {
            notify();
            return;
        }

        const double idle = idleReading.value_or(0);
        if (locked || idle >= settings.idleThreshold) {
            if (!isIdle) {
                isIdle = true;
                inSelf = false;  // the span already open goes on as this idle span
                cancelSettle();
                try {
                    store.openIdle(std::max(lastObservationAt, t - idle));
                } catch (const std::exception&) {
                }
            }
            status.idle = true;
            notify();
            return;
        }
        if (isIdle) {
            isIdle = false;
            try {
                store.closeIdle(t);
            } catch (const std::exception&) {
            }
            last.reset();
        }
        status.idle = false;

        auto sampled = sample();
        if (environment.insideTick) environment.insideTick();
        if (!sampled) {
            notify();
            return;
        }
        ContextSnapshot snapshot = std::move(*sampled);
        if (isSelf(snapshot)) {
            enterSelf(t);
            notify();
            return;
        }
        leaveSelf(t);

        bool redacted = false;
        const PrivacyFilter privacy = filter();
        if (privacy.isExcluded(snapshot.appBundle)) {
            ContextSnapshot bare;
            bare.appBundle = snapshot.appBundle;
            bare.appName = snapshot.appName;
            bare.pid = snapshot.pid;
            snapshot = std::move(bare);
            redacted = true;
        } else if (PrivacyFilter::isPrivateWindow(snapshot.appBundle, snapshot.windowTitle)) {
            snapshot.windowTitle = std::string(AppCatalog::privateWindowTitle);
            snapshot.url.reset();
            snapshot.docPath.reset();
            redacted = true;
        }

        lastRedacted = redacted;
        if (snapshot.sameContext(last)) {
            if (t - lastObservationAt >= settings.heartbeat) {
                const auto id = insert(snapshot, "periodic", t);
                if (!id) {
                    notify();
                    return;
                }
                if (!redacted && settings.captureScreenshots)
                    captureScreenshot(*id, snapshot, false, false, std::nullopt);
            }
        } else {
            if (last && last->pid == snapshot.pid && last->windowFrame == snapshot.windowFrame &&
                last->screenWindowID == snapshot.screenWindowID && last->appBundle == snapshot.appBundle &&
                last->url == snapshot.url && last->docPath == snapshot.docPath &&
                t - lastObservationAt < settings.titleChangeMinInterval) {
                if (loopRunning) requestTitleTick(lastObservationAt + settings.titleChangeMinInterval - t);
                notify();
                return;
            }
            const char* trigger = last && last->appBundle == snapshot.appBundle ? "window_change" : "app_activate";
            const auto id = insert(snapshot, trigger, t);
            if (!id) {
                notify();
                return;
            }
            if (!redacted) scheduleSettle(*id, snapshot);
        }

        notify();
    }

    // This program's own windows are never recorded, not even by name: no
    // observation, text or screenshot. The time spent in them is kept as
    // time away from the work (an idle span), so that the window before does
    // not take it over, and the window after counts as newly activated.
    static bool isSelf(const ContextSnapshot& snapshot) {
        return PrivacyFilter::isSelf(snapshot.appBundle) ||
               (snapshot.pid > 0 && snapshot.pid == static_cast<std::int32_t>(::getpid()));
    }

    void enterSelf(double t) {
        if (inSelf) return;
        inSelf = true;
        cancelSettle();
        last.reset();
        try {
            store.openIdle(t);
        } catch (const std::exception&) {
        }
    }

    void leaveSelf(double t) {
        if (!inSelf) return;
        inSelf = false;
        try {
            store.closeIdle(t);
        } catch (const std::exception&) {
        }
    }

    std::optional<ContextSnapshot> sample() {
        const PrivacyFilter privacy = filter();
        return sampler.sample(settings.enableWebAccessibility,
                              status.screenRecording && (settings.captureText || settings.captureScreenshots), &privacy);
    }

    std::optional<std::int64_t> insert(const ContextSnapshot& snapshot, const std::string& trigger, double at) {
        Observation o;
        o.ts = at;
        o.trigger = trigger;
        o.appBundle = snapshot.appBundle;
        o.appName = snapshot.appName;
        o.windowTitle = snapshot.windowTitle;
        o.url = snapshot.url;
        o.docPath = snapshot.docPath;
        std::int64_t id = 0;
        try {
            id = store.insert(o);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        last = snapshot;
        lastObservationId = id;
        lastObservationAt = at;
        status.observations += 1;
        o.id = id;
        status.lastObservation = o;
        return id;
    }

    // --- settling a new context

    void cancelSettle() {
        ++settleGeneration;
        executor.cancel(settleTicket);
        settleTicket = 0;
    }

    void scheduleSettle(std::int64_t observationId, const ContextSnapshot& snapshot) {
        cancelSettle();
        const std::uint64_t generation = settleGeneration;
        const double delay = std::isfinite(settings.settleDelay) ? std::max(settings.settleDelay, 0.0) : 0.0;
        settleTicket = executor.postAfter(delay, [this, observationId, snapshot, generation] {
            settleTicket = 0;
            if (generation == settleGeneration) settle(observationId, snapshot, generation);
        });
    }

    void settle(std::int64_t observationId, const ContextSnapshot& snapshot, std::uint64_t generation) {
        if (!isCurrent(snapshot, generation)) return;
        std::string axText;
        if (settings.captureText && Atspi::isTrusted()) {
            if (auto read = sampler.readText(snapshot.pid, snapshot.windowTitle)) axText = std::move(read->text);
        }
        if (!isCurrent(snapshot, generation)) return;
        const bool needOCR =
            settings.captureText && Text::graphemeCount(axText) < static_cast<std::size_t>(std::max(settings.ocrMinChars, 0));
        auto image = captureScreenshot(observationId, snapshot, needOCR, true, generation);
        if (needOCR && image) {
            // The recognition runs on its own thread; the rest of the settle
            // comes back here with its result, and checks again that the
            // context still holds.
            const std::uint64_t window = snapshot.screenWindowID.value_or(0);
            ocr->submit(window, std::move(*image), [this, observationId, snapshot, generation, axText](std::string recognised) {
                executor.post([this, observationId, snapshot, generation, axText, recognised] {
                    finishSettle(observationId, snapshot, generation, axText, recognised);
                });
            });
            return;
        }
        finishSettle(observationId, snapshot, generation, axText, std::nullopt);
    }

    void finishSettle(std::int64_t observationId, const ContextSnapshot& snapshot, std::uint64_t generation,
                      const std::string& axText, const std::optional<std::string>& recognised) {
        std::string text = axText;
        std::string source = "ax";
        if (recognised && !recognised->empty()) {
            if (!axText.empty()) {
                const std::string added = recognisedOnly(*recognised, axText);
                text = added.empty() ? axText : axText + "\n" + added;
                source = "hybrid";
            } else {
                text = *recognised;
                source = "ocr";
            }
        }
        const std::string trimmed = ScreenText::trimmed(text, snapshot.appBundle, snapshot.appName);
        if (!isCurrent(snapshot, generation) || !settings.captureText || trimmed.empty()) return;
        try {
            const std::int64_t textId = store.upsertText(trimmed, source, now());
            store.attach(observationId, textId, std::nullopt);
        } catch (const std::exception&) {
        }
    }

    bool isCurrent(const ContextSnapshot& snapshot, std::optional<std::uint64_t> generation) {
        if (generation && *generation != settleGeneration) return false;
        if (!status.running || status.paused) return false;
        if (locked || isIdle) return false;
        const PrivacyFilter privacy = filter();
        if (!privacy.mayCapture(snapshot.appBundle, snapshot.windowTitle)) return false;
        if (!snapshot.sameContext(last)) return false;
        const auto fresh = sample();
        return fresh && fresh->sameContext(snapshot);
    }

    std::optional<Image> captureScreenshot(std::int64_t observationId, const ContextSnapshot& snapshot,
                                           bool needImageForOCR, bool contextChanged,
                                           std::optional<std::uint64_t> generation) {
        const double t = now();
        const double minInterval = contextChanged ? kContextChangeScreenshotInterval : settings.screenshotMinInterval;
        bool keep = false;
        if (settings.captureScreenshots) {
            keep = t - lastScreenshotAt >= minInterval;
            if (!keep && !needImageForOCR) return std::nullopt;
        } else if (!needImageForOCR) {
            return std::nullopt;
        }
        if (!display.ensureConnected() || !isCurrent(snapshot, generation)) return std::nullopt;
        auto image = capturer.capture(snapshot, filter(), kMaxCaptureWidth);
        if (!image) return std::nullopt;
        if (!isCurrent(snapshot, generation)) return std::nullopt;
        const std::uint64_t hash = ScreenCapturer::differenceHash(*image);
        const bool changed = contextChanged || !lastScreenshotHash ||
                             !ScreenCapturer::isSimilar(hash, *lastScreenshotHash, kChangedScreenBits);
        if (keep && settings.captureScreenshots && changed) {
            const std::tm tm = localTime(t);
            const std::filesystem::path file =
                capturesDir / fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) /
                fmt::format("{:02}{:02}{:02}_{}.jpg", tm.tm_hour, tm.tm_min, tm.tm_sec, observationId);
            if (ScreenCapturer::saveJPEG(*image, file, kScreenshotQuality)) {
                lastScreenshotHash = hash;
                lastScreenshotAt = t;
                status.screenshots += 1;
                try {
                    store.attachScreen(observationId, file.string(), hash);
                } catch (const std::exception&) {
                }
                return image;
            }
        }
        try {
            store.attachScreen(observationId, std::nullopt, hash);
        } catch (const std::exception&) {
        }
        return image;
    }

    // --- screenshot upkeep

    // On the clean-up thread: it reads only what never changes after the
    // start (the store, the folder, the environment) and the days it is given.
    void cleanupOldCaptures(double t, int retentionDays) {
        if (environment.insideCleanup) environment.insideCleanup();
        if (retentionDays >= 1) {
            std::error_code ec;
            std::filesystem::directory_iterator it(capturesDir, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                const auto start = dayStart(it->path().filename().string());
                if (!start || *start >= t - retentionDays * 86400.0) continue;
                // Each folder is whole on its own; the ones left go in the
                // next run's pass.
                if (closing) return;
                try {
                    store.removeScreenshotFolder(it->path(), capturesDir);
                } catch (const std::exception&) {
                }
            }
        }
        if (closing) return;
        try {
            store.clearMissingScreenshotFolders();
        } catch (const std::exception&) {
        }
    }
};

CollectorCoordinator::CollectorCoordinator(EventStore store, std::filesystem::path capturesDir,
                                           CollectorSettings settings, Environment environment)
    : state_(std::make_unique<State>(store, std::move(capturesDir), std::move(settings), std::move(environment))) {}

CollectorCoordinator::~CollectorCoordinator() {
    state_->executor.run([this] {
        if (state_->loopRunning) state_->stop();
    });
    state_->executor.shutdown();
    state_->closing = true;
    state_->cleanupThread.shutdown();
    // The recognition thread goes before the rest of the state; a result it
    // hands back now finds the executor closed.
    state_->ocr.reset();
}

void CollectorCoordinator::setOnChange(OnChange onChange) {
    state_->executor.run([&] {
        state_->onChange = std::move(onChange);
        state_->told.reset();
    });
}

void CollectorCoordinator::setOnFileAppeared(OnFileAppeared onFileAppeared) {
    state_->executor.run([&] { state_->onFileAppeared = std::move(onFileAppeared); });
}

CollectorStatus CollectorCoordinator::currentStatus() {
    return state_->executor.run([&] { return state_->status; });
}

void CollectorCoordinator::update(const CollectorSettings& settings) {
    state_->executor.run([&] { state_->update(settings); });
}

void CollectorCoordinator::setPaused(bool paused) {
    state_->executor.run([&] { state_->setPaused(paused); });
}

void CollectorCoordinator::holdCleanup(bool held) {
    state_->executor.post([state = state_.get(), held] { state->cleanupHeld = held; });
}

void CollectorCoordinator::start() {
    state_->executor.run([&] { state_->start(); });
}

void CollectorCoordinator::stop() {
    state_->executor.run([&] { state_->stop(); });
}

void CollectorCoordinator::tick() {
    state_->executor.run([&] { state_->tick(); });
}

void CollectorCoordinator::requestTick() { state_->requestTick(); }

void CollectorCoordinator::cleanupOldCaptures(double now) {
    const int days = state_->executor.run([&] { return state_->settings.retentionDays; });
    state_->cleanupThread.run([&] { state_->cleanupOldCaptures(now, days); });
}

}  // namespace tessaloom
