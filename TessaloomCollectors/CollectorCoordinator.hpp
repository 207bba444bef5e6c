#pragma once
#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCollectors/Image.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaloom {

// How the collectors run. The app state takes the defaults and overwrites
// captureText, captureScreenshots, watchDownloads, readChatLogs, retentionDays
// and excludedBundles from the user's settings.
struct CollectorSettings {
    double sampleInterval = 3.0;         // seconds between ticks; never less than 1
    double heartbeat = 60.0;             // an unchanged context is written again after this long
    double idleThreshold = 120.0;        // seconds without input that count as idle
    bool captureText = true;
    bool captureScreenshots = true;
    bool watchDownloads = true;
    bool readChatLogs = true;
    bool enableWebAccessibility = true;
    double settleDelay = 1.5;            // wait between a new context and its text and screenshot
    double screenshotMinInterval = 10.0;
    int ocrMinChars = 100;               // shorter accessibility text is supplemented by recognition
    double titleChangeMinInterval = 10.0;
    int retentionDays = 7;               // screenshot day folders older than this go; 0 keeps all
    std::set<std::string> excludedBundles = PrivacyFilter::defaultExcludedBundles();

    bool operator==(const CollectorSettings&) const = default;
};

struct CollectorStatus {
    bool running = false;
    bool paused = false;
    bool idle = false;
    bool accessibility = false;    // the accessibility bus answers and is switched on
    bool screenRecording = false;  // windows are pictured: an X display, or a compositor that pictures a window alone
    // Who names the window in front now; where nobody does, whether the
    // accessibility bus would once switched on (a Wayland session). With
    // the two above they decide what is recorded (RecordingReach).
    RecordingReach::Namer windowsNamedBy = RecordingReach::Namer::nobody;
    bool accessibilityStandsIn = false;
    bool idleTold = false;  // the desktop tells how long the user has been away
    std::int64_t observations = 0;
    std::int64_t screenshots = 0;
    std::optional<Observation> lastObservation;
    // Why windows cannot be observed right now (a Wayland session, no
    // display, a lost display), or why they are not pictured, as the screens
    // show it; absent when they can be observed and pictured.
    std::optional<std::string> displayProblem;
    // The program's helper inside the compositor (GNOME Shell's extension)
    // has not answered for longer than a restart takes, outside a lock,
    // while the Shell says it runs it for this program (or says nothing of
    // it): no window is pictured until it answers. displayProblem says so.
    // An extension the Shell says is switched off or removed is not away
    // but off, and displayProblem says that instead.
    bool helperAway = false;

    bool operator==(const CollectorStatus&) const = default;
};

// Where the collectors look; the defaults are the user's own.
struct CollectorEnvironment {
    std::optional<std::string> displayName;                 // $DISPLAY when absent
    std::optional<std::filesystem::path> home;              // the user's home folder when absent
    std::optional<std::filesystem::path> downloadsFolder;   // the user's Downloads folder when absent
    Clock clock = systemClock();
    // How long the compositor's helper may stay away before the status says
    // so: an update or a restart of it brings it back within seconds.
    double helperAwayNotice = 30.0;
    // Whether window events ask for ticks; tests that ask for every tick
    // themselves (requestTick) switch the watch off.
    bool watchWindows = true;
    // Called inside every tick once it has sampled the window in front,
    // before anything is written, on the executor; tests hold a tick here.
    std::function<void()> insideTick;
    // Called as every pass of the capture folders' age limit begins, on the
    // pass's own thread; tests hold a pass here.
    std::function<void()> insideCleanup;
};

// The sampling loop and everything it starts: every few seconds it samples
// the active window, writes an observation when the context is new (or for a
// heartbeat), settles new contexts with their window text and a screenshot,
// records idle and locked time, removes old screenshot folders, and runs the
// Downloads and session-log watchers as the settings say.
//
// All its work runs on one executor thread of its own; text recognition runs
// on a second thread and the capture folders' age limit on a third, so that
// a tick never waits for either. Callers may use it from any thread; the
// callbacks are called on the executor thread.
class CollectorCoordinator {
public:
    using OnChange = std::function<void(const CollectorStatus&)>;
    using OnFileAppeared = std::function<void(const std::string& path, const std::optional<std::string>& origin)>;

    using Environment = CollectorEnvironment;

    CollectorCoordinator(EventStore store, std::filesystem::path capturesDir, CollectorSettings settings = {},
                         Environment environment = {});
    ~CollectorCoordinator();
    CollectorCoordinator(const CollectorCoordinator&) = delete;
    CollectorCoordinator& operator=(const CollectorCoordinator&) = delete;

    void setOnChange(OnChange onChange);
    void setOnFileAppeared(OnFileAppeared onFileAppeared);
    CollectorStatus currentStatus();
    void update(const CollectorSettings& settings);
    void setPaused(bool paused);
    // While held, the loop leaves the screenshot clean-up for later; let go,
    // the next tick does what was due (the program holds it until its window
    // is on screen). Returns without waiting for the loop.
    void holdCleanup(bool held);
    void start();
    void stop();

    // One sampling step, run on the executor; returns when it is done (a
    // recognition it started may still be under way).
    void tick();
    // Asks for a sample soon, as a window event does (the window in front or
    // its title changed); returns at once. However often it is asked, such
    // ticks run at most once every quarter second, and one always runs after
    // the last ask.
    void requestTick();
    // Deletes screenshot day folders older than the retention and forgets
    // screenshot paths whose folders are gone, on the age limit's thread
    // after the pass under way there; returns when it is done.
    void cleanupOldCaptures(double now);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessaloom
